/*
 * Maps an algorithm id to the cipher class that implements it and returns a configured object
 * holding one reference for the caller.
 */
#include "storage/CryptAlgorithm.h"

#include "storage/AesCrypt.h"
#include "storage/MsCrypt.h"
#include "storage/XorCrypt.h"

#include <new>

HRESULT CreateCrypt(ALG_ID algorithm, ICrypt** out)
{
    if (!out)
        return E_INVALIDARG;
    // Leaves 0x6601 to 0x6603, 0x6609, 0x660A, 0x660C and 0x660E to 0x6613.
    if (algorithm < 0x6601 || algorithm > 0x6613 || (algorithm >= 0x6604 && algorithm <= 0x6608) ||
        algorithm == 0x660B || algorithm == 0x660D)
        return E_UNEXPECTED;
    CryptBase* crypt = nullptr;
    if (algorithm == 0x6611)
        crypt = new (std::nothrow) XorCrypt;
    else if (algorithm == 0x6612 || algorithm == 0x6613)
        crypt = new (std::nothrow) AesCrypt;
    else
        crypt = new (std::nothrow) MsCrypt;
    if (!crypt)
        return E_OUTOFMEMORY;
    // The count starts at 0, so this is the caller's reference; on failure the Release below
    // deletes the object and *out stays untouched.
    crypt->AddRef();
    const HRESULT hr = crypt->SetAlgorithm(algorithm);
    if (FAILED(hr)) {
        crypt->Release();
        return hr;
    }
    *out = crypt;
    return hr;
}

HRESULT CryptAlgorithm::CreateCrypt(ICrypt** out) const
{
    return ::CreateCrypt(m_algorithm, out);
}

#pragma once
// Owns one reference to a cipher. Replacing the cipher only ever happens
// once the new one exists: Create makes the new cipher first and keeps the
// old one when that fails.
#include "storage/ICrypt.h"

#include <utility>

class CryptPtr {
public:
    CryptPtr() noexcept = default;
    // Takes over a reference the caller owns (as CreateCrypt hands out).
    explicit CryptPtr(ICrypt* owned) noexcept : m_crypt(owned) {}
    CryptPtr(const CryptPtr&) = delete;
    CryptPtr& operator=(const CryptPtr&) = delete;
    CryptPtr(CryptPtr&& other) noexcept : m_crypt(std::exchange(other.m_crypt, nullptr)) {}
    CryptPtr& operator=(CryptPtr&& other) noexcept
    {
        if (this != &other) {
            ICrypt* old = std::exchange(m_crypt, std::exchange(other.m_crypt, nullptr));
            if (old)
                old->Release();
        }
        return *this;
    }
    ~CryptPtr()
    {
        if (m_crypt)
            m_crypt->Release();
    }

    // Makes a cipher for the id and, when a password is given, keys it; only
    // then does it replace (and release) the one held so far.
    HRESULT Create(ALG_ID algorithm, const wchar_t* password = nullptr)
    {
        ICrypt* created = nullptr;
        HRESULT hr = CreateCrypt(algorithm, &created);
        if (FAILED(hr))
            return hr;
        CryptPtr fresh(created);
        if (password) {
            hr = created->SetPassword(password);
            if (FAILED(hr))
                return hr;
        }
        *this = std::move(fresh);
        return hr;
    }

    ICrypt* Get() const noexcept { return m_crypt; }
    ICrypt* operator->() const noexcept { return m_crypt; }
    explicit operator bool() const noexcept { return m_crypt != nullptr; }

private:
    ICrypt* m_crypt = nullptr;
};

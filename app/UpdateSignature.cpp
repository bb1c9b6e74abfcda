/*
 * Decides whether a downloaded program comes from the same signer as the running one.
 * CheckUpdateSignature first reads the running program's signer straight from the PKCS #7 message
 * embedded in it, without verifying that signature. The download goes through WinVerifyTrust
 * instead, and its signer is taken from the verified state, so the two certificates are compared
 * only after the download has passed. Each earlier exit returns a refusing value. Nothing is kept
 * between calls.
 */
#include "app/UpdateSignature.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <vector>

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct CertFree {
    void operator()(const CERT_CONTEXT* cert) const { ::CertFreeCertificateContext(cert); }
};
using Certificate = std::unique_ptr<const CERT_CONTEXT, CertFree>;

// The certificate that signed a file's embedded signature; null when the
// file carries none (or it cannot be read).
Certificate SignerOf(const wchar_t* path)
{
    HCERTSTORE store = nullptr;
    HCRYPTMSG message = nullptr;
    DWORD encoding = 0, content = 0, format = 0;
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_FILE, path, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED_EMBED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, &encoding, &content, &format, &store, &message,
                            nullptr))
        return nullptr;
    Certificate signer;
    DWORD size = 0;
    // The first call has no buffer and only asks for the size, the second fills the buffer. Index
    // 0 picks the first signer of the message.
    if (::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) && size > 0) {
        std::vector<BYTE> buffer(size);
        if (::CryptMsgGetParam(message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) {
            const auto* info = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());
            // CERT_FIND_SUBJECT_CERT matches on issuer and serial number alone, so the other
            // fields stay zero. Both blobs point into buffer, which must therefore outlive the
            // search.
            CERT_INFO wanted{};
            wanted.Issuer = info->Issuer;
            wanted.SerialNumber = info->SerialNumber;
            signer.reset(::CertFindCertificateInStore(store, kEncoding, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
        }
    }
    ::CryptMsgClose(message);
    ::CertCloseStore(store, 0);
    // The certificate context holds its own reference, so it stays valid although the store it was
    // found in is closed by now.
    return signer;
}

// What WinVerifyTrust found: its result and, when it verified, the signer
// certificate and whether the signer's whole chain ends in a trusted root
// with no error on any certificate (Wine's Authenticode policy passes an
// untrusted root, so the chain is checked here too).
struct Verification {
    // Starts as a failure, so a result that was never filled in cannot pass for a verified one.
    LONG status = TRUST_E_NOSIGNATURE;
    bool chainTrusted = false;
    Certificate signer;
};

Verification VerifyFile(const wchar_t* path)
{
    WINTRUST_FILE_INFO file{};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path;
    WINTRUST_DATA data{};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    // VERIFY leaves its state behind hWVTStateData. The WTHelper calls read from that state, so
    // they have to come before the CLOSE call below.
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    Verification result;
    result.status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    if (result.status == ERROR_SUCCESS) {
        CRYPT_PROVIDER_DATA* provider = ::WTHelperProvDataFromStateData(data.hWVTStateData);
        CRYPT_PROVIDER_SGNR* signer = provider ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
        if (signer && signer->pChainContext && signer->csCertChain > 0 && signer->pasCertChain[0].pCert) {
            // The provider state owns this certificate and frees it on CLOSE. The duplicate adds a
            // reference that lets the signer outlive the state.
            result.signer.reset(::CertDuplicateCertificateContext(signer->pasCertChain[0].pCert));
            CERT_CHAIN_POLICY_PARA para{};
            para.cbSize = sizeof(para);
            CERT_CHAIN_POLICY_STATUS policy{};
            policy.cbSize = sizeof(policy);
            // A true return from the policy call only means that the chain could be evaluated. The
            // verdict is in policy.dwError, so both are tested.
            result.chainTrusted =
                signer->pChainContext->TrustStatus.dwErrorStatus == CERT_TRUST_NO_ERROR &&
                ::CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_BASE, signer->pChainContext, &para, &policy) &&
                policy.dwError == 0;
        }
    }
    // Runs whatever the verdict was, to release the state. The return value is dropped, so
    // result.status remains that of the verification.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    return result;
}

// Separates a check that could not run from a verdict against the file. A changed file, for
// example, gives TRUST_E_BAD_DIGEST, which falls to the default and ends as kNotTrusted.
bool IsCheckFailure(LONG status)
{
    switch (static_cast<HRESULT>(status)) {
    case TRUST_E_PROVIDER_UNKNOWN:
    case TRUST_E_ACTION_UNKNOWN:
    case TRUST_E_SUBJECT_FORM_UNKNOWN:
    case E_OUTOFMEMORY:
        return true;
    default:
        return false;
    }
}

// Compares subject and key instead of whole certificates: a renewed certificate with the same name
// and key still matches, one with a new key does not. Neither pointer may be null.
bool SameSigner(const CERT_CONTEXT* a, const CERT_CONTEXT* b)
{
    return ::CertCompareCertificateName(X509_ASN_ENCODING, &a->pCertInfo->Subject, &b->pCertInfo->Subject) &&
           ::CertComparePublicKeyInfo(X509_ASN_ENCODING, &a->pCertInfo->SubjectPublicKeyInfo,
                                      &b->pCertInfo->SubjectPublicKeyInfo);
}

} // namespace

UpdateSignature CheckUpdateSignature(const wchar_t* downloaded, const wchar_t* runningProgram)
{
    if (!downloaded || !runningProgram)
        return UpdateSignature::kCannotCheck;
    const Certificate own = SignerOf(runningProgram);
    if (!own)
        return UpdateSignature::kOwnUnsigned;
    const Verification verified = VerifyFile(downloaded);
    if (verified.status != ERROR_SUCCESS)
        return IsCheckFailure(verified.status) ? UpdateSignature::kCannotCheck : UpdateSignature::kNotTrusted;
    if (!verified.signer || !verified.chainTrusted)
        return UpdateSignature::kNotTrusted;
    return SameSigner(own.get(), verified.signer.get()) ? UpdateSignature::kAccepted
                                                       : UpdateSignature::kOtherPublisher;
}

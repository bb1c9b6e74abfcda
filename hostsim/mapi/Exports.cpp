// The entry points of mapi32.dll that the Outlook layer loads by name.
#include "hostsim/mapi/Objects.h"
#include "hostsim/mapi/ProfileStore.h"

#include <mapiutil.h>
#include <shlwapi.h>

namespace hostsim::mapi {

namespace {

// MAPIInitialize calls of each thread not yet matched by MAPIUninitialize:
// as in MAPI, every thread that calls MAPI initialises it for itself.
DWORD ThreadSlot()
{
    // The static is set once, by whichever thread comes first, and C++ makes the others wait for
    // it. All threads then share the slot's index while each has its own value under it.
    static const DWORD slot = TlsAlloc();
    return slot;
}

// The count is kept in the slot's pointer value itself, so no memory has to be freed when a thread
// ends. A new slot holds null, so a thread that never called MAPIInitialize reads 0.
LONG_PTR ThreadInitializations()
{
    return reinterpret_cast<LONG_PTR>(TlsGetValue(ThreadSlot()));
}

void SetThreadInitializations(LONG_PTR count)
{
    TlsSetValue(ThreadSlot(), reinterpret_cast<void*>(count));
}

}  // namespace

// Answers for the calling thread only; an object made on one thread does not make another thread
// initialised.
bool IsInitialized()
{
    return ThreadInitializations() > 0;
}

}  // namespace hostsim::mapi

using namespace hostsim::mapi;

extern "C" {

HRESULT WINAPI MAPIInitialize(LPVOID lpMapiInit)
{
    (void)lpMapiInit;
    // Calls nest: after two calls here and one MAPIUninitialize the count is 1 and the thread is
    // still initialised.
    return Run("MAPIInitialize", 0, false, []() -> HRESULT {
        SetThreadInitializations(ThreadInitializations() + 1);
        return S_OK;
    });
}

void WINAPI MAPIUninitialize()
{
    Run("MAPIUninitialize", 0, false, []() -> HRESULT {
        // A surplus call is ignored. Without the test the count would fall to -1, and the next
        // MAPIInitialize would only bring it back to 0, leaving the thread uninitialised.
        if (ThreadInitializations() > 0)
            SetThreadInitializations(ThreadInitializations() - 1);
        return S_OK;
    });
}

HRESULT WINAPI MAPIAdminProfiles(ULONG ulFlags, LPPROFADMIN* lppProfAdmin)
{
    return Run("MAPIAdminProfiles", ulFlags, true, [&]() -> HRESULT {
        if (!lppProfAdmin)
            return MAPI_E_INVALID_PARAMETER;
        *lppProfAdmin = nullptr;
        if (!IsInitialized())
            return MAPI_E_NOT_INITIALIZED;
        *lppProfAdmin = NewProfAdmin();
        return S_OK;
    });
}

HRESULT WINAPI MAPILogonEx(ULONG_PTR ulUIParam, LPTSTR lpszProfileName, LPTSTR lpszPassword, ULONG ulFlags,
                           LPMAPISESSION* lppSession)
{
    (void)ulUIParam;
    (void)lpszPassword;
    return Run("MAPILogonEx", ulFlags, true, [&]() -> HRESULT {
        if (!lppSession)
            return MAPI_E_INVALID_PARAMETER;
        *lppSession = nullptr;
        if (!IsInitialized())
            return MAPI_E_NOT_INITIALIZED;
        std::wstring profile = ParamText(lpszProfileName, ulFlags);
        // A given name is used as it is. Without one the default profile is taken, unless the
        // caller set MAPI_EXPLICIT_PROFILE without MAPI_USE_DEFAULT, which rules out falling back.
        if (profile.empty()) {
            if ((ulFlags & MAPI_EXPLICIT_PROFILE) && !(ulFlags & MAPI_USE_DEFAULT))
                return MAPI_E_LOGON_FAILED;
            profile = store::DefaultProfile();
        }
        // The default is tested like a given name, since the setting may name a profile that is no
        // longer there.
        if (!store::IsVisible(profile))
            return MAPI_E_LOGON_FAILED;
        *lppSession = NewSession(profile);
        return S_OK;
    });
}

// The file name and prefix are ANSI: the top bit of ulFlags is
// SOF_UNIQUEFILENAME here, not MAPI_UNICODE.
STDMETHODIMP OpenStreamOnFile(LPALLOCATEBUFFER lpAllocateBuffer, LPFREEBUFFER lpFreeBuffer, ULONG ulFlags,
                              LPTSTR lpszFileName, LPTSTR lpszPrefix, LPSTREAM* lppStream)
{
    (void)lpAllocateBuffer;
    (void)lpFreeBuffer;
    return Run("OpenStreamOnFile", 0, false, [&]() -> HRESULT {
        if (!lppStream)
            return MAPI_E_INVALID_PARAMETER;
        *lppStream = nullptr;
        const char* name = reinterpret_cast<const char*>(lpszFileName);
        const char* prefix = reinterpret_cast<const char*>(lpszPrefix);
        std::string path = name ? name : "";
        DWORD mode = ulFlags & ~SOF_UNIQUEFILENAME;
        // With this flag the name is a folder, and an empty one means the temporary folder.
        // GetTempFileNameA creates the file when its number argument is 0, so STGM_CREATE is added
        // to open that existing file afresh. A missing or empty prefix becomes "SOF".
        if (ulFlags & SOF_UNIQUEFILENAME) {
            char folder[MAX_PATH] = {};
            if (path.empty())
                GetTempPathA(MAX_PATH, folder);
            else
                lstrcpynA(folder, path.c_str(), MAX_PATH);
            char unique[MAX_PATH] = {};
            if (!GetTempFileNameA(folder, prefix && *prefix ? prefix : "SOF", 0, unique))
                return MAPI_E_NOT_FOUND;
            path = unique;
            mode |= STGM_CREATE;
        }
        if (path.empty())
            return MAPI_E_INVALID_PARAMETER;
        DWORD attributes = FILE_ATTRIBUTE_NORMAL;
        // Deletion on release is passed on as a file attribute that acts when the handle closes,
        // and the bit is then taken out of the mode.
        if (mode & STGM_DELETEONRELEASE)
            attributes |= FILE_FLAG_DELETE_ON_CLOSE;
        mode &= ~STGM_DELETEONRELEASE;
        IStream* stream = nullptr;
        HRESULT hr = SHCreateStreamOnFileEx(Widen(path.c_str()).c_str(), mode, attributes, (mode & STGM_CREATE) != 0,
                                            nullptr, &stream);
        // All failures become one of two codes, chosen by whether the file was to be created or
        // had to exist already.
        if (FAILED(hr))
            return (mode & STGM_CREATE) ? MAPI_E_NO_ACCESS : MAPI_E_NOT_FOUND;
        *lppStream = stream;
        return S_OK;
    });
}

}  // extern "C"

// wab32.dll of our own: WABOpen and WABOpenEx over the stand-in's contacts
// file. With a file name the book is that file's unnamed section; with
// identity profiles it is the current identity's section of the file that
// HKCU\Software\Microsoft\WAB\WAB4 "Wab File Name" names, the identity
// being HKCU\Identities "Last User ID". Test settings are read at every
// open from HKCU\Software\Vrokmar\Zentavo\HostSim: "WabLog" (a file the
// calls are appended to) and "WabQueryRowsFailAfter" (QueryRows fails once
// that many calls of the open succeeded).
#include "hostsim/wab/WabObjects.h"

#include "platform/win32/RegKey.h"

namespace {

const wchar_t kHostSimKey[] = L"Software\\Vrokmar\\Zentavo\\HostSim";

std::wstring ReadString(HKEY root, const wchar_t* key, const wchar_t* name)
{
    win32::RegKey reg;
    std::wstring value;
    if (!reg.Open(root, key) || !reg.QueryString(name, value))
        return {};
    return value;
}

std::wstring FromAnsi(const char* text)
{
    const int chars = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    if (chars <= 1)
        return {};
    std::wstring out(static_cast<size_t>(chars), L'\0');
    MultiByteToWideChar(CP_ACP, 0, text, -1, out.data(), chars);
    out.resize(static_cast<size_t>(chars - 1));
    return out;
}

HRESULT Open(LPADRBOOK* book, LPWABOBJECT* object, LPWAB_PARAM param)
{
    if (!book || !object)
        return MAPI_E_INVALID_PARAMETER;
    *book = nullptr;
    *object = nullptr;
    auto session = std::make_shared<wabsim::Session>();
    session->logPath = ReadString(HKEY_CURRENT_USER, kHostSimKey, L"WabLog");
    {
        win32::RegKey reg;
        DWORD failAfter = 0;
        if (reg.Open(HKEY_CURRENT_USER, kHostSimKey) && reg.QueryDword(L"WabQueryRowsFailAfter", failAfter))
            session->failQueryRowsAfter = failAfter;
    }
    const ULONG size = param ? param->cbSize : 0;
    const ULONG flags = param ? param->ulFlags : 0;
    const std::wstring fileName = param && param->szFileName ? FromAnsi(param->szFileName) : std::wstring();
    session->Log("WABOpen size=%lu flags=0x%lX", size, flags);
    if (param && size < sizeof(WAB_PARAM))
        return MAPI_E_INVALID_PARAMETER;
    if (flags & ~(WAB_ENABLE_PROFILES | WAB_USE_OE_SENDMAIL))
        return MAPI_E_UNKNOWN_FLAGS;
    if (!fileName.empty()) {
        if (flags & WAB_ENABLE_PROFILES)
            return MAPI_E_INVALID_PARAMETER;
        session->path = fileName;
    } else {
        session->path = ReadString(HKEY_CURRENT_USER, L"Software\\Microsoft\\WAB\\WAB4", L"Wab File Name");
        if (session->path.empty())
            return MAPI_E_NOT_FOUND;
        if (flags & WAB_ENABLE_PROFILES) {
            session->section = ReadString(HKEY_CURRENT_USER, L"Identities", L"Last User ID");
            if (session->section.empty())
                return MAPI_E_NOT_FOUND;
        }
    }
    if (!wabsim::LoadBook(session->path, session->section, session->book))
        return MAPI_E_CORRUPT_DATA;
    *object = wabsim::NewWabObject(session);
    *book = wabsim::NewAddrBook(session);
    return S_OK;
}

} // namespace

extern "C" HRESULT WINAPI WABOpen(LPADRBOOK* book, LPWABOBJECT* object, LPWAB_PARAM param, DWORD)
{
    try {
        return Open(book, object, param);
    } catch (...) {
        return MAPI_E_NOT_ENOUGH_MEMORY;
    }
}

// Callers' own memory functions are not supported.
extern "C" HRESULT WINAPI WABOpenEx(LPADRBOOK* book, LPWABOBJECT* object, LPWAB_PARAM param, DWORD,
                                    ALLOCATEBUFFER* allocateBuffer, ALLOCATEMORE* allocateMore,
                                    FREEBUFFER* freeBuffer)
{
    if (allocateBuffer || allocateMore || freeBuffer)
        return MAPI_E_NO_SUPPORT;
    return WABOpen(book, object, param, 0);
}

/*
 * Copies an archive embedded in the program to disk and unpacks it in the same folder. Deploy
 * calls WriteResource first and opens the archive only when every byte was written; otherwise it
 * deletes what is there.
 */
#include "app/PayloadDeployer.h"

#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "resources/app/AppRes.h"
#include "storage/zip/ZipWrapper.h"

bool PayloadDeployer::Deploy(const std::wstring& folder)
{
    std::wstring target = folder;
    // Trailing backslashes are cut so that the joined path has exactly one: "C:\Work\\" becomes
    // "C:\Work".
    while (!target.empty() && target.back() == L'\\')
        target.pop_back();
    const std::wstring archive = target + L"\\dependencies.zip";
    if (!WriteResource(IDF_PAYLOAD, archive)) {
        DeleteFileForce(archive.c_str());
        return false;
    }
    ZipWrapper zip;
    bool extracted = zip.Open(archive, nullptr) && zip.ExtractAll(target, nullptr);
    // Reached after a failed opening or extraction as well, so the result is kept in a variable
    // first.
    zip.CloseNormally();
    return extracted;
}

bool PayloadDeployer::WriteResource(UINT resourceId, const std::wstring& path)
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceExW(module, L"FILE", MAKEINTRESOURCEW(resourceId),
                                    MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found)
        return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    // The memory belongs to the loaded module and is not freed here.
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    const DWORD size = ::SizeofResource(module, found);
    if (!data)
        return false;
    HANDLE file = CreateFileForce(path.c_str(), GENERIC_WRITE, 0, DeviceSecurity::Instance().GetAttributes(path.c_str()),
                                  CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    // A second try without security attributes, for when the file cannot be created with them.
    if (file == INVALID_HANDLE_VALUE || !file)
        file = CreateFileForce(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY,
                               nullptr);
    if (file == INVALID_HANDLE_VALUE || !file)
        return false;
    DWORD written = 0;
    const BOOL wrote = ::WriteFile(file, data, size, &written, nullptr);
    const BOOL closed = CloseFileForce(file);
    // The close counts too, since a delayed write error may show only there.
    return wrote && written == size && closed;
}

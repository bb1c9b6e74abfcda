/*
 * Replaces a state file through a working file and supplies the checks with which readers open
 * one. WriteStateFile clears old working files, lets the body fill a new one and commits it only
 * after the body returns 0. ReadSignature does the reading for BeginsWith and leaves the file
 * position behind the signature, where the caller's stream goes on.
 */
#include "outlook/state/StateFile.h"

#include "core/security/DeviceSecurity.h"
#include "storage/ReplacementFile.h"

#include <cstring>
#include <vector>

namespace {

// Working files of this target that a kill or a pulled drive left behind.
void RemoveLeftovers(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L"\\/");
    const std::wstring folder = slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
    WIN32_FIND_DATAW data{};
    win32::FindHandle find(::FindFirstFileW((path + L".*.ztmp").c_str(), &data));
    if (!find)
        return;
    do {
        // The wildcard can match other files too, so each name is checked again. Find results
        // carry no folder, hence the prefix.
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && ReplacementFile::IsWorkingName(data.cFileName))
            ::DeleteFileW((folder + data.cFileName).c_str());
    } while (::FindNextFileW(find.Get(), &data));
}

} // namespace

int WriteStateFile(const std::wstring& path, const StateFileBody& body)
{
    // Must run before Create, or it could delete the new working file.
    RemoveLeftovers(path);
    ReplacementFile out(path);
    if (!out.Create())
        return -1;
    MMPrivateStream stream(out.File().Get());
    const int result = body(stream);
    if (result != 0)
        return result;
    if (!out.Commit())
        return -1;
    // Follows Commit because only then does the path name the new file.
    DeviceSecurity::Instance().ApplyNullDacl(path.c_str());
    return 0;
}

bool IsMissingFileError(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool OpenStateFile(const std::wstring& path, win32::File& file)
{
    return file.Create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

DWORD ReadSignature(win32::File& file, BYTE* buffer, DWORD size)
{
    std::memset(buffer, 0, size);
    DWORD total = 0;
    // One read may return fewer bytes than asked for, so the loop goes on until the buffer is
    // full, a read fails or the file ends.
    while (total < size) {
        DWORD done = 0;
        if (!file.Read(buffer + total, size - total, done) || done == 0)
            break;
        total += done;
    }
    return total;
}

bool BeginsWith(win32::File& file, const char* signature, DWORD size)
{
    std::vector<BYTE> start(size);
    // The count is tested first, so a file shorter than the signature is refused.
    return ReadSignature(file, start.data(), size) == size && std::memcmp(start.data(), signature, size) == 0;
}

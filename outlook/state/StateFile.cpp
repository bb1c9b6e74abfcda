#include "outlook/state/StateFile.h"

#include "core/DeviceSecurity.h"
#include "storage/ReplacementFile.h"

#include <cstring>

int WriteStateFile(const std::wstring& path, const StateFileBody& body)
{
    ReplacementFile out(path);
    if (!out.Create())
        return -1;
    MMPrivateStream stream(out.File().Get());
    const int result = body(stream);
    if (result != 0)
        return result;
    if (!out.Commit())
        return -1;
    DeviceSecurity::Instance().ApplyNullDacl(path.c_str());
    return 0;
}

bool OpenStateFile(const std::wstring& path, win32::File& file)
{
    return file.Create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

DWORD ReadSignature(win32::File& file, BYTE* buffer, DWORD size)
{
    std::memset(buffer, 0, size);
    DWORD total = 0;
    while (total < size) {
        DWORD done = 0;
        if (!file.Read(buffer + total, size - total, done) || done == 0)
            break;
        total += done;
    }
    return total;
}

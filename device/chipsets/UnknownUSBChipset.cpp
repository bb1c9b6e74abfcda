/*
 * Judges a volume by trial alone: a readable sector 0 counts as partitioned, a drive root that
 * opens counts as accessible, and locked is the plain opposite of accessible.
 */
#include "device/chipsets/UnknownUSBChipset.h"

#include "device/scsi/IDeviceIoPort.h"
#include "device/scsi/Sleeper.h"

bool UnknownUSBChipset::IsPartitioned()
{
    return ReadBufferedSectors(0, 1);
}

long UnknownUSBChipset::IsVolumeAccessible(HANDLE, wchar_t letter, const std::wstring&, bool& result)
{
    const wchar_t root[] = {letter, L':', L'\\', 0};
    result = false;
    for (int attempt = 0; attempt < kAccessTries; ++attempt) {
        // The pause falls only between tries, so a root that never opens costs two waits of 500
        // ms, and result stays false.
        if (attempt > 0)
            Sleeper().Wait(kAccessPauseMs);
        // Without FILE_FLAG_BACKUP_SEMANTICS, CreateFile gives no handle to a directory.
        HANDLE folder = Port().OpenPath(root, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                        OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
        if (folder != INVALID_HANDLE_VALUE) {
            Port().Close(folder);
            result = true;
            break;
        }
    }
    return 0;
}

long UnknownUSBChipset::IsVolumeLocked(HANDLE volume, wchar_t letter, const std::wstring& password, bool& result)
{
    const long answer = IsVolumeAccessible(volume, letter, password, result);
    result = !result;
    return answer;
}

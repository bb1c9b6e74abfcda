#include "outlook/state/DeviceProfilesFile.h"

#include "outlook/state/StateFile.h"


namespace {

constexpr char kSignature[] = "QJPPISTG";
constexpr DWORD kSignatureSize = sizeof(kSignature) - 1;
// The smallest device profile record: an empty name and two counts.
constexpr std::int64_t kMinProfileBytes = 6 + 4 + 4;

// Reads the records after the signature at one version; 0 only when all
// were read and nothing is left over.
int ReadAt(win32::File& file, int version, IDeviceProfileRecords& records)
{
    records.ClearRecords();
    if (!file.Seek(kSignatureSize))
        return -1;
    MMPrivateStream stream(file.Get(), version);
    std::int32_t count = 0;
    if (stream.ReadCount(&count, kMinProfileBytes) != 0)
        return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        const int result = records.ReadRecord(stream);
        if (result != 0)
            return result;
    }
    return stream.BytesLeft() == 0 ? 0 : -1;
}

} // namespace

int ReadDeviceProfilesFile(const std::wstring& path, IDeviceProfileRecords& records)
{
    records.ClearRecords();
    win32::File file;
    if (!OpenStateFile(path, file))
        return IsMissingFileError(::GetLastError()) ? 0 : -1;
    if (!BeginsWith(file, kSignature, kSignatureSize))
        return kStateFileDamaged;
    if (ReadAt(file, kProfilesFileVersion, records) == 0 || ReadAt(file, 0, records) == 0)
        return 0;
    // Neither version reads the whole file: no record is kept, lest a list
    // cut short be saved over the whole one.
    records.ClearRecords();
    return kStateFileDamaged;
}

int WriteDeviceProfilesFile(const std::wstring& path, IDeviceProfileRecords& records)
{
    return WriteStateFile(path, [&](MMPrivateStream& stream) {
        stream.SetVersion(kProfilesFileVersion);
        const int count = records.GetRecordCount();
        if (stream.WriteBytes(kSignature, kSignatureSize) != 0 || stream.WriteInt32(count) != 0)
            return -1;
        for (int i = 0; i < count; ++i) {
            const int result = records.WriteRecord(stream, i);
            if (result != 0)
                return result;
        }
        return 0;
    });
}

#pragma once
// privpstg.ppi: the signature "QJPPISTG", the number of device profiles and
// their records. The file carries no version; it is written at version 2
// (POP3 account records with their items 19-30) and read at version 2, or
// at version 0 when that fails or leaves bytes over (files of builds that
// wrote the short account records).
#include "outlook/state/MMPrivateStream.h"

#include <string>

inline constexpr wchar_t kProfilesFileName[] = L"privpstg.ppi";
inline constexpr int kProfilesFileVersion = 2;

// The device profiles as the file sees them, record by record.
class IDeviceProfileRecords {
public:
    virtual int GetRecordCount() = 0;
    virtual int WriteRecord(MMPrivateStream& stream, int index) = 0;
    // Forgets the records read so far (a read at another version follows).
    virtual void ClearRecords() = 0;
    // Reads one record and keeps it; keeps nothing on failure.
    virtual int ReadRecord(MMPrivateStream& stream) = 0;

protected:
    ~IDeviceProfileRecords() = default;
};

// 0 when the records were read whole, or when the file is missing (then no
// record); kStateFileDamaged, with no record, when it has another signature
// or neither version reads it whole; -1 when it cannot be opened.
int ReadDeviceProfilesFile(const std::wstring& path, IDeviceProfileRecords& records);
// 0, -1 when the file cannot be written, or the first record's error; the
// old file stays as it was unless 0.
int WriteDeviceProfilesFile(const std::wstring& path, IDeviceProfileRecords& records);

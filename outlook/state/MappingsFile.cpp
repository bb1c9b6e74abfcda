/*
 * Reads and writes the mapping list through a versioned stream. The reader sets the stream version
 * from the signature before any record is read, because the record layout depends on it; the
 * writer sets version 2 to match the signature it puts first. The list reaches the caller only
 * when it was read whole.
 */
#include "outlook/state/MappingsFile.h"

#include "outlook/state/StateFile.h"

#include <cstring>

namespace {

constexpr char kSignature2[] = "0002QJPPMISTG";
constexpr char kSignature1[] = "0001QJPPMISTG";
constexpr char kSignature0[] = "QJPPMISTG";
constexpr DWORD kSignatureSize = 13;
static_assert(sizeof(kSignature2) - 1 == kSignatureSize && sizeof(kSignature1) - 1 == kSignatureSize);

} // namespace

int ReadMappingsFile(const std::wstring& path, std::unique_ptr<MProfileFolderMappingList>& out)
{
    out.reset();
    win32::File file;
    // The error code is read at once, before another call can replace it.
    if (!OpenStateFile(path, file))
        return IsMissingFileError(::GetLastError()) ? kStateFileMissing : -1;
    BYTE signature[kSignatureSize];
    // A file shorter than 13 bytes leaves zeros in the rest of the buffer, so the comparisons
    // below need no length.
    ReadSignature(file, signature, kSignatureSize);
    MMPrivateStream stream(file.Get());
    if (std::memcmp(signature, kSignature2, kSignatureSize) == 0) {
        stream.SetVersion(2);
    } else if (std::memcmp(signature, kSignature1, kSignatureSize) == 0) {
        stream.SetVersion(1);
    } else if (std::memcmp(signature, kSignature0, sizeof(kSignature0) - 1) == 0) {
        stream.SetVersion(0);
        // The 13 bytes read went 4 past this 9-character signature, so the position goes back to
        // 9, where the data starts.
        if (!file.Seek(sizeof(kSignature0) - 1))
            return -1;
    } else {
        return kStateFileDamaged;
    }
    auto list = std::make_unique<MProfileFolderMappingList>();
    // Every byte belongs to a record: a short record, or bytes left over, are
    // damage, never an empty or partial list.
    if (list->Read(stream) != 0 || stream.BytesLeft() != 0)
        return kStateFileDamaged;
    out = std::move(list);
    return 0;
}

int WriteMappingsFile(const std::wstring& path, const MProfileFolderMappingList& list)
{
    return WriteStateFile(path, [&](MMPrivateStream& stream) {
        stream.SetVersion(2);
        if (stream.WriteBytes(kSignature2, kSignatureSize) != 0)
            return -1;
        return list.Write(stream);
    });
}

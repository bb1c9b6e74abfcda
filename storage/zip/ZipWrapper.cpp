// Opening, closing and looking up entries.
#include "storage/zip/ZipWrapper.h"

#include "core/environment/AppEnvironment.h"
#include "core/security/DeviceSecurity.h"

#include <algorithm>

DWORD Win32ErrorOf(const zip::ZipException& failure)
{
    switch (failure.Error()) {
    case zip::ZipError::FileError:
        // A file error can carry system code 0; passed on as it is, the failure would read as
        // ERROR_SUCCESS.
        return failure.SystemError() != 0 ? failure.SystemError() : ERROR_GEN_FAILURE;
    case zip::ZipError::BadArchive:
    case zip::ZipError::ShortData:
        return ERROR_FILE_CORRUPT;
    case zip::ZipError::SplitArchive:
    case zip::ZipError::Unsupported:
        return ERROR_NOT_SUPPORTED;
    case zip::ZipError::BadName:
        return ERROR_INVALID_NAME;
    case zip::ZipError::BadPassword:
        return ERROR_INVALID_PASSWORD;
    case zip::ZipError::BadCrc:
        return ERROR_CRC;
    case zip::ZipError::Aborted:
        return ERROR_CANCELLED;
    case zip::ZipError::NotOpen:
        return ERROR_INVALID_HANDLE;
    case zip::ZipError::BadIndex:
        return ERROR_INVALID_PARAMETER;
    }
    return ERROR_GEN_FAILURE;
}

ZipWrapper::ZipWrapper()
{
    // Without an environment there is no temp folder (never the drive root).
    const std::wstring temp = GetAppEnvVariable(L"QVX_HOST_TEMP_PATH");
    if (!temp.empty())
        m_tempFolder = temp + L"\\";
    m_archive.SetCallback(&m_handler, ZipProgressHandler::kMask);
}

ZipWrapper::~ZipWrapper() = default;

// "E:\data" and "E:\data\\" both become "E:\data\", and an empty path becomes a lone backslash.
// The closing backslash keeps StripRoot from matching a sibling such as "E:\database".
void ZipWrapper::SetRootPath(const std::wstring& path)
{
    m_rootPath = path;
    while (!m_rootPath.empty() && m_rootPath.back() == L'\\')
        m_rootPath.pop_back();
    m_rootPath += L'\\';
}

namespace {

// Missing, or there with no data at all: a new archive goes in its place.
// A file whose size cannot be read is taken as present.
bool NeedsNewArchive(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA info{};
    // The size fields mean nothing for a folder, so a folder at this path must not pass for an
    // empty file.
    if (::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &info))
        return !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && info.nFileSizeHigh == 0 &&
               info.nFileSizeLow == 0;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

} // namespace

bool ZipWrapper::Open(const std::wstring& archivePath, IProgressDlg*)
{
    m_archivePath = archivePath;
    // Called for its side effect: m_archiveDiskSize then holds the size from before the open.
    GetArchiveDiskSize();
    const bool create = NeedsNewArchive(archivePath);
    // Held in a local because the Close after a failure may overwrite the thread's last error.
    DWORD error = ERROR_SUCCESS;
    try {
        m_archive.Open(archivePath, create ? zip::OpenMode::Create : zip::OpenMode::Existing);
        DeviceSecurity::Instance().ApplyNullDacl(archivePath.c_str());
        m_archive.SetPassword(nullptr);
        // Writes the empty directory at once, so that a new archive is valid on disk even if
        // nothing is ever added.
        if (create)
            m_archive.Flush();
        m_archive.SetAutoFlush(true);
        m_recovered = m_archive.GetRecovery() != zip::ZipRecovery::None;
        m_open = true;
        m_modified = false;
        return true;
    } catch (const zip::ZipException& failure) {
        error = Win32ErrorOf(failure);
    } catch (const std::exception&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    m_archive.Close(zip::CloseMode::AfterError);
    ::SetLastError(error);
    return false;
}

bool ZipWrapper::Close()
{
    // Closing twice succeeds, since the first call clears m_open.
    if (!m_open)
        return true;
    bool closed = true;
    DWORD error = ERROR_SUCCESS;
    // Only "true", in any letter case, counts as the device being there; an empty value means it
    // is gone.
    const bool deviceThere = ::_wcsicmp(GetAppEnvVariable(L"QVX_IS_DEVICE_AVAILABLE").c_str(), L"true") == 0;
    try {
        if (!deviceThere) {
            // The error mode serves here as the close that writes nothing, so pending changes are
            // dropped and the result is still true.
            m_archive.Close(zip::CloseMode::AfterError);
        } else {
            if (m_modified)
                m_archive.Flush();
            m_archive.Close(zip::CloseMode::Normal);
        }
    } catch (const zip::ZipException& failure) {
        error = Win32ErrorOf(failure);
        closed = false;
    } catch (const std::exception&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
        closed = false;
    }
    if (!closed)
        m_archive.Close(zip::CloseMode::AfterError);
    // Cleared whatever the outcome: after a failed Close the wrapper counts as closed, and another
    // call returns true without a second attempt.
    m_open = false;
    m_recovered = false;
    m_modified = false;
    if (!closed)
        ::SetLastError(error);
    return closed;
}

// Checks neither m_open nor the device variable. If the normal close throws, the archive is closed
// in the error mode and the caller is not told.
void ZipWrapper::CloseNormally()
{
    try {
        m_archive.Close(zip::CloseMode::Normal);
    } catch (...) {
        m_archive.Close(zip::CloseMode::AfterError);
    }
    m_open = false;
    m_recovered = false;
    m_modified = false;
}

bool ZipWrapper::Flush(IProgressDlg*)
{
    try {
        m_archive.Flush();
    } catch (const zip::ZipException& failure) {
        ::SetLastError(Win32ErrorOf(failure));
        return false;
    }
    // Reached only on success; after a failure a set flag stays set, so Close tries the flush
    // again.
    m_modified = false;
    return true;
}

bool ZipWrapper::ReleaseArchiveFile()
{
    try {
        m_archive.ReleaseStorageFile();
    } catch (const zip::ZipException& failure) {
        ::SetLastError(Win32ErrorOf(failure));
        return false;
    }
    return true;
}

bool ZipWrapper::ReopenArchiveFile(const std::wstring& newPath)
{
    if (!m_archive.ReopenStorageFile(newPath))
        return false;
    // The stored path changes only once the file is open there; after a failure GetArchivePath
    // still gives the old one.
    m_archivePath = newPath;
    return true;
}

// With root "E:\data\", "E:\data\docs\a.txt" becomes "docs\a.txt". "E:\data" without its backslash
// does not match and comes back whole, as do names that are already relative.
std::wstring ZipWrapper::StripRoot(const std::wstring& name) const
{
    if (!m_rootPath.empty() && name.compare(0, m_rootPath.size(), m_rootPath) == 0)
        return name.substr(m_rootPath.size());
    return name;
}

// The name is tried as given first, so a file "docs" wins over a folder "docs\". An empty name
// gets no second try, which would look for a bare backslash.
std::int64_t ZipWrapper::FindEntry(const std::wstring& name) const
{
    const std::wstring relative = StripRoot(name);
    std::int64_t index = m_archive.FindFile(relative);
    if (index == zip::EntryNotFound && !relative.empty() && relative.back() != L'\\')
        index = m_archive.FindFile(relative + L'\\');
    return index;
}

bool ZipWrapper::RemoveEntry(const std::wstring& name)
{
    const std::int64_t index = FindEntry(name);
    if (index == zip::EntryNotFound) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return false;
    }
    m_archive.RemoveFile(static_cast<std::size_t>(index));
    // Set after the kit call, so an exception from it passes through with the flag unchanged.
    m_modified = true;
    return true;
}

bool ZipWrapper::RemoveFolder(const std::wstring& folder)
{
    std::wstring relative = StripRoot(folder);
    while (!relative.empty() && relative.back() == L'\\')
        relative.pop_back();
    if (relative.empty())
        return true;
    std::vector<std::size_t> doomed = m_archive.CollectFolder(relative);
    // The folder's own entry is looked up apart from its contents and may be absent, when only the
    // names below imply the folder. A folder with neither leaves the list empty: the result is
    // true and nothing is marked modified.
    const std::int64_t self = m_archive.FindFile(relative + L'\\');
    if (self != zip::EntryNotFound)
        doomed.push_back(static_cast<std::size_t>(self));
    if (!doomed.empty()) {
        m_archive.RemoveFiles(std::move(doomed));
        m_modified = true;
    }
    return true;
}

// An index past the end gives 0, the same as an empty entry. Sizes of 4 GiB and more wrap: a 5 GiB
// entry reports 1 GiB.
DWORD ZipWrapper::GetEntrySize(std::size_t index, bool compressed) const
{
    if (index >= m_archive.GetCount())
        return 0;
    const zip::ZipEntry& entry = m_archive.GetEntry(index);
    return static_cast<DWORD>(compressed ? entry.compressedSize : entry.uncompressedSize);
}

// 0 stands for an index past the end, but is also the CRC-32 of empty data.
std::uint32_t ZipWrapper::GetEntryCrc(std::size_t index) const
{
    return index < m_archive.GetCount() ? m_archive.GetEntry(index).crc : 0;
}

bool ZipWrapper::IsEntryEncrypted(std::size_t index) const
{
    return index < m_archive.GetCount() && m_archive.GetEntry(index).IsEncrypted();
}

bool ZipWrapper::IsEntryFolder(std::size_t index) const
{
    return index < m_archive.GetCount() && (m_archive.GetEntry(index).GetAttributes() & FILE_ATTRIBUTE_DIRECTORY);
}

// "docs\sub\" gives "sub"; without the trimming it would give an empty name. When no backslash is
// left, npos + 1 wraps to 0 and the whole name is returned.
std::wstring ZipWrapper::GetEntryFileName(const zip::ZipEntry& entry)
{
    std::wstring name = entry.name;
    while (!name.empty() && name.back() == L'\\')
        name.pop_back();
    return name.substr(name.find_last_of(L'\\') + 1);
}

bool ZipWrapper::SetPassword(const wchar_t* password)
{
    try {
        m_archive.SetPassword(password);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

std::uint64_t ZipWrapper::GetArchiveDiskSize()
{
    DWORD high = 0;
    const DWORD low = ::GetCompressedFileSizeW(m_archivePath.c_str(), &high);
    // INVALID_FILE_SIZE is also a possible low half of a real size, so the last error decides
    // whether the call failed.
    if (low == INVALID_FILE_SIZE && ::GetLastError() != NO_ERROR)
        m_archiveDiskSize = 0;
    else
        m_archiveDiskSize = (std::uint64_t{high} << 32) | low;
    return m_archiveDiskSize;
}

std::uint64_t ZipWrapper::EstimateExtractSize(DWORD sectorsPerCluster) const
{
    // Sectors are taken as 512 bytes: 8 per cluster make 4096. Zero sectors would divide by zero
    // below, hence the early return.
    const std::uint64_t clusterBytes = std::uint64_t{sectorsPerCluster} * 512;
    if (clusterBytes == 0)
        return 0;
    std::uint64_t clusters = 0;
    const std::size_t count = m_archive.GetCount();
    for (std::size_t i = 0; i < count; ++i) {
        const zip::ZipEntry& entry = m_archive.GetEntry(i);
        // Rounds up to whole clusters: with 4096-byte clusters, 4096 bytes take 1 and 4097 take 2.
        // Size 0 is left out because the unsigned subtraction would wrap.
        if (entry.uncompressedSize > 0)
            clusters += (entry.uncompressedSize - 1) / clusterBytes + 1;
        if (entry.IsFolder())
            clusters += 1;
    }
    // An allowance that grows with the entry count, rounded down: at 8 sectors per cluster it is
    // one cluster per 56 entries, so 100 entries add 1 and 50 add none.
    clusters += count / (7 * std::uint64_t{sectorsPerCluster});
    return clusters * clusterBytes;
}

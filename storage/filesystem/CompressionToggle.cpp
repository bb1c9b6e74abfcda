// The toggle procedure on the worker thread: a pair's device folder into its
// archive and back, through a copy of the folder on the host.
//
// Compressing: the folder is copied to the host, the copy added to the
// archive, the archive flushed, closed and read back and compared with the
// copy (names, sizes and CRCs); only then does the device folder go. Decompressing: the archive is
// extracted on the host; only a complete extraction lets the archive go;
// the copy then goes back to the device. Whenever a step fails, what was
// there is still there, and a host copy that holds the only complete set of
// files is kept and named.
#include "storage/filesystem/FileSystemManager.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "platform/win32/File.h"
#include "platform/win32/LongPath.h"
#include "core/progress/IProgress.h"

#include <zlib.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

constexpr UINT kBackUpText = 353;
constexpr UINT kMakingRoomText = 354;
constexpr UINT kFlushText = 355;
constexpr UINT kRemovingTempText = 356;
constexpr UINT kDecompressingText = 357;
constexpr UINT kRestoreText = 358;
constexpr UINT kCompressingText = 362;
constexpr UINT kRestoreFailedText = 2310;
constexpr UINT kCompressKeptText = 2311;
constexpr int kCorruptArchiveCode = 512;
constexpr DWORD kNoRoomOnHost = 1632;   // ERROR_INSTALL_TEMP_UNWRITABLE

std::wstring Trimmed(std::wstring path)
{
    while (!path.empty() && path.back() == L'\\')
        path.pop_back();
    return path;
}

std::wstring LastComponent(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsFolder(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A file that can be read and holds no end record of a zip archive in its
// last 64 KiB: only such a file is set aside as corrupt. A locked, vanished
// or unreadable archive is not.
bool IsReadableNonZip(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size{};
    bool readable = ::GetFileSizeEx(file, &size) != FALSE;
    std::string tail;
    if (readable) {
        const LONGLONG length = std::min<LONGLONG>(size.QuadPart, 65536 + 22);
        tail.resize(static_cast<std::size_t>(length));
        LARGE_INTEGER start{};
        start.QuadPart = size.QuadPart - length;
        DWORD got = 0;
        readable = ::SetFilePointerEx(file, start, nullptr, FILE_BEGIN) &&
                   ::ReadFile(file, tail.data(), static_cast<DWORD>(length), &got, nullptr) && got == length;
    }
    ::CloseHandle(file);
    return readable && tail.find("PK\x05\x06") == std::string::npos;
}

// Calls visit(relative name, find data) for every file and folder below
// root; false when a folder could not be listed.
bool WalkTree(const std::wstring& root, const std::wstring& relative,
              const std::function<bool(const std::wstring&, const WIN32_FIND_DATAW&)>& visit)
{
    const std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return ::GetLastError() == ERROR_FILE_NOT_FOUND;
    bool all = true;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = relative.empty() ? name : relative + L"\\" + name;
        if (!visit(path, data) ||
            ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && !WalkTree(root, path, visit))) {
            all = false;
            break;
        }
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    return all;
}

// The zip CRC-32 of a file's data; false when it cannot be read.
bool FileCrc(const std::wstring& path, std::uint32_t& crc)
{
    win32::File file;
    if (!file.OpenRead(win32::LongPath(path)))
        return false;
    std::vector<unsigned char> buffer(1 << 16);
    uLong value = crc32(0, nullptr, 0);
    for (;;) {
        DWORD got = 0;
        if (!file.Read(buffer.data(), static_cast<DWORD>(buffer.size()), got))
            return false;
        if (got == 0)
            break;
        value = crc32(value, buffer.data(), static_cast<uInt>(got));
    }
    crc = static_cast<std::uint32_t>(value);
    return true;
}

std::wstring Format(UINT stringId, const std::wstring& argument)
{
    const std::wstring pattern = CMultilangSupport::Instance().GetString(stringId);
    const std::size_t mark = pattern.find(L"%s");
    if (mark == std::wstring::npos)
        return pattern;
    return pattern.substr(0, mark) + argument + pattern.substr(mark + 2);
}

} // namespace

bool FileSystemManager::RunToggle()
{
    return m_compressed ? Compress() : Decompress();
}

std::wstring FileSystemManager::FreshHostCopy(const std::wstring& name) const
{
    const std::wstring base = (m_keepFolder.empty() ? m_tempFolder : m_keepFolder) + name;
    ::CreateDirectoryTree(base.c_str(), true);
    std::wstring candidate = base;
    for (unsigned n = 1; PathExists(candidate); ++n)
        candidate = base + L"." + std::to_wstring(n);
    return candidate;
}

bool FileSystemManager::OpenArchiveForCompression(const std::wstring& archive)
{
    if (m_archive.IsOpen())
        m_archive.CloseNormally();
    if (m_archive.ZipWrapper::Open(archive))
        return true;
    const DWORD error = ::GetLastError();
    if (!m_progress)
        return false;
    m_progress->BeginProgress(0);
    if (IsReadableNonZip(archive)) {
        const std::wstring corrupted = archive + L".corrupted";
        m_progress->ReportError(kCorruptArchiveCode, 0, archive.c_str(), corrupted.c_str());
        m_operations->RemoveFile(corrupted);
        m_operations->Rename(archive, corrupted);
    } else {
        m_progress->ReportSystemError(error ? error : ERROR_OPEN_FAILED);
    }
    return false;
}

// Closes the archive, opens it again from the device and checks that every
// file and folder of the tree is there with its size.
bool FileSystemManager::ArchiveHoldsTree(const std::wstring& archive, const std::wstring& tree)
{
    m_archive.CloseNormally();
    if (!m_archive.ZipWrapper::Open(archive))
        return false;
    m_archive.SetPassword(m_password.empty() ? nullptr : m_password.c_str());
    return WalkTree(tree, L"", [this, &tree](const std::wstring& name, const WIN32_FIND_DATAW& data) {
        const std::int64_t index = m_archive.FindEntry(name);
        if (index < 0)
            return false;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return true;
        const auto entry = static_cast<std::size_t>(index);
        std::uint32_t crc = 0;
        return m_archive.GetEntrySize(entry, false) == data.nFileSizeLow && FileCrc(tree + L"\\" + name, crc) &&
               m_archive.GetEntryCrc(entry) == crc;
    });
}

bool FileSystemManager::Compress()
{
    const std::wstring folder = Trimmed(m_rootFolder);
    const std::wstring archive = ArchivePathOf(folder);
    const bool created = !PathExists(archive);
    if (!OpenArchiveForCompression(archive)) {
        m_compressed = false;
        return false;
    }
    m_archive.SetRootPath(folder);
    m_archive.SetPassword(m_password.empty() ? nullptr : m_password.c_str());
    if (!IsFolder(folder)) {
        m_progress->BeginProgress(0);
        m_progress->EndProgress(TRUE);
        return true;
    }

    const std::wstring copy = FreshHostCopy(LastComponent(folder));
    m_progress->BeginProgress(CountFolderProgressUnits(folder.c_str()) + CountFolderFiles(folder.c_str()) +
                              CountFilesRecursive(folder.c_str()));
    // Until the folder goes, a failure leaves it whole; a new archive goes
    // again, and the host copy stays.
    auto failKeepingFolder = [&] {
        m_archive.SetRootPath(folder);
        m_archive.CloseNormally();
        if (created)
            m_operations->RemoveFile(archive);
        m_compressed = false;
        if (PathExists(copy)) {
            m_keptCopy = copy;
            ShowError(Format(kCompressKeptText, copy));
        }
        return false;
    };

    SetLine1(kBackUpText);
    if (!m_operations->CopyTree(folder, copy, m_progress))
        return failKeepingFolder();
    SetLine1(kCompressingText);
    m_archive.SetRootPath(copy);
    if (!m_operations->AddFolder(m_archive, copy, m_progress))
        return failKeepingFolder();
    if (m_archive.IsModified()) {
        SetLine1(kFlushText);
        if (!m_operations->Flush(m_archive))
            return failKeepingFolder();
    }
    if (!ArchiveHoldsTree(archive, copy))
        return failKeepingFolder();
    m_archive.SetRootPath(folder);

    SetLine1(kMakingRoomText);
    if (!m_operations->DeleteTree(folder, m_progress)) {
        // Put back what went, so that the device never holds a part of the
        // folder beside the archive.
        if (!m_operations->CopyTree(copy, folder, m_progress)) {
            m_archive.CloseNormally();
            m_compressed = false;
            m_keptCopy = copy;
            ShowError(Format(kRestoreFailedText, copy));
            return false;
        }
        return failKeepingFolder();
    }

    SetLine1(kRemovingTempText);
    m_progress->BeginProgress(CountFolderFiles(copy.c_str()));
    m_operations->DeleteTree(copy, m_progress);
    m_progress->EndProgress(TRUE);
    return true;
}

bool FileSystemManager::HasRoomToExtract()
{
    const std::wstring drive = m_tempFolder.substr(0, 3);
    ULARGE_INTEGER available{}, total{}, free{};
    if (!::GetDiskFreeSpaceExW(drive.c_str(), &available, &total, &free))
        return true;
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (!::GetDiskFreeSpaceW(drive.c_str(), &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
        sectorsPerCluster = 8;
    return m_archive.EstimateExtractSize(sectorsPerCluster) <= available.QuadPart;
}

// Every file and folder of the host copy is in the tree with its size and
// CRC, read back from the device.
bool FileSystemManager::TreeHoldsCopy(const std::wstring& tree, const std::wstring& copy)
{
    return WalkTree(copy, L"", [&tree, &copy](const std::wstring& name, const WIN32_FIND_DATAW& data) {
        const std::wstring target = tree + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            return IsFolder(target);
        std::uint32_t written = 0, kept = 0;
        return FileCrc(target, written) && FileCrc(copy + L"\\" + name, kept) && written == kept;
    });
}

bool FileSystemManager::Decompress()
{
    const std::wstring folder = Trimmed(m_rootFolder);
    const std::wstring archive = ArchivePathOf(folder);
    // Until the archive goes, the pair stays compressed.
    m_compressed = true;
    if (!HasRoomToExtract()) {
        m_progress->BeginProgress(0);
        m_progress->ReportSystemError(kNoRoomOnHost);
        return false;
    }
    // A missing archive is never created here: an empty one would be
    // extracted and would take the place of the folder.
    if (!m_archive.IsOpen() && (!PathExists(archive) || !m_archive.ZipWrapper::Open(archive))) {
        m_progress->BeginProgress(0);
        m_progress->ReportSystemError(::GetLastError() ? ::GetLastError() : ERROR_FILE_NOT_FOUND);
        return false;
    }
    const std::wstring copy = FreshHostCopy(LastComponent(folder));
    m_progress->BeginProgress(static_cast<UINT>(m_archive.GetEntryCount()));
    SetLine1(kRemovingTempText);
    ::CreateDirectoryTree(copy.c_str(), false);

    SetLine1(kDecompressingText);
    if (!m_operations->ExtractAll(m_archive, copy, m_progress)) {
        m_operations->DeleteTree(copy, nullptr);
        return false;
    }

    // The archive stays until the folder is back on the device and read
    // back; a folder that did not come back whole goes again, so that the
    // device holds the archive alone.
    m_progress->BeginProgress(CountFolderProgressUnits(copy.c_str()));
    SetLine1(kRestoreText);
    const bool restored = m_operations->CopyTree(copy, folder, m_progress) && TreeHoldsCopy(folder, copy);
    if (!restored) {
        if (!m_operations->DeleteTree(folder, nullptr)) {
            m_keptCopy = copy;
            ShowError(Format(kRestoreFailedText, copy));
            return false;
        }
        m_operations->DeleteTree(copy, nullptr);
        return false;
    }
    m_archive.CloseNormally();
    if (!m_operations->RemoveFile(archive)) {
        m_operations->DeleteTree(folder, nullptr);
        m_operations->DeleteTree(copy, nullptr);
        if (m_archive.ZipWrapper::Open(archive)) {
            m_archive.SetRootPath(folder);
            m_archive.SetPassword(m_password.empty() ? nullptr : m_password.c_str());
        }
        return false;
    }
    m_compressed = false;

    SetLine1(kRemovingTempText);
    m_progress->BeginProgress(CountFolderFiles(copy.c_str()));
    m_operations->DeleteTree(copy, m_progress);
    m_progress->EndProgress(TRUE);
    return true;
}

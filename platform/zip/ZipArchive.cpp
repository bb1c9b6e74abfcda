/*
 * Manages an archive's life from open to close, along with name searches, progress reports and raw
 * file access. Open fills the entry list from the central directory or, if that is damaged, from
 * the local headers. Changed marks the directory dirty, and Flush writes it at once, at the end of
 * the outermost batch, or on a normal close. Searches use folded names held in step with the
 * entries, so RebuildIndex must have run since names or positions last changed. Between
 * ReleaseStorageFile and ReopenStorageFile the entries stay in memory while the file is closed.
 */
#include "platform/zip/ZipArchive.h"

#include "platform/zip/ZipNames.h"

#include <algorithm>

namespace zip {

ZipArchive::~ZipArchive()
{
    Close(CloseMode::AfterError);
    // ResetState leaves the password in place, so it is wiped separately here.
    SetPassword(nullptr);
}

void ZipArchive::Open(const std::wstring& path, OpenMode mode)
{
    Close(CloseMode::AfterError);
    DWORD access = mode == OpenMode::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD disposition = mode == OpenMode::Create ? CREATE_ALWAYS : OPEN_EXISTING;
    // When writing, others may only read the file; a read-only open also tolerates writers.
    DWORD share = mode == OpenMode::ReadOnly ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    if (!m_file.Create(path, access, share, disposition))
        ZipException::ThrowLastError("cannot open the archive file", path);
    m_path = path;
    m_mode = mode;
    try {
        if (mode == OpenMode::Create) {
            // Marked dirty at once so that an archive closed with no entries still gets its
            // directory written.
            m_dirty = true;
        } else {
            try {
                ReadCentralDirectory();
            } catch (const ZipException& e) {
                // Only a damaged structure in a file that begins like an archive is worth
                // recovering; other errors, such as a failed read, go to the caller.
                if (e.Error() != ZipError::BadArchive || !StartsWithLocalHeader())
                    throw;
                RecoverFromLocalHeaders();
                if (mode == OpenMode::ReadOnly) {
                    m_recovery = ZipRecovery::Incomplete;
                } else {
                    WriteCentralDirectory();
                    if (!m_file.Flush())
                        ZipException::ThrowLastError("cannot flush the archive file", path);
                    m_recovery = ZipRecovery::Repaired;
                }
            }
        }
    } catch (...) {
        // m_open is still false here, so Close would return without releasing anything.
        ResetState();
        throw;
    }
    m_open = true;
}

// The path, mode, password, callback and auto-flush setting survive this and carry over to the
// next Open.
void ZipArchive::ResetState()
{
    m_file.Close();
    m_open = false;
    m_released = false;
    m_entries.clear();
    m_index.clear();
    m_folded.clear();
    m_comment.clear();
    m_dataEnd = m_fileSize = 0;
    m_dirty = false;
    m_recovery = ZipRecovery::None;
    m_batchDepth = 0;
}

void ZipArchive::Close(CloseMode mode)
{
    if (!m_open)
        return;
    // A released archive has no open file to write to, and its changes were flushed at release.
    if (mode == CloseMode::Normal && m_dirty && !m_released) {
        try {
            Flush();
        } catch (...) {
            // The archive ends up closed even when the last flush fails; the caller still gets the
            // exception.
            ResetState();
            throw;
        }
    }
    ResetState();
}

void ZipArchive::CheckReady() const
{
    if (!m_open || m_released)
        throw ZipException(ZipError::NotOpen, "the archive is not open");
}

void ZipArchive::CheckWritable() const
{
    CheckReady();
    if (m_mode == OpenMode::ReadOnly)
        throw ZipException(ZipError::FileError, "the archive is open read-only", ERROR_ACCESS_DENIED, m_path);
}

void ZipArchive::Flush()
{
    CheckReady();
    if (m_mode == OpenMode::ReadOnly)
        return;
    if (m_dirty) {
        WriteCentralDirectory();
        // Cleared only after the write succeeds, so a failed write is tried again by the next
        // flush.
        m_dirty = false;
    }
    if (!m_file.Flush())
        ZipException::ThrowLastError("cannot flush the archive file", m_path);
}

// With auto-flush on and no batch running, a failed flush surfaces as an exception from here.
void ZipArchive::Changed()
{
    m_dirty = true;
    if (m_autoFlush && m_batchDepth == 0)
        Flush();
}

void ZipArchive::EndBatch()
{
    // Nested batches flush once: depth 2 drops to 1 without writing, then 1 to 0 writes. At depth
    // 0, as after a close, the call does nothing.
    if (m_batchDepth > 0 && --m_batchDepth == 0 && m_autoFlush && m_dirty && m_open && !m_released)
        Flush();
}

void ZipArchive::ReleaseStorageFile()
{
    CheckReady();
    Flush();
    // Seeking by 0 from the current position moves nothing and only yields the position.
    if (!m_file.Seek(0, FILE_CURRENT, &m_rememberedPosition))
        ZipException::ThrowLastError("cannot read the archive position", m_path);
    m_file.Close();
    m_released = true;
}

bool ZipArchive::ReopenStorageFile(const std::wstring& path)
{
    if (!m_open || !m_released) {
        ::SetLastError(ERROR_INVALID_FUNCTION);
        return false;
    }
    DWORD access = m_mode == OpenMode::ReadOnly ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    DWORD share = m_mode == OpenMode::ReadOnly ? FILE_SHARE_READ | FILE_SHARE_WRITE : FILE_SHARE_READ;
    if (!m_file.Create(path, access, share, OPEN_EXISTING))
        return false;
    if (!m_file.Seek(m_rememberedPosition)) {
        // Saved because closing the file may overwrite the cause. m_released stays true, so the
        // caller can try again.
        DWORD error = ::GetLastError();
        m_file.Close();
        ::SetLastError(error);
        return false;
    }
    m_path = path;
    m_released = false;
    return true;
}

const ZipEntry& ZipArchive::GetEntry(std::size_t index) const
{
    if (index >= m_entries.size())
        throw ZipException(ZipError::BadIndex, "no entry with that index");
    return m_entries[index];
}

void ZipArchive::RebuildIndex()
{
    m_index.clear();
    m_index.reserve(m_entries.size());
    m_folded.resize(m_entries.size());
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        m_folded[i] = FoldName(m_entries[i].name);
        // emplace keeps the first of equal names: if entries 2 and 5 fold alike, the index gives
        // 2.
        m_index.emplace(m_folded[i], i);
    }
}

std::int64_t ZipArchive::FindFile(const std::wstring& name, bool caseSensitive) const
{
    std::wstring wanted = name;
    std::replace(wanted.begin(), wanted.end(), L'/', L'\\');
    // The index holds folded names only, so an exact match needs a scan of all entries.
    if (caseSensitive) {
        for (std::size_t i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].name == wanted)
                return static_cast<std::int64_t>(i);
        return EntryNotFound;
    }
    auto found = m_index.find(FoldName(wanted));
    return found == m_index.end() ? EntryNotFound : static_cast<std::int64_t>(found->second);
}

std::vector<std::size_t> ZipArchive::FindMatches(const std::wstring& pattern) const
{
    std::wstring folded = FoldName(pattern);
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < m_entries.size(); ++i)
        if (MatchFolded(folded, m_folded[i]))
            found.push_back(i);
    return found;
}

std::vector<std::size_t> ZipArchive::CollectFolder(const std::wstring& folder) const
{
    std::wstring prefix = FoldName(folder);
    // Exactly one trailing backslash is left, so "docs" finds "docs\a" but not "docs2\a". An empty
    // folder gives an empty prefix, which matches every entry with a name.
    while (!prefix.empty() && prefix.back() == L'\\')
        prefix.pop_back();
    if (!prefix.empty())
        prefix += L'\\';
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const std::wstring& name = m_folded[i];
        if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0)
            found.push_back(i);
    }
    return found;
}

void ZipArchive::SetPassword(const wchar_t* password)
{
    // Wiped before the memory is given back; SecureZeroMemory is not optimized away as a plain
    // clear may be.
    if (!m_password.empty())
        ::SecureZeroMemory(m_password.data(), m_password.size());
    m_password.clear();
    m_password.shrink_to_fit();
    if (password && *password) {
        std::string ansi = ToAnsi(password);
        m_password.assign(ansi.data(), ansi.size());
        ::SecureZeroMemory(ansi.data(), ansi.size());
    }
}

void ZipArchive::SetCallback(ZipActionCallback* callback, unsigned mask)
{
    // Only the pointer is kept, so the callback must outlive its use here.
    m_callback = callback;
    m_callbackMask = callback ? mask : 0;
}

void ZipArchive::Begin(ZipActions action, std::uint64_t total)
{
    if (m_callback && (m_callbackMask & action))
        m_callback->Begin(action, total);
}

bool ZipArchive::Progress(ZipActions action, std::uint64_t amount)
{
    // A callback returning false cancels by exception, so callers need not test the result.
    if (m_callback && (m_callbackMask & action) && !m_callback->Callback(amount))
        throw ZipException(ZipError::Aborted, "the operation was cancelled");
    return true;
}

void ZipArchive::ReadAt(win32::File& file, std::uint64_t offset, void* data, std::size_t size) const
{
    if (!file.Seek(static_cast<std::int64_t>(offset)))
        ZipException::ThrowLastError("cannot seek in the archive", m_path);
    ReadSome(file, data, size);
}

void ZipArchive::ReadSome(win32::File& file, void* data, std::size_t size) const
{
    auto* p = static_cast<std::uint8_t*>(data);
    while (size > 0) {
        // Read takes a DWORD count, so large requests are split: 2.5 GiB starts with a 1 GiB
        // chunk.
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        DWORD done = 0;
        if (!file.Read(p, chunk, done))
            ZipException::ThrowLastError("cannot read the archive", m_path);
        // Zero bytes means end of file; without this check the loop would never finish. Shorter
        // reads simply continue from where they stopped.
        if (done == 0)
            throw ZipException(ZipError::ShortData, "the archive ends too early");
        p += done;
        size -= done;
    }
}

void ZipArchive::WriteAt(win32::File& file, std::uint64_t offset, const void* data, std::size_t size)
{
    if (!file.Seek(static_cast<std::int64_t>(offset)))
        ZipException::ThrowLastError("cannot seek in the archive", m_path);
    const auto* p = static_cast<const std::uint8_t*>(data);
    while (size > 0) {
        DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(size, 1u << 30));
        if (!file.Write(p, chunk))
            ZipException::ThrowLastError("cannot write the archive", m_path);
        // Advances by the whole chunk, so this relies on Write returning true only when all of it
        // was written.
        p += chunk;
        size -= chunk;
    }
}

ZipBatch::~ZipBatch()
{
    if (!m_archive)
        return;
    try {
        // An exception leaving a destructor would end the program, so a failed flush stops here;
        // call Commit to see it.
        m_archive->EndBatch();
    } catch (...) {
        // The directory stays marked as changed; the next flush or close writes it.
    }
}

void ZipBatch::Commit()
{
    // Cleared before EndBatch so that, if that throws, the destructor does not end the batch twice
    // and lower an outer batch's count.
    ZipArchive* archive = std::exchange(m_archive, nullptr);
    if (archive)
        archive->EndBatch();
}

} // namespace zip

/*
 * Carries a bookmark tree between memory, one archive file and folders of ".url" shortcuts.
 * ReadFavouritesArchive turns the archive into a tree and can restore it from the backup once;
 * SaveArchive writes m_tree back through a replacement file. ReadFolderTree and WriteFolderTree
 * recurse over directories and hand shortcuts to ReadUrlFile and WriteUrlFile, which leave the
 * text format to ParseUrlFile and FormatUrlFile. Both directions advance the progress one step per
 * shortcut, so the steps of a complete write add up to CountBookmarks. Titles pass through
 * SafeFileName on the way to disk, so a title read back later can differ from the one written.
 */
#include "browser/adapter/InternetAdapter.h"

#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/UrlFile.h"
#include "core/security/DeviceSecurity.h"
#include "core/files/FileUtils.h"
#include "platform/win32/File.h"
#include "platform/win32/Handle.h"
#include "storage/ReplacementFile.h"
#include "core/progress/IProgress.h"

#include <cwctype>

namespace {

// Windows reserves these names whatever extension follows, so what counts is the part before the
// first dot, without trailing blanks and in upper case: "con .txt" becomes "CON" and matches,
// while "COM10" has five characters and does not.
bool IsDeviceName(const std::wstring& name)
{
    std::wstring base = name.substr(0, name.find(L'.'));
    while (!base.empty() && base.back() == L' ')
        base.pop_back();
    for (wchar_t& c : base)
        c = static_cast<wchar_t>(std::towupper(c));
    if (base == L"CON" || base == L"PRN" || base == L"AUX" || base == L"NUL" || base == L"CONIN$" ||
        base == L"CONOUT$")
        return true;
    return base.size() == 4 && (base.compare(0, 3, L"COM") == 0 || base.compare(0, 3, L"LPT") == 0) &&
           base[3] >= L'1' && base[3] <= L'9';
}

// Gives empty bytes when the file cannot be opened; ReadUrlFile then still returns a bookmark,
// with its title and whatever fields an empty text parses to.
std::string ReadWholeFile(const std::wstring& path)
{
    win32::File file;
    std::string bytes;
    if (!file.OpenRead(ExtendedPath(path)))
        return bytes;
    char buffer[4096];
    DWORD got = 0;
    while (file.Read(buffer, sizeof buffer, got) && got)
        bytes.append(buffer, got);
    return bytes;
}

} // namespace

// An empty folder gives the bare name, since a leading backslash would point at the root of the
// current drive.
std::wstring InternetAdapter::JoinPath(const std::wstring& folder, const std::wstring& name)
{
    if (folder.empty() || folder.back() == L'\\')
        return folder + name;
    return folder + L"\\" + name;
}

bool InternetAdapter::IsUrlFileName(const std::wstring& name)
{
    // The length test keeps size() - 4 from wrapping below zero on short names.
    return name.size() >= 4 && name.compare(name.size() - 4, 4, L".url") == 0;
}

void InternetAdapter::ClearIn(const std::wstring&)
{
    Step();
}

std::unique_ptr<BookmarkFolder> InternetAdapter::ExchangeTree(std::unique_ptr<BookmarkFolder> tree)
{
    // After the swap the parameter holds the former tree, which goes to the caller with its
    // ownership.
    m_tree.swap(tree);
    return tree;
}

void InternetAdapter::Step()
{
    if (m_progress)
        m_progress->StepProgress(1);
}

void InternetAdapter::ShowLine(const std::wstring& text)
{
    if (m_progress)
        m_progress->SetLine1Text(text.c_str());
}

BookmarkFolder* InternetAdapter::LoadArchive(const std::wstring& path, bool retried)
{
    // The old tree is freed before the read starts, so pointers from Tree() or an earlier load end
    // here, whatever the outcome.
    m_tree.reset();
    m_tree = ReadFavouritesArchive(path, retried, m_archiveState);
    return m_tree.get();
}

std::unique_ptr<BookmarkFolder> ReadFavouritesArchive(const std::wstring& path, bool retried,
                                                      InternetAdapter::ArchiveState& state)
{
    using State = InternetAdapter::ArchiveState;
    // Set when the contents are at fault rather than the device; it decides below whether the
    // backup may take the archive's place.
    bool damaged = false;
    {
        // The file lives in an inner block so that its handle is closed before the recovery below
        // deletes and replaces the same path.
        win32::File file;
        if (!file.Create(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN)) {
            const DWORD error = ::GetLastError();
            const bool missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
            // On the second pass a missing file means the restored copy is not there, which must
            // not pass for a first run.
            state = missing && !retried ? State::Missing : State::Unreadable;
            return nullptr;
        }
        try {
            objarchive::FileSource source(file.Get());
            objarchive::ArchiveReader reader(source, BookmarkClasses());
            std::unique_ptr<objarchive::Serializable> root = reader.ReadObject();
            state = State::Loaded;
            // A root of another class, or none, counts as an empty but loaded archive. Ownership
            // moves only after the cast succeeds; otherwise root still frees the object.
            if (auto* folder = dynamic_cast<BookmarkFolder*>(root.get())) {
                root.release();
                return std::unique_ptr<BookmarkFolder>(folder);
            }
            return std::make_unique<BookmarkFolder>();
        } catch (const objarchive::ArchiveFormatError&) {
            damaged = true;
        } catch (const objarchive::ArchiveIoError&) {
            // The device did not give the bytes: nothing is known about the
            // file, so it is neither replaced nor read as empty.
        } catch (const std::bad_alloc&) {
            damaged = true;
        }
    }
    state = State::Unreadable;
    // The retried flag ends the recursion after one restore, so a backup that is damaged itself is
    // not copied again.
    if (!damaged || retried)
        return nullptr;
    const std::wstring backup = path + L".bak";
    // Comes before the search for a backup, so the damaged contents are put aside with or without
    // one.
    CopyFileWithTimes(path.c_str(), (path + L".corrupted").c_str(), false, nullptr);
    if (::GetFileAttributesW(backup.c_str()) == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    DeleteFileForce(path.c_str());
    if (!CopyFileWithTimes(backup.c_str(), path.c_str(), false, nullptr))
        return nullptr;
    return ReadFavouritesArchive(path, true, state);
}

void InternetAdapter::SaveArchive(const std::wstring& path)
{
    // A tree the reader would refuse is not written at all: the archive and
    // its backup stay as they are.
    if (m_tree && BookmarkTreeDepth(*m_tree) > kMaxBookmarkDepth)
        throw BookmarkFileError(path, ERROR_INVALID_DATA);
    // The result is not checked: on a first save there is no archive to copy.
    CopyFileWithTimes(path.c_str(), (path + L".bak").c_str(), false, nullptr);
    ReplacementFile output(path);
    if (!output.Create())
        throw BookmarkFileError(path, ::GetLastError());
    try {
        objarchive::FileSink sink(output.File().Get());
        objarchive::ArchiveWriter writer(sink);
        // Having no tree is saved as an empty folder, so a later read reports Loaded and not
        // Missing.
        if (m_tree)
            writer.WriteObject(*m_tree);
        else
            writer.WriteObject(BookmarkFolder());
        // Flushed inside the try, so a late write error also becomes a BookmarkFileError and
        // Commit is not reached.
        sink.Flush();
    } catch (const objarchive::ArchiveIoError& error) {
        throw BookmarkFileError(path, error.osError);
    }
    if (!output.Commit())
        throw BookmarkFileError(path, ::GetLastError());
    DeviceSecurity::Instance().ApplyNullDacl(path.c_str());
    Step();
}

std::unique_ptr<BookmarkFile> InternetAdapter::ReadUrlFile(const std::wstring& path, const std::wstring& title)
{
    ShowLine(title);
    auto bookmark = std::make_unique<BookmarkFile>();
    bookmark->SetTitle(title);
    const UrlFileFields fields = ParseUrlFile(ReadWholeFile(path));
    bookmark->SetBaseUrl(fields.baseUrl);
    bookmark->SetUrl(fields.url);
    bookmark->SetLastModified(fields.lastModified);
    bookmark->SetIconFile(fields.iconFile);
    bookmark->SetIconIndex(fields.iconIndex);
    Step();
    return bookmark;
}

// Returns an empty folder when the directory cannot be listed. With the default level of 0, the
// direct entries stand at level 1.
std::unique_ptr<BookmarkFolder> InternetAdapter::ReadFolderTree(const std::wstring& path, const std::wstring& title,
                                                                int level)
{
    auto folder = std::make_unique<BookmarkFolder>();
    folder->SetTitle(title);
    WIN32_FIND_DATAW data{};
    win32::FindHandle find(::FindFirstFileW(ExtendedPath(JoinPath(path, L"*")).c_str(), &data));
    if (!find.IsValid())
        return folder;
    do {
        const std::wstring name = data.cFileName;
        const bool folderEntry = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." &&
                                 name != L"..";
        // Checked before descending, which also bounds the recursion. Files of other kinds are
        // ignored at any depth.
        if ((folderEntry || IsUrlFileName(name)) && level + 1 > kMaxBookmarkDepth)
            throw BookmarkFileError(JoinPath(path, name), ERROR_FILE_CORRUPT);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            // Links and junctions are not entered: they may lead anywhere, even back up.
            if (folderEntry && !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
                folder->AddChild(ReadFolderTree(JoinPath(path, name), name, level + 1));
        } else if (IsUrlFileName(name)) {
            // "News.url" has 8 characters, so the title is the first 4, "News".
            folder->AddChild(ReadUrlFile(JoinPath(path, name), name.substr(0, name.size() - 4)));
        }
    } while (::FindNextFileW(find.Get(), &data));
    return folder;
}

void InternetAdapter::WriteUrlFile(const std::wstring& folderPath, const Bookmark& bookmark)
{
    ShowLine(bookmark.GetTitle());
    // A long title is cut to leave room for ".url": the bookmark is kept
    // under a shorter name rather than lost.
    std::wstring path = JoinPath(folderPath, SafeFileName(bookmark.GetTitle(), kMaxFileNameChars - 4));
    // A title that already ends in ".url" gets no second one. Otherwise at most 251 characters
    // from SafeFileName plus these 4 stay within the 255 allowed.
    if (!IsUrlFileName(path))
        path += L".url";
    const HANDLE file =
        CreateFileForce(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, DeviceSecurity::Instance().GetAttributes(path.c_str()),
                        CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    // WriteFolderTree still counts a step for a skipped file, so the progress reaches its total.
    if (file == INVALID_HANDLE_VALUE)
        return;
    const std::string content = FormatUrlFile(bookmark);
    DWORD written = 0;
    const bool ok = ::WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
                    written == content.size();
    // Read before CloseFileForce can change the last error. A short write may leave no error code;
    // ERROR_WRITE_FAULT is reported then.
    const DWORD error = ok ? 0 : (::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT);
    CloseFileForce(file);
    if (!ok)
        throw BookmarkFileError(path, error);
}

void InternetAdapter::WriteFolderTree(const std::wstring& parentPath, const Bookmark* folder)
{
    if (!folder)
        return;
    const std::wstring title = folder->GetTitle();
    // An untitled folder adds no level: the root that ReadFolderTree makes with an empty title
    // puts its children straight into parentPath. The directory may exist already, so the result
    // of creating it is not checked.
    const std::wstring path = title.empty() ? parentPath : JoinPath(parentPath, SafeFileName(title));
    ::CreateDirectoryW(ExtendedPath(path).c_str(), DeviceSecurity::Instance().GetAttributes(path.c_str()));
    const auto* tree = dynamic_cast<const BookmarkFolder*>(folder);
    for (std::size_t i = 0; tree && i < tree->ChildCount(); ++i) {
        const Bookmark& child = tree->Child(i);
        if (child.IsFolder()) {
            WriteFolderTree(path, &child);
        } else if (child.IsFile()) {
            WriteUrlFile(path, child);
            Step();
        }
    }
}

// "What?" becomes "What_", "Etc..." becomes "Etc___" and "CON.txt" becomes "_CON.txt". The length
// is checked after the device prefix, because that prefix can make the name one character too
// long.
std::wstring InternetAdapter::SafeFileName(const std::wstring& title, std::size_t maxChars)
{
    std::wstring name = title;
    for (wchar_t& c : name)
        if (c < 0x20 || c == 0x7F || std::wstring_view(L"\\/:?\"<>|*").find(c) != std::wstring_view::npos)
            c = L'_';
    // Windows drops dots and blanks at the end of a name, so the entry on disk would not have the
    // name asked for.
    const auto endWithoutDotsOrBlanks = [&name] {
        for (auto it = name.rbegin(); it != name.rend() && (*it == L'.' || *it == L' '); ++it)
            *it = L'_';
    };
    endWithoutDotsOrBlanks();
    if (IsDeviceName(name))
        name.insert(0, 1, L'_');
    if (name.size() > maxChars) {
        std::size_t cut = maxChars;
        // With maxChars 251 and a surrogate pair at characters 251 and 252, the cut moves back to
        // 250 and drops the pair whole.
        if (cut > 0 && IS_HIGH_SURROGATE(name[cut - 1]))
            --cut;
        name.resize(cut);
        // The cut can bring a dot or a blank to the end again.
        endWithoutDotsOrBlanks();
    }
    return name;
}

// Folders themselves do not count. A child that is neither a file nor a BookmarkFolder adds 0
// through the failed cast.
unsigned InternetAdapter::CountBookmarks(const Bookmark* folder)
{
    if (!folder)
        return 0;
    const auto* tree = dynamic_cast<const BookmarkFolder*>(folder);
    if (!tree)
        return 0;
    unsigned count = 0;
    for (std::size_t i = 0; i < tree->ChildCount(); ++i) {
        const Bookmark& child = tree->Child(i);
        count += child.IsFile() ? 1 : CountBookmarks(&child);
    }
    return count;
}

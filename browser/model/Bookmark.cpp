/*
 * Gives the nodes of the bookmark tree their copying, their archive form and a cursor walk over a
 * folder's children. Each Store writes the base class's fields first and then its own, and the
 * matching Load reads them in the same order, so the two must change together. A folder hands its
 * children to the archive as objects and checks on reading that each one is a bookmark. CopyFrom
 * takes over a node's own values but no children; Clone builds on it and copies the whole subtree.
 */
#include "browser/model/Bookmark.h"

#include <algorithm>

using objarchive::ArchiveFormatError;
using objarchive::ArchiveReader;
using objarchive::ArchiveWriter;

// A plain Bookmark or BookmarkFileFolder answers false to all three questions, so even two of them
// do not count as the same kind.
bool SameKind(const Bookmark& a, const Bookmark& b)
{
    return (a.IsFile() && b.IsFile()) || (a.IsSeparator() && b.IsSeparator()) || (a.IsFolder() && b.IsFolder());
}

int BookmarkTreeDepth(const Bookmark& root, int limit)
{
    const auto* top = dynamic_cast<const BookmarkFolder*>(&root);
    if (!top)
        return 0;
    // Each entry: a folder and the level of its children.
    std::vector<std::pair<const BookmarkFolder*, int>> pending{{top, 1}};
    int deepest = 0;
    while (!pending.empty()) {
        // The entry is copied out, because pop_back would leave a reference into the vector
        // dangling.
        const auto [folder, level] = pending.back();
        pending.pop_back();
        if (folder->ChildCount() == 0)
            continue;
        // Tested only for folders that have children: with limit 2 an empty folder at level 2
        // passes, while one child in it lies at level 3 and the answer is 3.
        if (level > limit)
            return limit + 1;
        deepest = std::max(deepest, level);
        for (std::size_t i = 0; i < folder->ChildCount(); ++i)
            if (const auto* child = dynamic_cast<const BookmarkFolder*>(&folder->Child(i)))
                pending.emplace_back(child, level + 1);
    }
    return deepest;
}

void BookmarkFileFolder::Store(ArchiveWriter& archive) const
{
    archive.WriteString(m_title);
    archive.WriteString(m_addDate);
    // Only the low 32 bits are stored and Load extends their sign, so -1 survives and the range is
    // -2147483648 to 2147483647.
    archive.WriteDword(static_cast<DWORD>(m_lastModified));
    archive.WriteString(m_description);
    archive.WriteString(m_id);
}

void BookmarkFileFolder::Load(ArchiveReader& archive)
{
    m_title = archive.ReadString();
    m_addDate = archive.ReadString();
    m_lastModified = static_cast<std::int32_t>(archive.ReadDword());
    m_description = archive.ReadString();
    m_id = archive.ReadString();
}

std::unique_ptr<Bookmark> BookmarkFileFolder::Clone() const
{
    auto copy = std::make_unique<BookmarkFileFolder>();
    copy->CopyFrom(*this);
    return copy;
}

// Reads through the virtual getters, so the source may be any kind of node; a separator yields
// empty texts and time 0.
void BookmarkFileFolder::CopyFrom(const Bookmark& other)
{
    m_title = other.GetTitle();
    m_addDate = other.GetAddDate();
    m_lastModified = other.GetLastModified();
    m_id = other.GetId();
    m_description = other.GetDescription();
}

void BookmarkFile::Store(ArchiveWriter& archive) const
{
    BookmarkFileFolder::Store(archive);
    // The order of this list is the stored order; Load must name the same fields in the same
    // sequence.
    for (const std::wstring* text : {&m_url, &m_baseUrl, &m_shortcutUrl, &m_feedUrl, &m_iconFile, &m_lastCharset,
                                     &m_lastVisit})
        archive.WriteString(*text);
    archive.WriteByte(m_webPanel ? 1 : 0);
    archive.WriteDword(static_cast<DWORD>(m_iconIndex));
}

void BookmarkFile::Load(ArchiveReader& archive)
{
    BookmarkFileFolder::Load(archive);
    for (std::wstring* text : {&m_url, &m_baseUrl, &m_shortcutUrl, &m_feedUrl, &m_iconFile, &m_lastCharset,
                               &m_lastVisit})
        *text = archive.ReadString();
    m_webPanel = archive.ReadByte() != 0;
    m_iconIndex = static_cast<std::int32_t>(archive.ReadDword());
}

std::unique_ptr<Bookmark> BookmarkFile::Clone() const
{
    auto copy = std::make_unique<BookmarkFile>();
    copy->CopyFrom(*this);
    return copy;
}

void BookmarkFile::CopyFrom(const Bookmark& other)
{
    BookmarkFileFolder::CopyFrom(other);
    CopyFileFields(other);
}

void BookmarkFile::CopyFileFields(const Bookmark& other)
{
    m_url = other.GetUrl();
    m_baseUrl = other.GetBaseUrl();
    m_shortcutUrl = other.GetShortcutUrl();
    // The feed address has no getter in Bookmark, hence the cast; a source of another kind empties
    // it.
    const auto* file = dynamic_cast<const BookmarkFile*>(&other);
    m_feedUrl = file ? file->m_feedUrl : std::wstring();
    m_iconFile = other.GetIconFile();
    m_lastCharset = other.GetLastCharset();
    m_lastVisit = other.GetLastVisit();
    m_webPanel = other.GetWebPanel();
    m_iconIndex = other.GetIconIndex();
}

void BookmarkFolder::Store(ArchiveWriter& archive) const
{
    BookmarkFileFolder::Store(archive);
    archive.WriteDword(static_cast<DWORD>(m_children.size()));
    for (const auto& child : m_children)
        archive.WriteObject(*child);
    archive.WriteByte(m_toolbarFolder ? 1 : 0);
}

// Children are appended to those already present, so the folder should be empty beforehand.
void BookmarkFolder::Load(ArchiveReader& archive)
{
    BookmarkFileFolder::Load(archive);
    const DWORD count = archive.ReadDword();
    // The smallest child is a two-byte class reference; the toolbar byte follows.
    archive.CheckCount(count, 2);
    for (DWORD i = 0; i < count; ++i) {
        std::unique_ptr<objarchive::Serializable> child = archive.ReadObject();
        // Until release the smart pointer owns the object, so the throw below frees it.
        auto* bookmark = dynamic_cast<Bookmark*>(child.get());
        if (!bookmark)
            throw ArchiveFormatError("a folder holds something other than a bookmark");
        child.release();
        m_children.emplace_back(bookmark);
    }
    m_toolbarFolder = archive.ReadByte() != 0;
    m_cursor = 0;
}

std::unique_ptr<Bookmark> BookmarkFolder::Clone() const
{
    auto copy = std::make_unique<BookmarkFolder>();
    copy->CopyFrom(*this);
    // The virtual Clone keeps each child's class and descends through nested folders.
    for (const auto& child : m_children)
        copy->m_children.push_back(child->Clone());
    return copy;
}

void BookmarkFolder::CopyFrom(const Bookmark& other)
{
    BookmarkFileFolder::CopyFrom(other);
    m_toolbarFolder = other.GetToolbarFolder();
    m_cursor = 0;
}

void BookmarkFolder::AddChild(std::unique_ptr<Bookmark> item)
{
    if (item)
        m_children.push_back(std::move(item));
}

// With A, B, C and the cursor at 1, X lands between A and B and the cursor becomes 2, so NextChild
// still gives B.
void BookmarkFolder::InsertAtCursor(std::unique_ptr<Bookmark> item)
{
    if (!item)
        return;
    if (m_cursor > m_children.size())
        m_cursor = m_children.size();
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(m_cursor), std::move(item));
    ++m_cursor;
}

// The folder keeps ownership of the returned child. At the end the cursor stays put, and
// BeginChildren starts the walk again.
Bookmark* BookmarkFolder::NextChild()
{
    if (m_cursor >= m_children.size())
        return nullptr;
    return m_children[m_cursor++].get();
}

void BookmarkFolder::RemoveAllChildren()
{
    m_children.clear();
    m_cursor = 0;
}

// Built once, on the first call. The names equal what each ClassName returns, and each entry makes
// an empty node for Load to fill.
const objarchive::ClassRegistry& BookmarkClasses()
{
    static const objarchive::ClassRegistry registry = [] {
        objarchive::ClassRegistry classes;
        classes.Register("Bookmark", 1, [] { return std::make_unique<Bookmark>(); });
        classes.Register("BookmarkHR", 1, [] { return std::make_unique<BookmarkHR>(); });
        classes.Register("BookmarkFileFolder", 1, [] { return std::make_unique<BookmarkFileFolder>(); });
        classes.Register("BookmarkFile", 1, [] { return std::make_unique<BookmarkFile>(); });
        classes.Register("BookmarkFolder", 1, [] { return std::make_unique<BookmarkFolder>(); });
        return classes;
    }();
    return registry;
}

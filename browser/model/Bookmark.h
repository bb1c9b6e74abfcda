#pragma once
// The favourites tree: folders own their children in order, bookmarks and
// separators are leaves. Every node answers the whole set of getters and
// setters; a class without the field gives empty, 0 or false and ignores
// the set, so that trees are walked without casts. Nodes are stored in the
// object archive under their class names with schema 1. A tree is used by
// one thread at a time.
#include "platform/objarchive/ObjectArchive.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Bookmark : public objarchive::Serializable {
public:
    // The merge's working mark: never stored, 0 after every construction.
    enum SyncMark : std::int32_t { kNoMark = 0, kThisSideOnly = 1, kBothSides = 3 };

    const char* ClassName() const override { return "Bookmark"; }
    void Store(objarchive::ArchiveWriter&) const override {}
    void Load(objarchive::ArchiveReader&) override {}

    virtual std::unique_ptr<Bookmark> Clone() const { return std::make_unique<Bookmark>(); }
    virtual void CopyFrom(const Bookmark&) {}
    virtual void AddChild(std::unique_ptr<Bookmark>) {}
    virtual void InsertAtCursor(std::unique_ptr<Bookmark>) {}
    virtual void BeginChildren() {}
    virtual Bookmark* NextChild() { return nullptr; }

    virtual void SetTitle(const std::wstring&) {}
    virtual std::wstring GetTitle() const { return {}; }
    virtual void SetAddDate(const std::wstring&) {}
    virtual std::wstring GetAddDate() const { return {}; }
    virtual void SetLastModified(std::int64_t) {}
    virtual std::int64_t GetLastModified() const { return 0; }
    virtual void SetId(const std::wstring&) {}
    virtual std::wstring GetId() const { return {}; }
    virtual void SetDescription(const std::wstring&) {}
    virtual std::wstring GetDescription() const { return {}; }
    virtual void SetUrl(const std::wstring&) {}
    virtual std::wstring GetUrl() const { return {}; }
    virtual void SetBaseUrl(const std::wstring&) {}
    virtual std::wstring GetBaseUrl() const { return {}; }
    virtual void SetShortcutUrl(const std::wstring&) {}
    virtual std::wstring GetShortcutUrl() const { return {}; }
    virtual void SetIconFile(const std::wstring&) {}
    virtual std::wstring GetIconFile() const { return {}; }
    virtual void SetIcon(const std::wstring&) {}
    virtual std::wstring GetIcon() const { return {}; }
    virtual void SetLastCharset(const std::wstring&) {}
    virtual std::wstring GetLastCharset() const { return {}; }
    virtual void SetLastVisit(const std::wstring&) {}
    virtual std::wstring GetLastVisit() const { return {}; }
    virtual void SetWebPanel(bool) {}
    virtual bool GetWebPanel() const { return false; }
    virtual void SetIconIndex(std::int32_t) {}
    virtual std::int32_t GetIconIndex() const { return -1; }
    virtual void SetToolbarFolder(bool) {}
    virtual bool GetToolbarFolder() const { return false; }

    virtual bool IsFolder() const { return false; }
    virtual bool IsFile() const { return false; }
    virtual bool IsSeparator() const { return false; }

    std::int32_t syncMark = kNoMark;
};

// True when both are bookmarks, both separators or both folders.
bool SameKind(const Bookmark& a, const Bookmark& b);

class BookmarkHR : public Bookmark {
public:
    const char* ClassName() const override { return "BookmarkHR"; }
    std::unique_ptr<Bookmark> Clone() const override { return std::make_unique<BookmarkHR>(); }
    bool IsSeparator() const override { return true; }
};

class BookmarkFileFolder : public Bookmark {
public:
    const char* ClassName() const override { return "BookmarkFileFolder"; }
    void Store(objarchive::ArchiveWriter& archive) const override;
    void Load(objarchive::ArchiveReader& archive) override;
    std::unique_ptr<Bookmark> Clone() const override;
    void CopyFrom(const Bookmark& other) override;

    void SetTitle(const std::wstring& value) override { m_title = value; }
    std::wstring GetTitle() const override { return m_title; }
    void SetAddDate(const std::wstring& value) override { m_addDate = value; }
    std::wstring GetAddDate() const override { return m_addDate; }
    void SetLastModified(std::int64_t value) override { m_lastModified = value; }
    std::int64_t GetLastModified() const override { return m_lastModified; }
    void SetId(const std::wstring& value) override { m_id = value; }
    std::wstring GetId() const override { return m_id; }
    void SetDescription(const std::wstring& value) override { m_description = value; }
    std::wstring GetDescription() const override { return m_description; }

private:
    std::wstring m_title, m_addDate;
    std::int64_t m_lastModified = 0;
    std::wstring m_id, m_description;
};

class BookmarkFile : public BookmarkFileFolder {
public:
    const char* ClassName() const override { return "BookmarkFile"; }
    void Store(objarchive::ArchiveWriter& archive) const override;
    void Load(objarchive::ArchiveReader& archive) override;
    std::unique_ptr<Bookmark> Clone() const override;
    void CopyFrom(const Bookmark& other) override;

    void SetUrl(const std::wstring& value) override { m_url = value; }
    std::wstring GetUrl() const override { return m_url; }
    void SetBaseUrl(const std::wstring& value) override { m_baseUrl = value; }
    std::wstring GetBaseUrl() const override { return m_baseUrl; }
    void SetShortcutUrl(const std::wstring& value) override { m_shortcutUrl = value; }
    std::wstring GetShortcutUrl() const override { return m_shortcutUrl; }
    void SetIconFile(const std::wstring& value) override { m_iconFile = value; }
    std::wstring GetIconFile() const override { return m_iconFile; }
    void SetIcon(const std::wstring& value) override { m_icon = value; }
    std::wstring GetIcon() const override { return m_icon; }
    void SetLastCharset(const std::wstring& value) override { m_lastCharset = value; }
    std::wstring GetLastCharset() const override { return m_lastCharset; }
    void SetLastVisit(const std::wstring& value) override { m_lastVisit = value; }
    std::wstring GetLastVisit() const override { return m_lastVisit; }
    void SetWebPanel(bool value) override { m_webPanel = value; }
    bool GetWebPanel() const override { return m_webPanel; }
    void SetIconIndex(std::int32_t value) override { m_iconIndex = value; }
    std::int32_t GetIconIndex() const override { return m_iconIndex; }
    bool IsFile() const override { return true; }

    void SetFeedUrl(const std::wstring& value) { m_feedUrl = value; }
    std::wstring GetFeedUrl() const { return m_feedUrl; }

private:
    void CopyFileFields(const Bookmark& other);

    std::wstring m_url, m_baseUrl, m_shortcutUrl, m_feedUrl, m_iconFile, m_icon, m_lastCharset, m_lastVisit;
    bool m_webPanel = false;
    std::int32_t m_iconIndex = -1;
};

class BookmarkFolder : public BookmarkFileFolder {
public:
    const char* ClassName() const override { return "BookmarkFolder"; }
    void Store(objarchive::ArchiveWriter& archive) const override;
    // Throws ArchiveFormatError when a child is not a bookmark.
    void Load(objarchive::ArchiveReader& archive) override;
    std::unique_ptr<Bookmark> Clone() const override;
    void CopyFrom(const Bookmark& other) override;

    void AddChild(std::unique_ptr<Bookmark> item) override;
    // Before the child at the cursor (at the end past the last one); the
    // cursor keeps pointing at that same following child.
    void InsertAtCursor(std::unique_ptr<Bookmark> item) override;
    void BeginChildren() override { m_cursor = 0; }
    Bookmark* NextChild() override;

    void SetToolbarFolder(bool value) override { m_toolbarFolder = value; }
    bool GetToolbarFolder() const override { return m_toolbarFolder; }
    bool IsFolder() const override { return true; }

    std::size_t ChildCount() const { return m_children.size(); }
    Bookmark& Child(std::size_t index) const { return *m_children[index]; }
    void RemoveAllChildren();

private:
    bool m_toolbarFolder = false;
    std::vector<std::unique_ptr<Bookmark>> m_children;
    std::size_t m_cursor = 0;
};

// The class names a favourites archive may hold, schema 1.
const objarchive::ClassRegistry& BookmarkClasses();

// How deep items may lie below the root: the archive reader refuses
// anything deeper, so every reader of a browser's bookmarks refuses it too
// and the archive writer never writes it.
inline constexpr int kMaxBookmarkDepth = objarchive::ArchiveReader::kMaxDepth;
// The level of the deepest item below root (1 for the root's children, 0
// for a root without any). Walks without recursion; stops counting once
// past limit and answers limit + 1 then.
int BookmarkTreeDepth(const Bookmark& root, int limit = kMaxBookmarkDepth);

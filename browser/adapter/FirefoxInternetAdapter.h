#pragma once
// Firefox's bookmarks: the profile's places database "places.sqlite"
// (Firefox 3 and later, chosen by the version in the registry) or its
// "Bookmarks.html" in the Netscape bookmark format (Firefox 2). A database
// or file failure throws: the read leaves an empty tree rather than a part
// of one, and a write (the clear and the new bookmarks in one transaction)
// leaves the database as it was. One thread at a time.
#include "browser/adapter/InternetAdapter.h"

#include <cstdio>
#include <deque>
#include <map>
#include <random>
#include <set>
#include <string>

class CppSQLite3DB;
namespace html {
class Element;
}

class FirefoxInternetAdapter : public InternetAdapter {
public:
    FirefoxInternetAdapter();

    // With the places database the path is not used (PlacesPath is read).
    BookmarkFolder* LoadFrom(const std::wstring& path) override;
    BookmarkFolder* Load() override;
    // Writes the tree as a bookmarks.html file at path at once; no thread.
    std::unique_ptr<win32::Thread> WriteTo(const std::wstring& path) override;
    void Write() override;

    // Empties the profile's bookmarks (the places database, or deletes its
    // bookmarks.html and, with alsoBackup, bookmarks.bak). Throws on a
    // database error.
    bool ClearProfileBookmarks(const std::wstring& profileFolder, bool alsoBackup);

    // Reads the bookmarks.html file into the tree; S_OK, or E_FAIL when
    // there is no file (the tree is then empty). Throws BookmarkFileError
    // when the file is there but cannot be read, or nests deeper than
    // kMaxBookmarkDepth folders or the HTML reader's depth
    // (ERROR_FILE_CORRUPT); the tree is then null.
    HRESULT LoadHtml(const std::wstring& path);
    // Writes the tree beside path and renames it into place; throws
    // BookmarkFileError, the old file then stays.
    void WriteHtml(const std::wstring& path);
    // The Netscape bookmark file text of the tree, lines ending in "\n"
    // (the stream is in text mode for CR LF). False when a write failed.
    bool WriteHtmlDocument(std::FILE* out, const std::wstring& title);

    void ReadPlaces();
    void ClearAndWritePlaces();

    const std::wstring& NewItemId();
    void DetectVersion();
    bool UsesPlaces() const { return m_usePlaces; }
    void SetUsePlaces(bool value) { m_usePlaces = value; }
    const std::wstring& PlacesPath() const { return m_placesPath; }
    void SetPlacesPath(const std::wstring& path) { m_placesPath = path; }

private:
    // Throws BookmarkFileError (ERROR_FILE_CORRUPT) for a folder read twice
    // (a loop of parents) or items deeper than kMaxBookmarkDepth.
    void ReadChildren(CppSQLite3DB& db, int parent, BookmarkFolder& into, int level, std::set<std::int64_t>& read);
    void ClearPlaces(CppSQLite3DB& db);
    // positions: the next position under each parent number.
    void WriteChildren(CppSQLite3DB& db, Bookmark& folder, int parent, std::map<int, int>& positions);
    void ParseList(const html::Element& list);
    void ParseElement(const html::Element& element);
    bool WriteItems(std::FILE* out, Bookmark& folder, int depth);
    bool ProfileFolder(std::wstring& folder);

    std::string m_fileText;
    // The bookmarks.html file being read, for its errors.
    std::wstring m_htmlPath;
    std::deque<std::unique_ptr<Bookmark>> m_itemStack;
    std::deque<int> m_countStack;
    std::wstring m_lastItemId;
    std::minstd_rand m_random;
    bool m_usePlaces = false;
    std::wstring m_placesPath;
};

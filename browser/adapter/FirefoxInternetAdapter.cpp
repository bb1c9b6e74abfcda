#include "browser/adapter/FirefoxInternetAdapter.h"

#include "browser/adapter/BookmarkFileError.h"
#include "browser/adapter/FirefoxProfileList.h"
#include "browser/adapter/UrlFile.h"
#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "core/files/HtmlEscape.h"
#include "platform/html/HtmlDocument.h"
#include "platform/sqlite/CppSQLite3.h"
#include "platform/win32/File.h"
#include "platform/win32/RegKey.h"

#include <cstdlib>
#include <random>
#include <ctime>
#include <map>
#include <set>
#include <vector>

namespace {

constexpr std::int64_t kMicroseconds = 1000000;
constexpr int kRootParent = 0, kRoot = 1, kMenu = 2, kToolbar = 3;

std::int64_t ToInt64(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    return end == text.c_str() ? 0 : value;
}

std::wstring Wide(const char* utf8)
{
    std::wstring text;
    if (!FromUtf8(utf8 ? utf8 : "", text)) {
        // Not UTF-8: the bytes as the system code page has them.
        const std::string bytes(utf8);
        const int length = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        text.assign(static_cast<std::size_t>(length), L'\0');
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(bytes.size()), text.data(), length);
    }
    return text;
}

std::string Text(const std::wstring& text)
{
    return WideToUtf8(text);
}

std::string Micro(std::int64_t seconds)
{
    return std::to_string(seconds * kMicroseconds);
}

std::wstring Seconds(std::int64_t microseconds)
{
    return std::to_wstring(microseconds / kMicroseconds);
}

// The first row's integer of a query with one parameter, or fallback.
std::int64_t FirstInt(CppSQLite3DB& db, const char* sql, std::int64_t parameter, std::int64_t fallback)
{
    CppSQLite3Statement statement = db.compileStatement(sql);
    statement.bind(1, parameter);
    CppSQLite3Query query = statement.execQuery();
    return query.eof() ? fallback : query.getInt64Field(0, 0);
}

std::string FirstText(CppSQLite3DB& db, const char* sql, std::int64_t parameter)
{
    CppSQLite3Statement statement = db.compileStatement(sql);
    statement.bind(1, parameter);
    CppSQLite3Query query = statement.execQuery();
    return query.eof() ? std::string() : std::string(query.getStringField(0, ""));
}

bool Exists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void OpenExisting(CppSQLite3DB& db, const std::wstring& path)
{
    db.open(Text(path).c_str(), SQLITE_OPEN_READWRITE);
}

int LastModifiedOf(const std::wstring& text)
{
    wchar_t* end = nullptr;
    const long long value = std::wcstoll(text.c_str(), &end, 10);
    return end == text.c_str() || *end != L'\0' ? 0 : static_cast<int>(value);
}

// The id of the row whose url is `url`, by `select` ("select id from <table>
// where url = ?"); 0 when there is none.
std::int64_t IdOfUrl(CppSQLite3DB& db, const char* select, const std::string& url)
{
    CppSQLite3Statement find = db.compileStatement(select);
    find.bind(1, url.c_str());
    CppSQLite3Query query = find.execQuery();
    return query.eof() ? 0 : query.getInt64Field(0, 0);
}

} // namespace

FirefoxInternetAdapter::FirefoxInternetAdapter()
{
    // Seeded here rather than in the C library, whose generator is per
    // thread: the merge worker would otherwise repeat one sequence each run.
    m_random.seed(static_cast<unsigned>(std::time(nullptr)) + ::GetTickCount());
    DetectVersion();
}

const std::wstring& FirefoxInternetAdapter::NewItemId()
{
    static const wchar_t kAlphabet[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.+";
    m_lastItemId = L"rdf:#$";
    for (int i = 0; i < 6; ++i)
        m_lastItemId += kAlphabet[m_random() % 64];
    return m_lastItemId;
}

void FirefoxInternetAdapter::DetectVersion()
{
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
        win32::RegKey key;
        std::wstring version;
        if (!key.Open(root, L"Software\\Mozilla\\Mozilla Firefox") || !key.QueryString(L"CurrentVersion", version))
            continue;
        version.resize(std::min<std::size_t>(version.size(), 199));
        const std::size_t dot = version.find(L'.');
        if (dot != std::wstring::npos && dot > 0 && _wtoi(version.substr(0, dot).c_str()) > 2)
            m_usePlaces = true;
    }
}

bool FirefoxInternetAdapter::ProfileFolder(std::wstring& folder)
{
    FirefoxProfileList profiles;
    return profiles.GetProfilePath(folder) && !folder.empty();
}

BookmarkFolder* FirefoxInternetAdapter::LoadFrom(const std::wstring& path)
{
    m_tree.reset();
    try {
        if (m_usePlaces)
            ReadPlaces();
        else
            LoadHtml(path);
    } catch (...) {
        // Nothing of a read that failed half-way goes on.
        m_tree = std::make_unique<BookmarkFolder>();
        throw;
    }
    if (!m_tree)
        m_tree = std::make_unique<BookmarkFolder>();
    Step();
    return m_tree.get();
}

BookmarkFolder* FirefoxInternetAdapter::Load()
{
    std::wstring folder;
    if (!ProfileFolder(folder)) {
        m_tree = std::make_unique<BookmarkFolder>();
        return m_tree.get();
    }
    if (m_usePlaces) {
        m_placesPath = JoinPath(folder, L"places.sqlite");
        return LoadFrom(m_placesPath);
    }
    return LoadFrom(JoinPath(folder, L"Bookmarks.html"));
}

std::unique_ptr<win32::Thread> FirefoxInternetAdapter::WriteTo(const std::wstring& path)
{
    WriteHtml(path);
    return nullptr;
}

void FirefoxInternetAdapter::Write()
{
    std::wstring folder;
    if (!ProfileFolder(folder))
        return;
    if (!m_usePlaces) {
        WriteHtml(JoinPath(folder, L"Bookmarks.html"));
        return;
    }
    m_placesPath = JoinPath(folder, L"places.sqlite");
    if (!Exists(m_placesPath)) {
        const std::wstring source = JoinPath(GetAppEnvVariable(L"QVX_HOST_EXEC_PATH"), L"places.sqlite");
        if (!CopyFileWithTimes(source.c_str(), m_placesPath.c_str(), true, nullptr))
            throw BookmarkFileError(m_placesPath, ::GetLastError());
    }
    ClearAndWritePlaces();
    Step();
}

bool FirefoxInternetAdapter::ClearProfileBookmarks(const std::wstring& profileFolder, bool alsoBackup)
{
    if (m_usePlaces) {
        m_placesPath = JoinPath(profileFolder, L"places.sqlite");
        CppSQLite3DB db;
        OpenExisting(db, m_placesPath);
        db.execDML("begin");
        ClearPlaces(db);
        db.execDML("commit");
        return true;
    }
    DeleteFileForce(JoinPath(profileFolder, L"bookmarks.html").c_str());
    if (alsoBackup)
        DeleteFileForce(JoinPath(profileFolder, L"bookmarks.bak").c_str());
    return true;
}

// ---- the places database ----

void FirefoxInternetAdapter::ReadPlaces()
{
    auto tree = std::make_unique<BookmarkFolder>();
    // A profile without a database has no bookmarks yet; the file is never
    // made here.
    if (Exists(m_placesPath)) {
        CppSQLite3DB db;
        OpenExisting(db, m_placesPath);
        db.execDML("begin");
        const int root = static_cast<int>(FirstInt(db, "select id from moz_bookmarks where parent = ?", kRootParent, 0));
        std::set<std::int64_t> read;
        if (root != 0)
            ReadChildren(db, root, *tree, 1, read);
        db.execDML("commit");
    }
    m_tree = std::move(tree);
}

void FirefoxInternetAdapter::ReadChildren(CppSQLite3DB& db, int parent, BookmarkFolder& into, int level,
                                          std::set<std::int64_t>& read)
{
    // A folder met twice lies on a loop of parents (or is listed under two
    // of them), and a tree deeper than the archive holds cannot be kept:
    // either way the database is damaged and nothing of it is taken.
    if (!read.insert(parent).second)
        throw BookmarkFileError(m_placesPath, ERROR_FILE_CORRUPT);
    struct Row {
        std::int64_t id;
        int type, fk;
        std::string title;
        std::int64_t dateAdded, lastModified;
    };
    std::vector<Row> rows;
    {
        CppSQLite3Statement statement = db.compileStatement(
            parent == kRoot
                ? "select id, type, fk, title, dateAdded, lastModified from moz_bookmarks where id = ? or id = ?"
                : "select id, type, fk, title, dateAdded, lastModified from moz_bookmarks where parent = ? "
                  "order by position");
        if (parent == kRoot) {
            statement.bind(1, kMenu);
            statement.bind(2, kToolbar);
        } else {
            statement.bind(1, parent);
        }
        for (CppSQLite3Query query = statement.execQuery(); !query.eof(); query.nextRow())
            rows.push_back({query.getInt64Field(0), query.getIntField(1, 0), query.getIntField(2, 0),
                            query.getStringField(3, ""), query.getInt64Field(4, 0), query.getInt64Field(5, 0)});
    }
    if (!rows.empty() && level > kMaxBookmarkDepth)
        throw BookmarkFileError(m_placesPath, ERROR_FILE_CORRUPT);
    for (const Row& row : rows) {
        if (row.type == 1) {
            auto bookmark = std::make_unique<BookmarkFile>();
            bookmark->SetTitle(Wide(row.title.c_str()));
            bookmark->SetAddDate(Seconds(row.dateAdded));
            bookmark->SetLastModified(row.lastModified / kMicroseconds);
            bookmark->SetId(NewItemId());
            {
                CppSQLite3Statement statement = db.compileStatement("select url, favicon_id from moz_places where id = ?");
                statement.bind(1, row.fk);
                CppSQLite3Query query = statement.execQuery();
                if (!query.eof()) {
                    bookmark->SetUrl(Wide(query.getStringField(0, "")));
                    bookmark->SetIconIndex(query.getIntField(1, 0));
                }
            }
            {
                CppSQLite3Statement statement = db.compileStatement("select url, data from moz_favicons where id = ?");
                statement.bind(1, bookmark->GetIconIndex());
                CppSQLite3Query query = statement.execQuery();
                if (!query.eof()) {
                    bookmark->SetIconFile(Wide(query.getStringField(0, "")));
                    bookmark->SetIcon(Wide(query.getStringField(1, "")));
                }
            }
            bookmark->SetLastCharset(Wide(FirstText(db, "select content from moz_annos where place_id = ?", row.fk).c_str()));
            bookmark->SetDescription(
                Wide(FirstText(db, "select content from moz_items_annos where item_id = ?", row.id).c_str()));
            {
                // The address's latest visit: every bookmark of an address
                // adds a visit row, the first in the index being the oldest.
                CppSQLite3Statement statement =
                    db.compileStatement("select max(visit_date) from moz_historyvisits where place_id = ?");
                statement.bind(1, row.fk);
                CppSQLite3Query query = statement.execQuery();
                if (!query.eof() && !query.fieldIsNull(0))
                    bookmark->SetLastVisit(Seconds(query.getInt64Field(0, 0)));
            }
            into.AddChild(std::move(bookmark));
        } else if (row.type == 2) {
            auto folder = std::make_unique<BookmarkFolder>();
            folder->SetTitle(Wide(row.title.c_str()));
            folder->SetAddDate(Seconds(row.dateAdded));
            folder->SetLastModified(row.lastModified / kMicroseconds);
            folder->SetId(NewItemId());
            folder->SetToolbarFolder(row.fk != 0 || row.id == kToolbar);
            folder->SetDescription(
                Wide(FirstText(db, "select content from moz_items_annos where item_id = ?", row.id).c_str()));
            if (row.id == kMenu) {
                // The bookmarks menu's content is the top level.
                ReadChildren(db, kMenu, into, level, read);
            } else {
                BookmarkFolder& added = *folder;
                into.AddChild(std::move(folder));
                ReadChildren(db, static_cast<int>(row.id), added, level + 1, read);
            }
        } else if (row.type == 3) {
            into.AddChild(std::make_unique<BookmarkHR>());
        }
    }
}

void FirefoxInternetAdapter::ClearAndWritePlaces()
{
    CppSQLite3DB db;
    OpenExisting(db, m_placesPath);
    // The clear and the new bookmarks commit together or not at all; an
    // error closes the connection, which drops the transaction.
    db.execDML("begin");
    ClearPlaces(db);
    std::map<int, int> positions;
    if (m_tree)
        WriteChildren(db, *m_tree, kRoot, positions);
    db.execDML("commit");
}

void FirefoxInternetAdapter::ClearPlaces(CppSQLite3DB& db)
{
    struct Row {
        std::int64_t id;
        int type, fk;
    };
    std::vector<Row> rows;
    for (CppSQLite3Query query = db.execQuery("select id, type, fk from moz_bookmarks where parent > 1");
         !query.eof(); query.nextRow())
        rows.push_back({query.getInt64Field(0), query.getIntField(1, 0), query.getIntField(2, 0)});
    CppSQLite3Statement itemAnnos = db.compileStatement("delete from moz_items_annos where item_id = ?");
    for (const Row& row : rows) {
        // Annotations belong to the item: a folder's go with it too.
        itemAnnos.bind(1, row.id);
        itemAnnos.execDML();
        itemAnnos.reset();
        if (row.type != 1)
            continue;
        const std::int64_t favicon = FirstInt(db, "select favicon_id from moz_places where id = ?", row.fk, 0);
        for (const auto& [sql, value] : {std::pair{"delete from moz_favicons where id = ?", favicon},
                                         std::pair{"delete from moz_places where id = ?", std::int64_t{row.fk}},
                                         std::pair{"delete from moz_annos where place_id = ?", std::int64_t{row.fk}},
                                         std::pair{"delete from moz_historyvisits where place_id = ?",
                                                   std::int64_t{row.fk}}}) {
            if (value == 0)
                continue;
            CppSQLite3Statement statement = db.compileStatement(sql);
            statement.bind(1, value);
            statement.execDML();
        }
    }
    db.execDML("delete from moz_bookmarks where parent > 1");
}

void FirefoxInternetAdapter::WriteChildren(CppSQLite3DB& db, Bookmark& folder, int parent,
                                           std::map<int, int>& positions)
{
    folder.BeginChildren();
    for (Bookmark* child = folder.NextChild(); child; child = folder.NextChild()) {
        const std::int64_t id = db.execScalar("select max(id) from moz_bookmarks", 0) + 1;
        int type = child->IsFolder() ? 2 : 3;
        std::int64_t place = 0;
        if (child->IsFile()) {
            type = 1;
            const std::string iconFile = Text(child->GetIconFile());
            std::int64_t favicon = IdOfUrl(db, "select id from moz_favicons where url = ?", iconFile);
            if (favicon == 0) {
                favicon = db.execScalar("select max(id) from moz_favicons", 0) + 1;
                CppSQLite3Statement insert = db.compileStatement("insert into moz_favicons (id, url, data) values (?, ?, ?)");
                insert.bind(1, favicon);
                insert.bind(2, iconFile.c_str());
                insert.bind(3, Text(child->GetIcon()).c_str());
                insert.execDML();
            }
            const std::string url = Text(child->GetUrl());
            place = IdOfUrl(db, "select id from moz_places where url = ?", url);
            if (place == 0) {
                place = db.execScalar("select max(id) from moz_places", 0) + 1;
                CppSQLite3Statement insert = db.compileStatement("insert into moz_places (id, url, favicon_id) values (?, ?, ?)");
                insert.bind(1, place);
                insert.bind(2, url.c_str());
                insert.bind(3, favicon);
                insert.execDML();
            }
        }
        int childParent = kToolbar;
        if (!(child->IsFolder() && child->GetToolbarFolder())) {
            if (parent == kRoot)
                parent = kMenu;
            CppSQLite3Statement insert = db.compileStatement(
                "insert into moz_bookmarks (id, type, fk, parent, position, title, dateAdded, lastModified) "
                "values (?, ?, ?, ?, ?, ?, ?, ?)");
            insert.bind(1, id);
            insert.bind(2, type);
            if (place)
                insert.bind(3, place);
            else
                insert.bindNull(3);
            insert.bind(4, parent);
            // Positions count per parent: the toolbar gets the children of
            // every toolbar folder, the menu everything else of the top level.
            insert.bind(5, positions[parent]++);
            insert.bind(6, Text(child->GetTitle()).c_str());
            insert.bind(7, Micro(ToInt64(child->GetAddDate())).c_str());
            insert.bind(8, Micro(child->GetLastModified()).c_str());
            insert.execDML();
            childParent = static_cast<int>(id);
        }
        if (child->IsFile()) {
            // Annotations of the place (charset, visit) and of the item
            // (description, by the bookmark's own number).
            CppSQLite3Statement annos = db.compileStatement("insert into moz_annos (place_id, content) values (?, ?)");
            annos.bind(1, place);
            annos.bind(2, Text(child->GetLastCharset()).c_str());
            annos.execDML();
            CppSQLite3Statement itemAnnos = db.compileStatement("insert into moz_items_annos (item_id, content) values (?, ?)");
            itemAnnos.bind(1, id);
            itemAnnos.bind(2, Text(child->GetDescription()).c_str());
            itemAnnos.execDML();
            CppSQLite3Statement visits = db.compileStatement("insert into moz_historyvisits (place_id, visit_date) values (?, ?)");
            visits.bind(1, place);
            visits.bind(2, Micro(ToInt64(child->GetLastVisit())).c_str());
            visits.execDML();
        } else if (child->IsFolder()) {
            WriteChildren(db, *child, childParent, positions);
        }
    }
}

// ---- bookmarks.html ----

HRESULT FirefoxInternetAdapter::LoadHtml(const std::wstring& path)
{
    m_tree.reset();
    {
        win32::File file;
        if (!file.OpenRead(path)) {
            const DWORD error = ::GetLastError();
            // No file is a profile without bookmarks yet; a file that is there
            // but cannot be read is no empty tree.
            if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
                throw BookmarkFileError(path, error ? error : ERROR_READ_FAULT);
            m_tree = std::make_unique<BookmarkFolder>();
            return E_FAIL;
        }
        m_fileText.clear();
        char buffer[65536];
        DWORD got = 0;
        for (;;) {
            if (!file.Read(buffer, sizeof buffer, got)) {
                const DWORD error = ::GetLastError();
                m_fileText.clear();
                throw BookmarkFileError(path, error ? error : ERROR_READ_FAULT);
            }
            if (!got)
                break;
            m_fileText.append(buffer, got);
        }
    }
    const std::unique_ptr<html::Document> document = html::Document::ParseUtf8(m_fileText);
    m_fileText.clear();
    m_fileText.shrink_to_fit();
    if (document->TooDeep())
        throw BookmarkFileError(path, ERROR_FILE_CORRUPT);

    m_itemStack.clear();
    m_countStack.clear();
    m_itemStack.push_back(std::make_unique<BookmarkFolder>());
    m_htmlPath = path;
    try {
        for (const html::Element* element : document->AllElements()) {
            if (element->Tag() == L"DL" && element->Parent() && element->Parent()->Tag() == L"BODY") {
                ParseList(*element);
                break;
            }
        }
    } catch (...) {
        m_itemStack.clear();
        m_countStack.clear();
        throw;
    }
    m_tree.reset(static_cast<BookmarkFolder*>(m_itemStack.front().release()));
    m_itemStack.clear();
    m_countStack.clear();
    return S_OK;
}

void FirefoxInternetAdapter::ParseList(const html::Element& list)
{
    m_countStack.push_back(0);
    for (const html::Element* child : list.Children())
        ParseElement(*child);
    const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(m_countStack.back()), m_itemStack.size() - 1);
    std::vector<std::unique_ptr<Bookmark>> taken;
    for (std::size_t i = 0; i < count; ++i) {
        taken.push_back(std::move(m_itemStack.back()));
        m_itemStack.pop_back();
    }
    for (auto it = taken.rbegin(); it != taken.rend(); ++it)
        m_itemStack.back()->AddChild(std::move(*it));
    m_countStack.pop_back();
}

void FirefoxInternetAdapter::ParseElement(const html::Element& element)
{
    const std::wstring& tag = element.Tag();
    const auto read = [&](const wchar_t* name) {
        std::wstring value;
        element.GetAttribute(name, value);
        return value;
    };
    if (tag == L"HR" || tag == L"A" || tag == L"H3") {
        // An item lies no deeper than the lists open around it.
        if (m_countStack.size() > static_cast<std::size_t>(kMaxBookmarkDepth))
            throw BookmarkFileError(m_htmlPath, ERROR_FILE_CORRUPT);
        std::unique_ptr<Bookmark> item;
        if (tag == L"HR") {
            item = std::make_unique<BookmarkHR>();
        } else if (tag == L"A") {
            auto file = std::make_unique<BookmarkFile>();
            file->SetTitle(element.InnerText());
            file->SetUrl(read(L"HREF"));
            file->SetAddDate(read(L"ADD_DATE"));
            file->SetLastModified(LastModifiedOf(read(L"LAST_MODIFIED")));
            file->SetLastVisit(read(L"LAST_VISIT"));
            file->SetShortcutUrl(read(L"SHORTCUTURL"));
            file->SetFeedUrl(read(L"FEEDURL"));
            file->SetWebPanel(read(L"WEB_PANEL") == L"true");
            file->SetIcon(read(L"ICON"));
            file->SetLastCharset(read(L"LAST_CHARSET"));
            file->SetId(read(L"ID"));
            item = std::move(file);
        } else {
            auto folder = std::make_unique<BookmarkFolder>();
            folder->SetTitle(element.InnerText());
            folder->SetAddDate(read(L"ADD_DATE"));
            folder->SetLastModified(LastModifiedOf(read(L"LAST_MODIFIED")));
            folder->SetToolbarFolder(read(L"PERSONAL_TOOLBAR_FOLDER") == L"true");
            folder->SetId(read(L"ID"));
            item = std::move(folder);
        }
        m_itemStack.push_back(std::move(item));
        if (!m_countStack.empty())
            ++m_countStack.back();
        return;
    }
    if (tag == L"DD") {
        const std::wstring text = element.InnerText();
        m_itemStack.back()->SetDescription(text.substr(0, text.find_first_of(L"\r\n")));
    }
    if (tag == L"DL") {
        ParseList(element);
        return;
    }
    for (const html::Element* child : element.Children())
        ParseElement(*child);
}

namespace {

bool Put(std::FILE* out, const char* text)
{
    return std::fputs(text, out) >= 0;
}

bool Indent(std::FILE* out, int count)
{
    return std::fprintf(out, "%*s", count, "") >= 0;
}

bool Attribute(std::FILE* out, const char* name, const std::string& value)
{
    bool ok = std::fprintf(out, " %s=\"", name) >= 0;
    ok &= WriteHtmlEscaped(out, value);
    return ok & Put(out, "\"");
}

} // namespace

bool FirefoxInternetAdapter::WriteHtmlDocument(std::FILE* out, const std::wstring& title)
{
    bool ok = Put(out, "<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n"
                       "     It will be read and overwritten.\n     DO NOT EDIT! -->\n<META");
    ok &= Attribute(out, "HTTP-EQUIV", "Content-Type");
    ok &= Attribute(out, "CONTENT", "text/html; charset=UTF-8");
    ok &= Put(out, ">\n<TITLE>");
    ok &= WriteHtmlEscaped(out, Text(title));
    ok &= Put(out, "</TITLE>\n<H1");
    ok &= Attribute(out, "LAST_MODIFIED", std::to_string(static_cast<long long>(std::time(nullptr))));
    ok &= Put(out, ">Bookmarks</H1>\n\n<DL><p>\n");
    if (m_tree)
        ok &= WriteItems(out, *m_tree, 0);
    return ok & Put(out, "</DL><p>\n");
}

bool FirefoxInternetAdapter::WriteItems(std::FILE* out, Bookmark& folder, int depth)
{
    bool ok = true;
    folder.BeginChildren();
    for (Bookmark* item = folder.NextChild(); item; item = folder.NextChild()) {
        if (item->IsSeparator()) {
            ok &= Indent(out, 4 + 8 * depth) & Put(out, "<HR>\n");
            continue;
        }
        if (!item->IsFile() && !item->IsFolder())
            continue;
        const int indent = 8 + 8 * depth;
        ok &= Indent(out, indent);
        if (item->GetId().empty())
            item->SetId(NewItemId());
        const auto optional = [&](const char* name, const std::wstring& value) {
            if (!value.empty())
                ok &= Attribute(out, name, Text(value));
        };
        const std::wstring modified = item->GetLastModified() ? std::to_wstring(item->GetLastModified()) : L"";
        if (item->IsFile()) {
            ok &= Put(out, "<DT><A");
            ok &= Attribute(out, "HREF", Text(item->GetUrl()));
            optional("ADD_DATE", item->GetAddDate());
            optional("LAST_VISIT", item->GetLastVisit());
            optional("LAST_MODIFIED", modified);
            optional("SHORTCUTURL", item->GetShortcutUrl());
            optional("FEEDURL", static_cast<BookmarkFile*>(item)->GetFeedUrl());
            if (item->GetWebPanel())
                ok &= Attribute(out, "WEB_PANEL", "true");
            optional("ICON", item->GetIcon());
            optional("LAST_CHARSET", item->GetLastCharset());
            ok &= Attribute(out, "ID", Text(item->GetId()));
            ok &= Put(out, ">");
            ok &= WriteHtmlEscaped(out, Text(item->GetTitle()));
            ok &= Put(out, "</A>\n");
        } else {
            ok &= Put(out, "<DT><H3");
            optional("ADD_DATE", item->GetAddDate());
            optional("LAST_MODIFIED", modified);
            if (item->GetToolbarFolder())
                ok &= Attribute(out, "PERSONAL_TOOLBAR_FOLDER", "true");
            ok &= Attribute(out, "ID", Text(item->GetId()));
            ok &= Put(out, ">");
            ok &= WriteHtmlEscaped(out, Text(item->GetTitle()));
            ok &= Put(out, "</H3>\n");
        }
        if (!item->GetDescription().empty()) {
            ok &= Indent(out, indent) & Put(out, "<DD>");
            ok &= WriteHtmlEscaped(out, Text(item->GetDescription()));
            ok &= Put(out, "\n");
        }
        if (item->IsFolder()) {
            ok &= Indent(out, indent) & Put(out, "<DL><p>\n");
            ok &= WriteItems(out, *item, depth + 1);
            ok &= Indent(out, indent) & Put(out, "</DL><p>\n");
        }
    }
    return ok;
}

void FirefoxInternetAdapter::WriteHtml(const std::wstring& path)
{
    // Written beside the file and renamed into place, so that a failed
    // write leaves the old bookmarks.
    const std::wstring partial = path + L".new";
    std::FILE* out = _wfopen(partial.c_str(), L"wt");
    if (!out)
        throw BookmarkFileError(path, ::GetLastError() ? ::GetLastError() : ERROR_WRITE_FAULT);
    bool ok = WriteHtmlDocument(out, L"Bookmarks");
    ok &= std::fflush(out) == 0;
    ok &= std::fclose(out) == 0;
    if (!ok || !::MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = ok ? ::GetLastError() : ERROR_WRITE_FAULT;
        ::DeleteFileW(partial.c_str());
        throw BookmarkFileError(path, error);
    }
    Step();
}

/*
 * Keeps a personal folders file as an SQLite database: a tree of objects, their properties by
 * object and tag, the names behind named property ids, and a few values of the file itself. Open
 * comes first; it reads the file's uid or builds a new store with its default folders in one
 * transaction. Save, Remove, NextTime and NameId start no transaction, so a caller whose writes
 * must stand or fall together puts them between Begin and Commit. KillAtWrite sets a countdown
 * that Commit works off, to end the process after a chosen commit.
 */
#include "hostsim/mapi/PstFile.h"

#include "hostsim/mapi/ProfileStore.h"

#include <sqlite3.h>

#include <cstdlib>

namespace hostsim::mapi::pst {

namespace {

// Successful commits left until the process ends itself; -1 when switched off.
LONG g_killCountdown = -1;

// The one object of this type is built when the module loads, so the countdown can be set from
// outside before a store is opened.
struct KillFromEnvironment {
    KillFromEnvironment()
    {
        char value[32] = {};
        if (GetEnvironmentVariableA("HOSTSIM_MAPI_KILL_AT_WRITE", value, sizeof(value)) > 0 && atoi(value) > 0)
            g_killCountdown = atoi(value);
    }
} g_killFromEnvironment;

// These words are stored in objects.kind and matched by KindOf and Children, so changing one would
// cut existing files off from their objects.
const char* KindName(Kind kind)
{
    switch (kind) {
    case Kind::Folder:
        return "folder";
    case Kind::Message:
        return "message";
    case Kind::Recipient:
        return "recipient";
    case Kind::Attachment:
        return "attachment";
    }
    return "folder";
}

Kind KindOf(const char* name)
{
    std::string text = name ? name : "";
    if (text == "message")
        return Kind::Message;
    if (text == "recipient")
        return Kind::Recipient;
    if (text == "attachment")
        return Kind::Attachment;
    return Kind::Folder;
}

// Strings are kept in one width: the PT_UNICODE tag.
ULONG StoredTag(ULONG tag)
{
    // 0x3001001E becomes 0x3001001F. Both forms of a property thus share one row, and in Save the
    // later one replaces the earlier.
    return PROP_TYPE(tag) == PT_STRING8 ? PROP_TAG(PT_UNICODE, PROP_ID(tag)) : tag;
}

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    int count = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(count, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), count, nullptr, nullptr);
    return out;
}

std::wstring FromUtf8(const unsigned char* text, int size)
{
    if (!text || size <= 0)
        return {};
    int count = MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(text), size, nullptr, 0);
    std::wstring out(count, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, reinterpret_cast<const char*>(text), size, out.data(), count);
    return out;
}

// Owns one prepared statement and finalises it at the end of its scope, which is why many queries
// here sit in blocks of their own. If preparing fails, Step returns SQLITE_ERROR, so checking
// Step's result covers that failure too.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &m_stmt, nullptr); }
    ~Statement() { sqlite3_finalize(m_stmt); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* operator*() const { return m_stmt; }
    bool Ok() const { return m_stmt != nullptr; }
    int Step() { return m_stmt ? sqlite3_step(m_stmt) : SQLITE_ERROR; }

private:
    sqlite3_stmt* m_stmt = nullptr;
};

struct DefaultFolder {
    int64_t id;
    int64_t parent;
    const wchar_t* name;
    const wchar_t* containerClass;
};

// The ids are fixed constants and must not be 0, which Save takes as a request for a new id. As
// the root's parent, 0 means that there is none.
const DefaultFolder kDefaultFolders[] = {
    {kRootFolder, 0, L"", nullptr},
    {kIpmSubtree, kRootFolder, L"Top of Personal Folders", nullptr},
    {kInbox, kIpmSubtree, L"Inbox", L"IPF.Note"},
    {kOutbox, kIpmSubtree, L"Outbox", L"IPF.Note"},
    {kSentItems, kIpmSubtree, L"Sent Items", L"IPF.Note"},
    {kDeletedItems, kIpmSubtree, L"Deleted Items", L"IPF.Note"},
    {kCalendar, kIpmSubtree, L"Calendar", L"IPF.Appointment"},
    {kContacts, kIpmSubtree, L"Contacts", L"IPF.Contact"},
    {kJournal, kIpmSubtree, L"Journal", L"IPF.Journal"},
    {kNotes, kIpmSubtree, L"Notes", L"IPF.StickyNote"},
    {kTasks, kIpmSubtree, L"Tasks", L"IPF.Task"},
    {kDrafts, kIpmSubtree, L"Drafts", L"IPF.Note"},
};

}  // namespace

void KillAtWrite(ULONG nth)
{
    g_killCountdown = nth ? static_cast<LONG>(nth) : -1;
}

// The result has 28 bytes: four zeros, the store's uid, then the id with its lowest byte first. Id
// 0x0102 ends in 02 01 and six zeros.
std::vector<BYTE> EntryId(const MAPIUID& store, int64_t id)
{
    std::vector<BYTE> entry(4, 0);
    entry.insert(entry.end(), store.ab, store.ab + 16);
    for (int i = 0; i < 8; ++i)
        entry.push_back(static_cast<BYTE>(static_cast<uint64_t>(id) >> (8 * i)));
    return entry;
}

// Returns 0, which Save never gives an object, for null, a wrong length or another store's uid.
// The first four bytes are not compared. The loop starts at the highest byte, so 02 01 and six
// zeros give 0x0102 again.
int64_t ObjectOf(const MAPIUID& store, const void* entryId, ULONG size)
{
    const BYTE* bytes = static_cast<const BYTE*>(entryId);
    if (!bytes || size != 28 || memcmp(bytes + 4, store.ab, 16) != 0)
        return 0;
    uint64_t id = 0;
    for (int i = 7; i >= 0; --i)
        id = (id << 8) | bytes[20 + i];
    return static_cast<int64_t>(id);
}

File::~File()
{
    // sqlite3_open_v2 can leave a handle even when it fails, and that one must be closed too.
    if (m_db)
        sqlite3_close(m_db);
}

HRESULT File::Exec(const char* sql)
{
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK ? S_OK : MAPI_E_DISK_ERROR;
}

HRESULT File::Open(const std::wstring& path, bool create)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES && !create)
        return MAPI_E_NOT_FOUND;
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return MAPI_E_NO_ACCESS;
    std::string name = Utf8(path);
    int flags = SQLITE_OPEN_READWRITE | (create ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(name.c_str(), &m_db, flags, nullptr) != SQLITE_OK) {
        DWORD error = GetLastError();
        return error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ? MAPI_E_NOT_FOUND : MAPI_E_NO_ACCESS;
    }
    // Lets a statement wait up to five seconds for a lock held by another connection before it
    // fails as busy.
    sqlite3_busy_timeout(m_db, 5000);
    bool hasStore = false;
    {
        // SQLite does not read the file when opening it, so this first query is where a file that
        // is not a database shows itself, by failing to prepare.
        Statement check(m_db, "SELECT count(*) FROM sqlite_master WHERE name='store'");
        if (!check.Ok())
            return MAPI_E_CORRUPT_DATA;  // not a database
        if (check.Step() == SQLITE_ROW)
            hasStore = sqlite3_column_int(*check, 0) > 0;
    }
    if (!hasStore) {
        if (!create)
            return MAPI_E_CORRUPT_DATA;
        {
            // Only a database with nothing in it, such as a zero-length file, is made into a
            // store; one with other tables is refused instead of being added to.
            Statement any(m_db, "SELECT count(*) FROM sqlite_master");
            if (any.Step() != SQLITE_ROW || sqlite3_column_int(*any, 0) > 0)
                return MAPI_E_CORRUPT_DATA;
        }
        // Tables, uid and folders are made in one transaction, so an interruption can't leave a
        // file that has the store table but lacks its folders.
        if (Begin() != S_OK)
            return MAPI_E_DISK_ERROR;
        // The value columns have no declared type, so a row keeps text, blob or integer as it was
        // bound.
        HRESULT made = Exec(
            "CREATE TABLE store(name TEXT PRIMARY KEY, value);"
            "CREATE TABLE objects(id INTEGER PRIMARY KEY, kind TEXT NOT NULL, parent INTEGER NOT NULL,"
            " position INTEGER NOT NULL DEFAULT 0);"
            "CREATE INDEX objects_parent ON objects(parent, kind);"
            "CREATE TABLE props(object INTEGER NOT NULL, tag INTEGER NOT NULL, value, PRIMARY KEY(object, tag));"
            "CREATE TABLE names(id INTEGER PRIMARY KEY, guid BLOB NOT NULL, kind INTEGER NOT NULL, name TEXT NOT NULL,"
            " UNIQUE(guid, kind, name));");
        // Chosen before the folders are saved, since the entry ids in the inbox's properties
        // contain it.
        m_uid = store::NewUid();
        if (made == S_OK) {
            Statement uid(m_db, "INSERT INTO store(name, value) VALUES('uid', ?)");
            std::string hex = Narrow(store::UidHex(m_uid));
            sqlite3_bind_text(*uid, 1, hex.c_str(), -1, SQLITE_TRANSIENT);
            made = uid.Step() == SQLITE_DONE ? S_OK : MAPI_E_DISK_ERROR;
        }
        for (const DefaultFolder& folder : kDefaultFolders) {
            if (made != S_OK)
                break;
            Object object;
            object.id = folder.id;
            object.parent = folder.parent;
            SetProp(object.props, TextProp(PR_DISPLAY_NAME_W, folder.name));
            SetProp(object.props, LongProp(PR_FOLDER_TYPE, folder.id == kRootFolder ? FOLDER_ROOT : FOLDER_GENERIC));
            if (folder.containerClass)
                SetProp(object.props, TextProp(PR_CONTAINER_CLASS_W, folder.containerClass));
            if (folder.id == kInbox) {
                // The inbox names the special folders (0x36D0 to 0x36D4).
                const int64_t special[] = {kCalendar, kContacts, kJournal, kNotes, kTasks};
                // The position in special decides the property id, so the order matters: i = 2
                // puts the journal's entry id under 0x36D20102.
                for (ULONG i = 0; i < 5; ++i) {
                    std::vector<BYTE> id = EntryId(m_uid, special[i]);
                    SetProp(object.props, BinaryProp(PROP_TAG(PT_BINARY, 0x36D0 + i), id.data(), id.size()));
                }
            }
            made = Save(object);
        }
        if (made != S_OK) {
            Rollback();
            return made;
        }
        return Commit();
    }
    Statement uid(m_db, "SELECT value FROM store WHERE name='uid'");
    if (uid.Step() != SQLITE_ROW)
        return MAPI_E_CORRUPT_DATA;
    const char* hex = reinterpret_cast<const char*>(sqlite3_column_text(*uid, 0));
    if (!hex || strlen(hex) != 32)
        return MAPI_E_CORRUPT_DATA;
    for (int i = 0; i < 16; ++i) {
        char pair[3] = {hex[2 * i], hex[2 * i + 1], 0};
        m_uid.ab[i] = static_cast<BYTE>(strtoul(pair, nullptr, 16));
    }
    return S_OK;
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not
// halfway through the changes. SQLite does not nest transactions: a second Begin before Commit or
// Rollback fails.
HRESULT File::Begin()
{
    return Exec("BEGIN IMMEDIATE");
}

HRESULT File::Commit()
{
    // A failed COMMIT can leave the transaction open, which would make the next Begin fail;
    // rolling back ends it.
    if (Exec("COMMIT") != S_OK) {
        Rollback();
        return MAPI_E_DISK_ERROR;
    }
    // Reached only once the data is committed. A countdown of 1 makes this commit the last;
    // TerminateProcess then runs no destructors in this process, much as in a crash.
    if (g_killCountdown > 0 && --g_killCountdown == 0)
        TerminateProcess(GetCurrentProcess(), 9);
    return S_OK;
}

void File::Rollback()
{
    sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
}

static void ReadProps(sqlite3* db, Object& object)
{
    // Save inserts the properties in the object's order, so sorting by rowid gives them back in
    // that order.
    Statement props(db, "SELECT tag, value FROM props WHERE object=? ORDER BY rowid");
    sqlite3_bind_int64(*props, 1, object.id);
    while (props.Step() == SQLITE_ROW) {
        Prop prop;
        prop.tag = static_cast<ULONG>(sqlite3_column_int64(*props, 0));
        switch (PROP_TYPE(prop.tag)) {
        case PT_UNICODE:
            prop.text = FromUtf8(sqlite3_column_text(*props, 1), sqlite3_column_bytes(*props, 1));
            break;
        case PT_BINARY: {
            const void* blob = sqlite3_column_blob(*props, 1);
            // SQLite returns null for an empty blob; the length is then taken as 0 and bytes stays
            // empty.
            prop.bytes.assign(static_cast<const BYTE*>(blob),
                              static_cast<const BYTE*>(blob) + (blob ? sqlite3_column_bytes(*props, 1) : 0));
            break;
        }
        case PT_SYSTIME:
        case PT_I8:
            prop.big = static_cast<ULONGLONG>(sqlite3_column_int64(*props, 1));
            break;
        default:
            prop.number = static_cast<ULONG>(sqlite3_column_int64(*props, 1));
            break;
        }
        // Appended without looking for the tag, as the table's primary key lets it occur only once
        // per object.
        object.props.push_back(std::move(prop));
    }
}

bool File::Load(int64_t id, Object& object)
{
    Statement row(m_db, "SELECT kind, parent, position FROM objects WHERE id=?");
    sqlite3_bind_int64(*row, 1, id);
    if (row.Step() != SQLITE_ROW)
        return false;
    object = Object{};
    object.id = id;
    object.kind = KindOf(reinterpret_cast<const char*>(sqlite3_column_text(*row, 0)));
    object.parent = sqlite3_column_int64(*row, 1);
    object.position = sqlite3_column_int64(*row, 2);
    ReadProps(m_db, object);
    return true;
}

std::vector<Object> File::Children(int64_t parent, Kind kind)
{
    // The ids are read out and the query is finalised before Load runs queries of its own. An
    // object that is gone by then is left out.
    std::vector<int64_t> ids;
    {
        Statement rows(m_db, "SELECT id FROM objects WHERE parent=? AND kind=? ORDER BY position, id");
        sqlite3_bind_int64(*rows, 1, parent);
        sqlite3_bind_text(*rows, 2, KindName(kind), -1, SQLITE_STATIC);
        while (rows.Step() == SQLITE_ROW)
            ids.push_back(sqlite3_column_int64(*rows, 0));
    }
    std::vector<Object> objects;
    for (int64_t id : ids) {
        Object object;
        if (Load(id, object))
            objects.push_back(std::move(object));
    }
    return objects;
}

// An id of 0 asks for a new object and is replaced by the id SQLite chose; another id is kept, and
// a row that has it is replaced. Several statements are involved, so without a transaction around
// them a failure can leave the object with only part of its properties.
HRESULT File::Save(Object& object)
{
    {
        Statement row(m_db, object.id ? "INSERT OR REPLACE INTO objects(kind, parent, position, id) VALUES(?,?,?,?)"
                                      : "INSERT INTO objects(kind, parent, position) VALUES(?,?,?)");
        sqlite3_bind_text(*row, 1, KindName(object.kind), -1, SQLITE_STATIC);
        sqlite3_bind_int64(*row, 2, object.parent);
        sqlite3_bind_int64(*row, 3, object.position);
        if (object.id)
            sqlite3_bind_int64(*row, 4, object.id);
        if (row.Step() != SQLITE_DONE)
            return MAPI_E_DISK_ERROR;
        // Must be read before the property inserts below, which change the connection's last row
        // id.
        if (!object.id)
            object.id = sqlite3_last_insert_rowid(m_db);
    }
    {
        // Clearing first makes properties that were dropped from the object disappear from the
        // file as well.
        Statement clear(m_db, "DELETE FROM props WHERE object=?");
        sqlite3_bind_int64(*clear, 1, object.id);
        if (clear.Step() != SQLITE_DONE)
            return MAPI_E_DISK_ERROR;
    }
    for (const Prop& prop : object.props) {
        Statement insert(m_db, "INSERT OR REPLACE INTO props(object, tag, value) VALUES(?,?,?)");
        ULONG tag = StoredTag(prop.tag);
        sqlite3_bind_int64(*insert, 1, object.id);
        sqlite3_bind_int64(*insert, 2, tag);
        std::string text;
        switch (PROP_TYPE(tag)) {
        case PT_UNICODE:
            text = Utf8(prop.text);
            sqlite3_bind_text(*insert, 3, text.c_str(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
            break;
        case PT_BINARY:
            sqlite3_bind_blob(*insert, 3, prop.bytes.data(), static_cast<int>(prop.bytes.size()), SQLITE_TRANSIENT);
            break;
        case PT_SYSTIME:
        case PT_I8:
            sqlite3_bind_int64(*insert, 3, static_cast<sqlite3_int64>(prop.big));
            break;
        default:
            sqlite3_bind_int64(*insert, 3, prop.number);
            break;
        }
        if (insert.Step() != SQLITE_DONE)
            return MAPI_E_DISK_ERROR;
    }
    return S_OK;
}

HRESULT File::Remove(int64_t id)
{
    // A list of ids still to delete takes the place of recursion, so a deep tree does not use up
    // the stack. Children are added before their parent's row goes. An id without a row also gives
    // S_OK.
    std::vector<int64_t> pending{id};
    while (!pending.empty()) {
        int64_t current = pending.back();
        pending.pop_back();
        {
            Statement children(m_db, "SELECT id FROM objects WHERE parent=?");
            sqlite3_bind_int64(*children, 1, current);
            while (children.Step() == SQLITE_ROW)
                pending.push_back(sqlite3_column_int64(*children, 0));
        }
        Statement props(m_db, "DELETE FROM props WHERE object=?");
        sqlite3_bind_int64(*props, 1, current);
        Statement row(m_db, "DELETE FROM objects WHERE id=?");
        sqlite3_bind_int64(*row, 1, current);
        if (props.Step() != SQLITE_DONE || row.Step() != SQLITE_DONE)
            return MAPI_E_DISK_ERROR;
    }
    return S_OK;
}

// Gives strictly rising times, even for two calls in one clock tick or after the system clock was
// set back: with 1000 stored, a clock reading of 990 or 1000 gives 1001. The last time is kept in
// the file, so a restart does not begin again lower.
ULONGLONG File::NextTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    ULONGLONG time = (static_cast<ULONGLONG>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    {
        Statement last(m_db, "SELECT value FROM store WHERE name='clock'");
        if (last.Step() == SQLITE_ROW) {
            ULONGLONG previous = static_cast<ULONGLONG>(sqlite3_column_int64(*last, 0));
            if (time <= previous)
                time = previous + 1;
        }
    }
    Statement keep(m_db, "INSERT OR REPLACE INTO store(name, value) VALUES('clock', ?)");
    sqlite3_bind_int64(*keep, 1, static_cast<sqlite3_int64>(time));
    keep.Step();
    return time;
}

// Row ids start at 1, so the first name gets 0x8001. Names are matched exactly, including case. 0
// means that the name is unknown and create is off, or that no id could be given.
ULONG File::NameId(const GUID& guid, ULONG kind, const std::wstring& name, bool create)
{
    std::string text = Utf8(name);
    {
        Statement find(m_db, "SELECT id FROM names WHERE guid=? AND kind=? AND name=?");
        sqlite3_bind_blob(*find, 1, &guid, sizeof(guid), SQLITE_STATIC);
        sqlite3_bind_int64(*find, 2, kind);
        sqlite3_bind_text(*find, 3, text.c_str(), -1, SQLITE_STATIC);
        if (find.Step() == SQLITE_ROW)
            return 0x8000 + static_cast<ULONG>(sqlite3_column_int64(*find, 0));
    }
    if (!create)
        return 0;
    Statement add(m_db, "INSERT INTO names(guid, kind, name) VALUES(?,?,?)");
    sqlite3_bind_blob(*add, 1, &guid, sizeof(guid), SQLITE_STATIC);
    sqlite3_bind_int64(*add, 2, kind);
    sqlite3_bind_text(*add, 3, text.c_str(), -1, SQLITE_STATIC);
    if (add.Step() != SQLITE_DONE)
        return 0;
    ULONG id = 0x8000 + static_cast<ULONG>(sqlite3_last_insert_rowid(m_db));
    return id <= 0xFFFE ? id : 0;
}

bool File::NameOf(ULONG id, GUID& guid, ULONG& kind, std::wstring& name)
{
    // 0x8000 itself belongs to no row, and the lower bound also keeps the subtraction below from
    // wrapping around.
    if (id <= 0x8000 || id > 0xFFFE)
        return false;
    Statement find(m_db, "SELECT guid, kind, name FROM names WHERE id=?");
    sqlite3_bind_int64(*find, 1, id - 0x8000);
    // The size check keeps the copy below within the blob. The outputs are set only after this, so
    // a false result leaves them as they were.
    if (find.Step() != SQLITE_ROW || sqlite3_column_bytes(*find, 0) != sizeof(GUID))
        return false;
    memcpy(&guid, sqlite3_column_blob(*find, 0), sizeof(GUID));
    kind = static_cast<ULONG>(sqlite3_column_int64(*find, 1));
    name = FromUtf8(sqlite3_column_text(*find, 2), sqlite3_column_bytes(*find, 2));
    return true;
}

}  // namespace hostsim::mapi::pst

extern "C" {

// Test control: the process ends right after the nth committed write to a
// store from now; 0 switches it off.
void WINAPI HostSimMapi_KillAtWrite(ULONG nth)
{
    // The countdown is a plain variable, so it is changed under the shared lock.
    std::lock_guard<std::recursive_mutex> guard(hostsim::mapi::Lock());
    hostsim::mapi::pst::KillAtWrite(nth);
}

}  // extern "C"

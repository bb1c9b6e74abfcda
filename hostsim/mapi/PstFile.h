// The personal folders file of the stand-in: an SQLite database holding the
// store's uid, its folders, messages, recipients and attachments as objects
// with properties. The file is opened for one call and closed after it, so
// that the program may encrypt, move or delete it whenever nothing is in
// the middle of a call. Every change is one transaction. Called under the
// stand-in's lock.
//
// Tables (readable with the sqlite3 shell):
//   store(name, value)                        'uid' -> 32 hex digits, 'clock'
//   objects(id, kind, parent, position)       kind: folder, message,
//                                             recipient, attachment
//   props(object, tag, value)                 strings kept as PT_UNICODE tags,
//                                             UTF-8 text; numbers and times as
//                                             integers; binaries as blobs
//   names(id, guid, kind, name)               named properties, id 0x8000 + n
#pragma once

#include "hostsim/mapi/MapiCore.h"

#include <cstdint>

struct sqlite3;

namespace hostsim::mapi::pst {

enum class Kind { Folder, Message, Recipient, Attachment };

struct Object {
    int64_t id = 0;
    Kind kind = Kind::Folder;
    int64_t parent = 0;
    int64_t position = 0;
    Row props;
};

// The ids of the folders every new store has.
enum : int64_t {
    kRootFolder = 1,
    kIpmSubtree = 2,
    kInbox = 3,
    kOutbox = 4,
    kSentItems = 5,
    kDeletedItems = 6,
    kCalendar = 7,
    kContacts = 8,
    kJournal = 9,
    kNotes = 10,
    kTasks = 11,
    kDrafts = 12,
};

// One open connection; closes the file when it goes.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    // Creates the file (schema, uid, default folders) when missing or empty.
    HRESULT Open(const std::wstring& path, bool create);
    sqlite3* Db() const { return m_db; }
    MAPIUID Uid() const { return m_uid; }

    // One transaction; Commit counts a committed write for the kill control.
    HRESULT Begin();
    HRESULT Commit();
    void Rollback();

    bool Load(int64_t id, Object& object);
    std::vector<Object> Children(int64_t parent, Kind kind);
    // Inserts (id 0) or replaces the object and all its properties.
    HRESULT Save(Object& object);
    // Removes the object and everything below it.
    HRESULT Remove(int64_t id);
    // A value that increases on every call, for PR_LAST_MODIFICATION_TIME:
    // the clock, or one more than the last value handed out.
    ULONGLONG NextTime();
    // Named properties: the id of (guid, kind, name), 0 when not known and
    // create is false.
    ULONG NameId(const GUID& guid, ULONG kind, const std::wstring& name, bool create);
    // The name of a named property's id; false when the store never handed
    // the id out.
    bool NameOf(ULONG id, GUID& guid, ULONG& kind, std::wstring& name);

private:
    HRESULT Exec(const char* sql);
    sqlite3* m_db = nullptr;
    MAPIUID m_uid{};
};

// Entry ids: four flag bytes, the store's uid, the object's id.
std::vector<BYTE> EntryId(const MAPIUID& store, int64_t id);
// The object id of an entry id of this store; 0 when it is not one.
int64_t ObjectOf(const MAPIUID& store, const void* entryId, ULONG size);

// The kill control: the process ends right after the nth committed write
// from now (0 switches it off). Also armed from the environment variable
// HOSTSIM_MAPI_KILL_AT_WRITE when the library loads.
void KillAtWrite(ULONG nth);

}  // namespace hostsim::mapi::pst

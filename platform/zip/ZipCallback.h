#pragma once
// Progress of long kit operations. The kit calls the registered callback only
// for the actions whose bit is in the mask given with it.
#include <cstdint>

namespace zip {

enum ZipActions : unsigned {
    CallbackNothing = 0x0000,
    CallbackAdd = 0x0001,         // adding a file
    CallbackExtract = 0x0008,     // extracting an entry
    CallbackDelete = 0x0020,      // removing entries
    CallbackTest = 0x0040,        // testing an entry
    CallbackSave = 0x0080,        // writing the central directory, compacting
    CallbackGet = 0x0100,         // copying an entry's data within the archive
    CallbackRename = 0x0200,      // renaming an entry
    CallbackEncrypt = 0x8000,     // reading a source once more to encrypt it
    CallbackAll = 0xFFFF,
};

class ZipActionCallback {
public:
    virtual ~ZipActionCallback() = default;
    // Called by the kit on the thread running the operation when an action
    // starts; total is in bytes (or entries for deletes).
    virtual void Begin(ZipActions action, std::uint64_t total)
    {
        (void)action;
        (void)total;
    }
    // Called with the amount done since the last call. Answering false stops
    // the operation, which then throws ZipError::Aborted; the archive stays
    // as it was before the operation.
    virtual bool Callback(std::uint64_t progress) = 0;
};

} // namespace zip

#pragma once
// The stand-in's contacts file: UTF-8 text in sections, one per address
// book (the file-name book is the section without a name, an identity's
// book the section named by its identity id). Format in hostsim/README.md.
#include "platform/mapi/WabApi.h"

#include <map>
#include <string>
#include <vector>

namespace wabsim {

// One stored property: its tag (with the type it was set with) and its
// bytes; a single value has one item, a multi-valued one any number.
struct StoredValue {
    ULONG tag = 0;
    std::vector<std::vector<BYTE>> items;
};

struct Contact {
    ULONG id = 0;
    std::map<ULONG, StoredValue> props;   // by property id (high 16 bits)
};

struct Book {
    std::vector<Contact> contacts;         // in the order they were first saved
    ULONG nextId = 1;
};

// Reads the section's contacts; a missing file is an empty book. False
// when the file cannot be read or a line is malformed.
bool LoadBook(const std::wstring& path, const std::wstring& section, Book& book);
// Writes the section anew, keeping every other section of the file as it
// is now on disk; through a working file renamed over the old one.
bool SaveBook(const std::wstring& path, const std::wstring& section, const Book& book);

} // namespace wabsim

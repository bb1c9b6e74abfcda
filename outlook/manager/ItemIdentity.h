#pragma once
// The identity value of an Outlook item read through MAPI: the record of
// its kind (outlook/state/MessageIdentity.h) built from the message's
// properties and hashed with CRC-32; 0 for an item without one.
#include "outlook/state/MCrc32.h"
#include "outlook/state/MEntryID.h"

#include <mapix.h>

#include <string>

namespace mmapi_utils {

// Fills lastModified and read when they can be read (callers pass both
// zeroed). The first property of a record and the message class are read
// in the manager's width (the other on a refused width); the rest of the
// record in the width the first one came in.
std::uint32_t ComputeItemIdentity(IMAPIFolder* folder, const MEntryID* id, FILETIME* lastModified, BOOL* read,
                                  bool unicode, const MCrc32& crc);

// The kind of a folder from its own container class; 0 when unreadable.
int GetFolderKindFromContainerClass(IMAPIFolder* folder, bool unicode);

// An opened message by entry id (null when it cannot be opened).
IMessage* OpenMessage(IMAPIFolder* folder, const MEntryID* id, ULONG flags);

// A message's modification time and read flag; 0 when at least one was read.
int ReadMessageState(IMessage* message, FILETIME* lastModified, BOOL* read);

} // namespace mmapi_utils

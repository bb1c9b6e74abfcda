// The objects of a personal folders store: IMsgStore, IMAPIFolder,
// IMessage, IAttach and the streams of attachment data. Called under the
// stand-in's lock.
#pragma once

#include "hostsim/mapi/MapiCore.h"

namespace hostsim::mapi {

extern const IID kIidMapiProp;
extern const IID kIidMapiContainer;
extern const IID kIidMapiFolder;
extern const IID kIidMsgStore;
extern const IID kIidMessage;
extern const IID kIidAttach;
extern const IID kIidStream;
extern const IID kIidStreamDocfile;

// Opens the store whose personal folders file is path; storeEntryId and
// display are the store's row in the session's store table. flags: MAPI_MODIFY,
// MAPI_BEST_ACCESS or neither (read-only).
HRESULT OpenStore(const std::wstring& path, const Row& storeRow, ULONG flags, IMsgStore** store);

}  // namespace hostsim::mapi

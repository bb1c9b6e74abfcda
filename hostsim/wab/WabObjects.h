#pragma once
// The objects one WABOpen hands out: the address book object (memory),
// the address book, its personal container, contents tables and contacts.
#include "hostsim/wab/WabSession.h"

namespace wabsim {

IWABObject* NewWabObject(const SessionPtr& session);
IAddrBook* NewAddrBook(const SessionPtr& session);

} // namespace wabsim

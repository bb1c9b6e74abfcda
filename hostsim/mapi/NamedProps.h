// Named properties between stores. Each personal folders file numbers the
// names it was asked for on its own (0x8001 for its first name), so a
// named property goes into another store under the id that store gives its
// name, never under the id it had. Called under the stand-in's lock.
#pragma once

#include "hostsim/mapi/PstFile.h"

#include <map>
#include <set>

namespace hostsim::mapi {

constexpr ULONG kFirstNamedId = 0x8000;

struct PropName {
    GUID guid{};
    ULONG kind = MNID_ID;
    std::wstring name;  // an MNID_ID name as its number in decimal
};
using PropNames = std::map<ULONG, PropName>;

// The names of the named properties in rows, as file knows them; an id the
// file never handed out is left out.
PropNames NamesOf(pst::File& file, const std::vector<const Row*>& rows);

// Gives row's named properties the ids target's store has (or now makes,
// GetIDsFromNames with MAPI_CREATE) for their names; a named property
// without a name in names is dropped, as it cannot be told what it is.
HRESULT RetagNamedProps(const PropNames& names, IMAPIProp* target, Row& row);

// The named ids among values that file has no name for.
std::set<ULONG> UnknownNamedIds(pst::File& file, ULONG count, const SPropValue* values);

// A problem array of MAPI_E_UNEXPECTED_ID for every value whose id is in
// ids, for SetProps; null when there is none or no caller asked.
HRESULT UnexpectedIdProblems(const std::set<ULONG>& ids, ULONG count, const SPropValue* values,
                             LPSPropProblemArray* problems);

}  // namespace hostsim::mapi

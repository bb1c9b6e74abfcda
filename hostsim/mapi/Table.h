// IMAPITable over a snapshot of rows taken when the table was opened.
#pragma once

#include "hostsim/mapi/MapiCore.h"

namespace hostsim::mapi {

// A new table (one reference) whose columns start as given; wide: the
// width PT_UNSPECIFIED string columns come back in. Called under the lock.
HRESULT NewTable(std::vector<Row> rows, std::vector<ULONG> columns, bool wide, LPMAPITABLE* table);

// True when the row meets the restriction (RES_AND, RES_OR, RES_NOT,
// RES_CONTENT, RES_PROPERTY, RES_EXIST); others never match.
bool Matches(const Row& row, const SRestriction& restriction);

// The column set of a MAPI_UNICODE (or not) call: string tags in that width.
ULONG WidthTag(ULONG tag, ULONG flags);

}  // namespace hostsim::mapi

#pragma once
// The Windows Address Book's published declarations: MinGW's MAPI headers
// and wabapi.h (its wab.h does not compile beside them).
#include <windows.h>

#include <mapidefs.h>
#include <mapix.h>
#include <mapitags.h>
#include <mapicode.h>
#include <wabapi.h>

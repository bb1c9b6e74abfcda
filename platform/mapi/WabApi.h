// The Windows Address Book's published declarations as the MinGW-w64
// headers have them (their wab.h does not compile beside the MAPI headers,
// so wabapi.h comes alone). Shared by the address book access and its
// stand-in, so that both speak the same layouts.
#pragma once

#include <windows.h>

#include <mapidefs.h>
#include <mapix.h>
#include <mapitags.h>
#include <mapicode.h>
#include <wabapi.h>

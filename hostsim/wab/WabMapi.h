#pragma once
// The address book's published declarations as the stand-in implements
// them: MinGW's MAPI and WAB headers (wab.h itself does not compile there).
#include <windows.h>

#include <mapidefs.h>
#include <mapix.h>
#include <mapitags.h>
#include <mapicode.h>
#include <wabapi.h>

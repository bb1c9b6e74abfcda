#pragma once
// A folder's kind from its container class, and the class a folder gets from
// its kind alone when MAPI gave it none.
#include "outlook/mapi/OlkObjects.h"

#include <string>

// "IPM." and "IPF." compare alike; "IP..Note*" and exactly "IP..Imap" are
// mail folders, the other "IP.." prefixes their kinds, anything else 0.
OlkFolderKind FolderKindFromClass(const std::wstring& containerClass);
// Null for the kinds that have no class of their own (0 and 10).
const wchar_t* FallbackContainerClass(OlkFolderKind kind);

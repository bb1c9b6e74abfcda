#pragma once
// Whether Windows can show a user-interface language. Answers are kept for
// the whole process, since the enumeration walks every locale. Any thread.
#include <windows.h>

bool IsLanguageGroupInstalled(WORD primary, WORD sub);

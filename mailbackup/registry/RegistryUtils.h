#pragma once
// Registry values and keys as the mail backup engines use them: each call
// opens and closes what it needs, writes flush the key so that values
// survive a crash of the program. None throws; failures come back as the
// result (or empty text). Safe on any thread.
#include <windows.h>

#include <string>

std::wstring RegReadString(HKEY root, const std::wstring& subKey, const std::wstring& name);
// Expanded into the size the expansion needs, however long.
std::wstring RegReadExpandedString(HKEY root, const std::wstring& subKey, const std::wstring& name);
DWORD RegReadDword(HKEY root, const std::wstring& subKey, const std::wstring& name);
// True when the key opened, whatever the read gave; a failed read leaves
// the buffer as it was.
bool RegReadBinary(HKEY root, const std::wstring& subKey, const std::wstring& name, void* buffer, DWORD size);
bool RegWriteString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text);
bool RegWriteExpandString(HKEY root, const std::wstring& subKey, const std::wstring& name, const std::wstring& text);
bool RegWriteDword(HKEY root, const std::wstring& subKey, const std::wstring& name, DWORD value);

bool RegCreateSubKey(HKEY root, const std::wstring& parent, const std::wstring& name);
void RegDeleteSubTree(HKEY root, const std::wstring& parent, const std::wstring& name);
std::wstring RegEnumSubKeyName(HKEY key, DWORD index);
int GetSubKeyCount(HKEY key);
bool RegExportToFile(HKEY root, const std::wstring& subKey, const std::wstring& file);
bool RegImportFromFile(HKEY root, const std::wstring& subKey, const std::wstring& file);

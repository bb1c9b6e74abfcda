#pragma once
// The current user's shell folders of Internet Explorer under
// HKCU\Software\Microsoft\Windows\CurrentVersion\Explorer\User Shell Folders.
// The privacy feature reads the four folders, points them at the device and
// puts them back; a value that was missing reads as empty text, and writing
// empty text deletes the value, so the round trip restores the registry.
#include <string>

bool GetFavoritesFolder(std::wstring& out);
// Always true; outputs stay untouched when the key cannot be opened.
bool GetIeShellFolders(std::wstring& favorites, std::wstring& history, std::wstring& cookies, std::wstring& cache);
// Always true; NULL or empty values are deleted.
bool SetIeShellFolders(const wchar_t* favorites, const wchar_t* history, const wchar_t* cookies,
                       const wchar_t* cache);

#pragma once
// One sync profile: an .ini file on the device that describes a folder
// pair (or the My Documents or favourites area) and keeps the time of its
// last synchronisation. The "Settings" section is shared by everyone who
// meets the device; the computer folder and the rule live in a section of
// this computer user's own (QVX_UNIQUE_USER_ID). The profile's name is its
// file name; its device folder is that name inside the base folder (or
// beside the .ini file when no base folder is set). Each profile owns the
// file-system manager that serves the two sides of its pair.
#include "storage/filesystem/FileSystemManager.h"

#include <windows.h>

#include <string>

class CTreeListItem;

// Windows paths name one folder whatever the case of their letters
// (ordinal comparison, as the file system makes it).
bool SamePathIgnoringCase(const std::wstring& a, const std::wstring& b);
// "03-Mar-2008": the day, the English month and the year.
std::wstring EnglishDate(const SYSTEMTIME& t);

class CProfile {
public:
    // Characters a read returns at most, one fewer than its buffer.
    static constexpr DWORD kReadBuffer = 1024;

    // Takes the user section from QVX_UNIQUE_USER_ID and the manager's temp
    // folder from QVX_HOST_TEMP_PATH.
    explicit CProfile(const std::wstring& iniPath);
    virtual ~CProfile();
    CProfile(const CProfile&) = delete;
    CProfile& operator=(const CProfile&) = delete;

    // Nothing when the path is the current one ignoring case.
    void SetIniPath(const std::wstring& path);
    // A '\' is appended when missing; the full path becomes base + name.
    void SetBaseFolder(const std::wstring& folder);
    // Selects the user section; a stored rule above 4 (negative ones too)
    // is written back as "0".
    void SetUserSection(const std::wstring& section);
    const std::wstring& GetUserSection() const { return m_userSection; }

    bool IsChecked() const;
    std::wstring GetFilters() const;
    std::wstring GetDate() const;
    std::wstring GetTime() const;
    // Empty when none is stored, and also when the stored value does not
    // fit the read buffer: a cut value could name another folder.
    std::wstring GetPath() const;
    int GetSyncRule() const;
    int GetReadMyDocumentsFromDisk() const;
    int GetBrowserForFavourites() const;

    bool SetChecked(bool checked);
    bool SetFilters(const std::wstring& text);
    bool SetPath(const std::wstring& path);
    bool SetSyncRule(int code);
    bool SetReadMyDocumentsFromDisk(int value);
    bool SetBrowserForFavourites(int value);
    // "Time" as 09:05:07 and "Date" as 03-Mar-2008 (English months in every
    // language), from the local time or the given one.
    bool StampLastSyncTime();
    bool StampLastSyncTime(const SYSTEMTIME& localTime);

    const std::wstring& GetName() const { return m_name; }
    // The name a profile on this .ini path takes: the file name without its
    // last extension.
    static std::wstring NameOf(const std::wstring& iniPath);
    // Whether a profile file found on the device may drive a folder pair:
    // its name names a folder of its own inside My Folders
    // (IsPlainIdentifier), and its path fits the private-profile functions
    // (a longer one is not read reliably: Wine then answers from another
    // file it read before).
    static bool IsUsableProfileFile(const std::wstring& iniPath);
    const std::wstring& GetIniPath() const { return m_iniPath; }
    const std::wstring& GetFullPath() const { return m_fullPath; }
    const std::wstring& GetBaseFolder() const { return m_baseFolder; }

    FileSystemManager* GetFileSystemManager() const { return m_manager; }
    // Null puts the embedded manager back.
    void SetFileSystemManager(FileSystemManager* manager) { m_manager = manager ? manager : &m_ownManager; }
    void SetTreeItem(CTreeListItem* item) { m_treeItem = item; }
    CTreeListItem* GetTreeItem() const { return m_treeItem; }

    // The text of a key; false (and empty text) when the key is missing or
    // its value fills the whole buffer.
    bool ReadString(const wchar_t* section, const wchar_t* key, std::wstring& value) const;

private:
    std::wstring ReadText(const wchar_t* section, const wchar_t* key) const;
    bool Write(const wchar_t* section, const wchar_t* key, const std::wstring& value) const;
    bool WriteNumber(const wchar_t* section, const wchar_t* key, int value) const;
    int ReadNumber(const wchar_t* section, const wchar_t* key, int fallback) const;
    void UpdateFullPath();

    std::wstring m_iniFolder;
    std::wstring m_iniPath;
    std::wstring m_userSection;
    std::wstring m_name;
    std::wstring m_fullPath;
    std::wstring m_baseFolder;
    FileSystemManager m_ownManager;
    FileSystemManager* m_manager = &m_ownManager;
    CTreeListItem* m_treeItem = nullptr;
};

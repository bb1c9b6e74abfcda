#pragma once
// Finds the Firefox profile whose bookmarks the program reads and writes:
// the one XRE_PROFILE_PATH names, otherwise the default (or else the last)
// profile of Firefox's "profiles.ini" in the user's application data. A
// profile folder that does not exist yet is made from the default profile
// beside the installed Firefox program. Any thread.
#include <string>
#include <vector>

struct FirefoxProfileEntry {
    int index = 0;   // N of the section ProfileN; 0 for the environment's
    std::wstring name;
    std::wstring path;
    bool isDefault = false;
};

class FirefoxProfileList {
public:
    void Refresh();
    // False when no profile is known; otherwise the chosen profile's folder,
    // copied from the defaults first when missing.
    bool GetProfilePath(std::wstring& path);
    static bool CreateFromDefaults(const std::wstring& profileFolder);

    const std::vector<FirefoxProfileEntry>& Entries() const { return m_entries; }

private:
    std::vector<FirefoxProfileEntry> m_entries;
};

// The installed Firefox program (registry, else the program files folder),
// empty when that file does not exist.
std::wstring FindFirefoxExecutable();

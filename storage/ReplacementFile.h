#pragma once
// A file written beside a target that takes the target's place only on
// Commit (one rename on the same volume, after a flush). Until then the
// target is untouched; an uncommitted working file deletes itself.
#include "platform/win32/File.h"

#include <string>

class ReplacementFile {
public:
    // The working file and the rename use the "\\?\" form of long paths.
    explicit ReplacementFile(const std::wstring& target);
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile();

    // Creates a new, unique working file in the target's folder, for writing,
    // with the security FileSecurityFor gives the target (a rename keeps it)
    // and the given attributes (hidden, for copies that others list).
    bool Create(DWORD attributes = FILE_ATTRIBUTE_NORMAL);
    // True for a name Create makes: "<target name>.<12 hex digits>.ztmp".
    static bool IsWorkingName(const wchar_t* name);
    // A working file that a killed or cut-off copy left in a folder others
    // list: a file of a working name that is hidden, as the copies of the
    // file systems create theirs. A user's file of a like name is not
    // hidden and is never taken for one.
    static bool IsCopyLeftover(const WIN32_FIND_DATAW& data);
    win32::File& File() { return m_file; }
    const std::wstring& WorkingPath() const { return m_working; }

    // Flushes and closes the working file, then renames it over the target.
    // A read-only, hidden or system target is cleared first and keeps its
    // attributes when the rename fails. False leaves the cause in
    // GetLastError(); the working file is then still removed by the
    // destructor.
    // With finalAttributes (not 0) the working file takes them before its
    // flush and the rename, so that the target never shows the working
    // file's attributes.
    bool Commit(DWORD finalAttributes = 0);

private:
    std::wstring m_target;
    std::wstring m_working;
    win32::File m_file;
    bool m_committed = false;
};

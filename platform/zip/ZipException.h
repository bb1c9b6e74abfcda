#pragma once
// The one exception type of the zip kit. Every kit operation that fails
// throws it; queries never do.
#include <windows.h>

#include <stdexcept>
#include <string>

namespace zip {

enum class ZipError {
    BadArchive,     // structure damaged: signatures, lengths, counts or offsets out of range
    SplitArchive,   // split or segmented archive, which the kit does not read
    BadName,        // unsafe or empty entry name (absolute, drive, "..", ":")
    BadPassword,    // no password, or the password does not match
    BadCrc,         // data does not match its recorded CRC
    ShortData,      // data ends before its recorded size, or runs past it
    Unsupported,    // compression or encryption method the kit does not handle
    Aborted,        // the progress callback asked to stop
    FileError,      // a system call on a file failed; SystemError() holds the cause
    NotOpen,        // no archive is open, or its storage file is released
    BadIndex,       // entry index out of range
};

class ZipException : public std::runtime_error {
public:
    ZipException(ZipError error, const std::string& what, DWORD systemError = 0,
                 std::wstring fileName = {})
        : std::runtime_error(what), m_error(error), m_systemError(systemError),
          m_fileName(std::move(fileName)) {}

    ZipError Error() const noexcept { return m_error; }
    // The Win32 error of a FileError (0 otherwise).
    DWORD SystemError() const noexcept { return m_systemError; }
    // The file the failure concerns: the archive, a source or a target.
    const std::wstring& FileName() const noexcept { return m_fileName; }

    // Throws FileError with GetLastError(), which it reads first.
    [[noreturn]] static void ThrowLastError(const char* what, const std::wstring& fileName)
    {
        DWORD error = ::GetLastError();
        throw ZipException(ZipError::FileError, what, error, fileName);
    }

private:
    ZipError m_error;
    DWORD m_systemError;
    std::wstring m_fileName;
};

} // namespace zip

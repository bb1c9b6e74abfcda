#pragma once
// Access to the settings files by section and key. "dependent" picks the
// file for this PC and user (true) or the file that travels with the device.
#include <windows.h>

class IConfiguration {
public:
    virtual bool IsConfigured(bool dependent) = 0;
    // Non-zero on success.
    virtual BOOL Write(LPCWSTR section, LPCWSTR key, LPCWSTR value, bool dependent) = 0;
    // The value, or the default, in a read buffer of the calling thread that
    // stays valid until that thread's next read.
    virtual LPCWSTR ReadString(LPCWSTR section, LPCWSTR key, LPCWSTR defaultValue, bool dependent) = 0;
    virtual int ReadInt(LPCWSTR section, LPCWSTR key, int defaultValue, bool dependent) = 0;
    virtual ~IConfiguration() = default;
};

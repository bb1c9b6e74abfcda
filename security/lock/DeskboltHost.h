#pragma once
// What the workstation lock needs of the start-up window that owns it: the
// path variables, the device facade, the settings store and the request to
// end the program. The start-up window answers these; tools and tests give
// their own.
#include <string>

class AppConfiguration;
class IUSBAdapter;

class IDeskboltHost {
public:
    virtual ~IDeskboltHost() = default;
    virtual std::wstring GetEnvVariable(const wchar_t* name) = 0;
    virtual IUSBAdapter* GetUsbAdapter() = 0;
    virtual AppConfiguration* GetConfiguration() = 0;
    // Asks the program to end (posted; returns at once).
    virtual void RequestShutdown() = 0;
};

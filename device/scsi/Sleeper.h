#pragma once
// Every fixed wait of the controller layer (retry pauses, format polling,
// volume access tries) goes through a sleeper, so that tests replace the
// clock instead of waiting.
#include <windows.h>

class ISleeper {
public:
    virtual void Wait(DWORD milliseconds) = 0;

protected:
    ~ISleeper() = default;
};

// ::Sleep.
ISleeper& SystemSleeper();

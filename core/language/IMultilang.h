#pragma once
// The language service as its users see it, and the relabel contract of every
// window that shows texts.
#include <windows.h>

#include <string>

class IMultilang {
public:
    // The text of a string number in the current language, English where the
    // current library has none, empty where English has none either.
    // Any thread.
    virtual std::wstring GetString(UINT stringId) const = 0;
    // The current language index, -1 while none has been selected.
    virtual int GetSecondMember() const = 0;

protected:
    ~IMultilang() = default;
};

class IMultilangSupport {
public:
    // Sets every text of the window again from its string numbers. Called on
    // the user-interface thread after each language switch; must not throw.
    virtual void Relabel() = 0;

protected:
    ~IMultilangSupport() = default;
};

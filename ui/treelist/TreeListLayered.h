#pragma once
// The layered-window functions, reached at run time: each window class that
// uses them (Tag) looks them up once per process in its own pair of slots.
#include <windows.h>

using UpdateLayeredFn = BOOL(WINAPI*)(HWND, HDC, POINT*, SIZE*, HDC, POINT*, COLORREF, BLENDFUNCTION*, DWORD);
using SetLayeredFn = BOOL(WINAPI*)(HWND, COLORREF, BYTE, DWORD);

template <class Tag>
struct Layered {
    UpdateLayeredFn update = nullptr;
    SetLayeredFn set = nullptr;
    static const Layered& Get()
    {
        static const Layered slots = [] {
            Layered l;
            if (HMODULE user = ::GetModuleHandleW(L"USER32.DLL")) {
                l.update = reinterpret_cast<UpdateLayeredFn>(
                    reinterpret_cast<void*>(::GetProcAddress(user, "UpdateLayeredWindow")));
                l.set = reinterpret_cast<SetLayeredFn>(
                    reinterpret_cast<void*>(::GetProcAddress(user, "SetLayeredWindowAttributes")));
            }
            return l;
        }();
        return slots;
    }
    static bool Available() { return Get().update != nullptr && Get().set != nullptr; }
    static void Alpha(HWND hwnd, BYTE alpha)
    {
        if (Get().set != nullptr)
            Get().set(hwnd, 0, alpha, LWA_ALPHA);
    }
};

#pragma once
// Owners of a COM interface pointer (one reference) and of a BSTR.
#include <windows.h>

#include <oleauto.h>
#include <unknwn.h>

#include <string>
#include <utility>

namespace com {

template <class T> class ComPtr {
public:
    ComPtr() noexcept = default;
    // Takes a reference of its own.
    explicit ComPtr(T* p) noexcept : m_p(p)
    {
        if (m_p)
            m_p->AddRef();
    }
    ComPtr(const ComPtr& other) noexcept : ComPtr(other.m_p) {}
    ComPtr(ComPtr&& other) noexcept : m_p(std::exchange(other.m_p, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept
    {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~ComPtr() { Reset(); }

    T* Get() const noexcept { return m_p; }
    T* operator->() const noexcept { return m_p; }
    explicit operator bool() const noexcept { return m_p != nullptr; }
    void Reset() noexcept
    {
        if (T* p = std::exchange(m_p, nullptr))
            p->Release();
    }
    // For a call that hands out a reference: releases the old one first.
    T** Put() noexcept
    {
        Reset();
        return &m_p;
    }
    void** PutVoid() noexcept { return reinterpret_cast<void**>(Put()); }
    T* Detach() noexcept { return std::exchange(m_p, nullptr); }

    // QueryInterface for U; null when it is not answered.
    template <class U> ComPtr<U> As(REFIID iid) const noexcept
    {
        ComPtr<U> out;
        if (m_p)
            m_p->QueryInterface(iid, out.PutVoid());
        return out;
    }

private:
    T* m_p = nullptr;
};

class Bstr {
public:
    Bstr() noexcept = default;
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;
    ~Bstr() { ::SysFreeString(m_text); }

    BSTR Get() const noexcept { return m_text; }
    BSTR* Put() noexcept
    {
        ::SysFreeString(m_text);
        m_text = nullptr;
        return &m_text;
    }
    // Null (no string) and empty are told apart.
    bool IsNull() const noexcept { return m_text == nullptr; }
    std::wstring Text() const { return m_text ? std::wstring(m_text, ::SysStringLen(m_text)) : std::wstring(); }

private:
    BSTR m_text = nullptr;
};

} // namespace com

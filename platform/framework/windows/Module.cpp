/*
 * Resolves the module that supplies resources, an atomic override or else this code's own, and
 * loads strings from it.
 */
#include "platform/framework/windows/Module.h"

#include <atomic>

namespace fw {

namespace {

std::atomic<HINSTANCE> g_resourceModule{nullptr};

} // namespace

HINSTANCE CodeModule() noexcept
{
    // Looked up by an address inside this code; the reference count stays unchanged, so no
    // FreeLibrary is owed.
    HMODULE module = nullptr;
    ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                         reinterpret_cast<LPCWSTR>(&CodeModule), &module);
    return module;
}

HINSTANCE ResourceModule() noexcept
{
    HINSTANCE module = g_resourceModule.load();
    return module != nullptr ? module : CodeModule();
}

void SetResourceModule(HINSTANCE module) noexcept
{
    g_resourceModule = module;
}

std::wstring LoadResourceString(UINT id, HINSTANCE module)
{
    const wchar_t* text = nullptr;
    // Size 0 makes LoadStringW store a pointer to the resource itself, which need not be
    // null-terminated, so the length bounds the copy.
    const int length = ::LoadStringW(module != nullptr ? module : ResourceModule(), id,
                                     reinterpret_cast<LPWSTR>(&text), 0);
    return length > 0 && text != nullptr ? std::wstring(text, static_cast<size_t>(length)) : std::wstring();
}

} // namespace fw

/*
 * Builds a child's environment by merging this process's variables with the given ones, then
 * starts the child with that block and waits for it. The case-insensitive map does both the
 * replacing and the sorting.
 */
#include "core/processes/ProcessEnvironment.h"

#include "platform/win32/Process.h"

#include <algorithm>
#include <vector>

namespace {
struct NoCaseLess {
    bool operator()(const std::wstring& a, const std::wstring& b) const { return _wcsicmp(a.c_str(), b.c_str()) < 0; }
};
} // namespace

std::wstring BuildEnvironmentBlock(const std::map<std::wstring, std::wstring>& variables)
{
    std::map<std::wstring, std::wstring, NoCaseLess> merged;
    std::vector<std::wstring> hidden;   // "=C:"-style entries keep their place at the front
    if (wchar_t* current = GetEnvironmentStringsW()) {
        // Each entry ends in a zero and an empty entry ends the block.
        for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
            const std::wstring text(entry);
            // Searching from position 1 skips a leading equals sign, which marks a hidden entry
            // and not an empty name.
            const size_t equals = text.find(L'=', 1);
            if (text[0] == L'=')
                hidden.push_back(text);
            else if (equals != std::wstring::npos)
                merged[text.substr(0, equals)] = text.substr(equals + 1);
        }
        FreeEnvironmentStringsW(current);
    }
    for (const auto& [name, value] : variables) {
        // Assigning alone would keep the old key's spelling; after the erase, "PATH" replaces
        // "Path" in name as well as value.
        merged.erase(name);
        merged[name] = value;
    }
    std::wstring block;
    for (const std::wstring& entry : hidden)
        block += entry + L'\0';
    for (const auto& [name, value] : merged)
        block += name + L'=' + value + L'\0';
    // An empty block still needs two zeros; otherwise the last entry's own zero is the first of
    // them.
    if (block.empty())
        block += L'\0';
    block += L'\0';
    return block;
}

bool RunProcessWithEnvironment(const wchar_t* program, const std::map<std::wstring, std::wstring>& variables,
                               DWORD waitMs)
{
    std::wstring environment = BuildEnvironmentBlock(variables);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION info{};
    // The flag is required because the block is wide text; without it Windows would read it as
    // ANSI.
    if (!CreateProcessW(program, nullptr, nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT, environment.data(),
                        nullptr, &startup, &info))
        return false;
    CloseHandle(info.hThread);
    win32::Process process(info.hProcess);
    process.Wait(waitMs);
    return true;
}

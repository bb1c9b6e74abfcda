#pragma once
// The fixed table of settings rows: the only place that names their
// sections, keys and files. Row numbers are identifiers every subsystem passes.
#include <cstdint>

// Which file a row lives in, outside the U3 variant and in it:
// 0 host / computer-dependent, 1 device / device, 2 host / device,
// 3 device / computer-dependent.
enum SettingsFileKind : std::uint32_t {
    kSettingsHostOrDependent = 0,
    kSettingsIndependent = 1,
    kSettingsHostOrIndependent = 2,
    kSettingsIndependentOrDependent = 3,
};

struct SettingsRow {
    std::uint32_t row;
    std::uint32_t section;
    SettingsFileKind kind;
    const wchar_t* key;   // NULL for a number the system does not use
};

constexpr int kSettingsRowCount = 53;

// NULL for a number outside 0..52 or one that is not used.
const SettingsRow* FindSettingsRow(int row);
// NULL for an index that names no section.
const wchar_t* SettingsSectionName(std::uint32_t index);
bool IsDependentKind(SettingsFileKind kind, bool u3Mode);

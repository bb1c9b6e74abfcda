#include "core/settings/SettingsTable.h"

namespace {
const wchar_t* const kSections[] = {L"Eula", L"Settings", nullptr, L"Sync all", L"Sigilbox", L"LostAndFound",
                                    L"WinMail", L"Deskbolt"};

constexpr SettingsFileKind H = kSettingsHostOrDependent;
constexpr SettingsFileKind I = kSettingsIndependent;
constexpr SettingsFileKind E = kSettingsHostOrIndependent;

// The key names are stored as the files have always had them, even where a
// name belongs to the value of the row before it.
const SettingsRow kRows[kSettingsRowCount] = {
    {0, 0, E, L"acceptedInVersions"},
    {1, 0, I, nullptr},
    {2, 0, I, nullptr},
    {3, 0, I, nullptr},
    {4, 1, E, L"lang"},
    {5, 1, I, L"encryptionHint"},
    {6, 1, I, L"encryptionPassword"},
    {7, 1, I, L"encryptionFileExtension"},
    {8, 1, I, L"show minimization warning"},
    {9, 1, I, L"show olk compatibility warning"},
    {10, 1, I, L"show olk password warning"},
    {11, 1, I, L"encryption"},
    {12, 1, I, L"deviceUID"},
    {13, 0, I, nullptr},
    {14, 0, I, nullptr},
    {15, 3, I, L"SyncMsOlk"},
    {16, 3, I, L"SyncMyDocuments"},
    {17, 3, I, L"SyncFolders"},
    {18, 3, I, L"SyncAllPeriodically"},
    {19, 3, I, L"SyncAllEveryMinutes"},
    {20, 3, I, L"SyncAllEveryHours"},
    {21, 3, I, L"SyncAllEveryDays"},
    {22, 3, I, L"SyncAllEveryWeeks"},
    {23, 3, I, L"SyncAllEveryMonths"},
    {24, 3, I, L"SyncAllStartDateTime"},
    {25, 3, I, L"SyncOfflineTriggeringWarning"},
    {26, 3, I, L"SyncAllLastTrigger"},
    {27, 3, I, L"SigilboxCurrentState"},
    {28, 4, H, L"SigilboxUserOption"},
    {29, 4, I, L"LostAndFoundClassic"},
    {30, 5, I, L"WinMailRestoreState"},
    {31, 6, H, L"DeskboltCurrentState"},
    {32, 7, H, L"DeskboltDuration"},
    {33, 7, H, L"DeskboltVid"},
    {34, 7, H, L"DeskboltPid"},
    {35, 7, H, L"DeskboltSn"},
    {36, 7, H, L"DeskboltHint"},
    {37, 7, H, L"DeskboltFontHeight"},
    {38, 7, H, L"DeskboltFontWidth"},
    {39, 7, H, L"DeskboltFontEscapement"},
    {40, 7, H, L"DeskboltFontOrientation"},
    {41, 7, H, L"DeskboltFontWeight"},
    {42, 7, H, L"DeskboltFontItalic"},
    {43, 7, H, L"DeskboltFontUnderline"},
    {44, 7, H, L"DeskboltFontStrikeout"},
    {45, 7, H, L"DeskboltFontCharSet"},
    {46, 7, H, L"DeskboltFontOutPrecision"},
    {47, 7, H, L"DeskboltFontClipPrecision"},
    {48, 7, H, L"DeskboltFontQuality"},
    {49, 7, H, L"DeskboltFontPitchAndFamily"},
    {50, 7, H, L"DeskboltFontFaceName"},
    {51, 7, H, L"DeskboltFontFace"},
    // What each data area holds while row 12 is on: one character per area
    // (My Documents, My Folders, Zu Varuz Izudiraz, Outlook Express, Windows
    // Mail, Office Outlook): "1" encrypted, "0" plain, "2" some files
    // encrypted. Empty when every area is as row 12 says.
    {52, 1, I, L"encryptionAreas"},
};
} // namespace

const SettingsRow* FindSettingsRow(int row)
{
    if (row < 0 || row >= kSettingsRowCount || !kRows[row].key)
        return nullptr;
    return &kRows[row];
}

const wchar_t* SettingsSectionName(std::uint32_t index)
{
    return index < sizeof(kSections) / sizeof(kSections[0]) ? kSections[index] : nullptr;
}

bool IsDependentKind(SettingsFileKind kind, bool u3Mode)
{
    switch (kind) {
    case kSettingsHostOrDependent:
        return true;
    case kSettingsHostOrIndependent:
        return !u3Mode;
    case kSettingsIndependentOrDependent:
        return u3Mode;
    default:
        return false;
    }
}

// Drives the login store for the outside checks. Output is UTF-8.
//   sigilbox-tool protect INI DBPATH PASSWORD   write DBPath and Secret
//   sigilbox-tool save INI URL TITLE REPLACE-ID TYPE:NAME=VALUE...
//   sigilbox-tool fill INI URL REPLACE-ID COUNT  COUNT password fields f<i> = v<i>
//   sigilbox-tool find INI URL                  prints "<count> <id>"
//   sigilbox-tool value INI SITE-ID TYPE NAME   prints the value or "(none)"
//   sigilbox-tool list INI                      prints "id|domain|url|account" lines
//   sigilbox-tool remove INI SITE-ID
// Exit code 0 done, 1 database error, 2 bad arguments.
#include "sigilbox/LoginStore.h"
#include "sigilbox/StoreText.h"
#include "sigilbox/VaultCipher.h"

#include <windows.h>

#include <cstdio>
#include <string>

using namespace sigilbox;

namespace {

// The text goes out as raw UTF-8 bytes with its length, so no wide-character conversion of the C
// runtime touches it.
void Print(const std::wstring& text)
{
    const std::string utf8 = ToUtf8(text) + "\n";
    std::fwrite(utf8.data(), 1, utf8.size(), stdout);
}

// Needs argc of at least 3, which wmain checks, because argv[1] and argv[2] are read at once. A
// known command with the wrong number of arguments matches no branch and ends in the final return
// 2. Database exceptions pass through to wmain.
int Run(int argc, wchar_t** argv)
{
    const std::wstring command = argv[1];
    const std::wstring ini = argv[2];
    // Handled before the settings are read, since this command is the one that writes them.
    if (command == L"protect" && argc == 5) {
        const std::wstring password = argv[4];
        // The length is in bytes without the terminator: three characters of two bytes each give
        // 6.
        const std::wstring secret =
            ProtectSecret(reinterpret_cast<const std::uint8_t*>(password.data()), password.size() * sizeof(wchar_t));
        if (secret.empty()) {
            std::fprintf(stderr, "the password could not be sealed (error %lu)\n", ::GetLastError());
            return 1;
        }
        // DBPath is written first, and Secret only if that succeeded. INI should be a full path,
        // because Windows looks for a bare file name in its own directory.
        if (!::WritePrivateProfileStringW(L"Settings", L"DBPath", argv[3], ini.c_str()) ||
            !::WritePrivateProfileStringW(L"Settings", L"Secret", secret.c_str(), ini.c_str())) {
            std::fprintf(stderr, "the settings file could not be written (error %lu)\n", ::GetLastError());
            return 1;
        }
        return 0;
    }
    const StoreSettings settings = ReadStoreSettingsFile(ini);
    if (command == L"save" && argc >= 6) {
        std::vector<FormFieldRecord> fields;
        for (int i = 6; i < argc; ++i) {
            const std::wstring field = argv[i];
            const size_t colon = field.find(L':');
            // The search for '=' starts at the colon, so the value may contain more of them:
            // "password:pw=a=b" has its colon at 8 and '=' at 11, giving type "password", name
            // "pw" and value "a=b". "a=b:c" is rejected, as no '=' follows the colon.
            const size_t equals = field.find(L'=', colon == std::wstring::npos ? 0 : colon);
            // A malformed field ends the command before anything is saved.
            if (colon == std::wstring::npos || equals == std::wstring::npos)
                return 2;
            fields.push_back({L"", field.substr(colon + 1, equals - colon - 1), L"", field.substr(0, colon),
                              field.substr(equals + 1)});
        }
        // _wtoi turns text that is no number into 0, which is then the replace id.
        Print(std::to_wstring(save_login(settings, argv[3], argv[4], fields, _wtoi(argv[5]))));
        return 0;
    }
    if (command == L"fill" && argc == 6) {
        std::vector<FormFieldRecord> fields;
        // COUNT 2 yields f0=v0 and f1=v1. With zero or a negative count the save still runs, with
        // no fields.
        for (int i = 0; i < _wtoi(argv[5]); ++i)
            fields.push_back({L"", L"f" + std::to_wstring(i), L"", L"password", L"v" + std::to_wstring(i)});
        Print(std::to_wstring(save_login(settings, argv[3], L"", fields, _wtoi(argv[4]))));
        return 0;
    }
    if (command == L"find" && argc == 4) {
        Print(std::to_wstring(count_site_matches(settings, argv[3])) + L" " +
              std::to_wstring(find_site_id(settings, argv[3])));
        return 0;
    }
    if (command == L"value" && argc == 6) {
        std::wstring value;
        // Only name and type are given; the form name and the element id stay empty.
        const FormFieldRecord field{L"", argv[5], L"", argv[4], L""};
        // A value that is found but empty prints a blank line, which keeps it apart from "(none)".
        Print(get_field_value(settings, _wtoi(argv[3]), field, value) ? value : L"(none)");
        return 0;
    }
    if (command == L"list" && argc == 3) {
        SiteList list;
        list.load_all(settings);
        // Checked before the first line is printed, so a failed load leaves standard output empty.
        if (list.failed())
            return 1;
        for (const SiteListEntry& entry : list.entries())
            Print(std::to_wstring(entry.id) + L"|" + entry.domain + L"|" + entry.url + L"|" + entry.account);
        return 0;
    }
    if (command == L"remove" && argc == 4) {
        remove_site(settings, _wtoi(argv[3]));
        return 0;
    }
    return 2;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return 2;
    // Turns a database exception from any command into exit code 1, with the message on the error
    // stream.
    try {
        return Run(argc, argv);
    } catch (const CppSQLite3Exception& e) {
        std::fprintf(stderr, "database error %d: %s\n", e.errorCode(), e.errorMessage());
        return 1;
    }
}

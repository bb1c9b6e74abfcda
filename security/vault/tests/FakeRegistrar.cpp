// Stands in for sigilboxreg.exe in the vault checks: appends its command
// line to sigilboxreg.log beside it and answers what answer.txt beside it
// holds ("0", "1") as "result" of section "sigilboxreg" in sigilboxreg.ini;
// with no answer.txt it writes nothing, like a registrar that hangs.
#include <windows.h>

#include <cstdio>
#include <string>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR commandLine, int)
{
    wchar_t exe[MAX_PATH] = {};
    std::wstring folder(exe, ::GetModuleFileNameW(nullptr, exe, MAX_PATH));
    folder.resize(folder.find_last_of(L"\\/") + 1);
    if (FILE* log = _wfopen((folder + L"sigilboxreg.log").c_str(), L"ab")) {
        std::fprintf(log, "%ls\n", commandLine);
        std::fclose(log);
    }
    char answer[8] = {};
    if (FILE* in = _wfopen((folder + L"answer.txt").c_str(), L"rb")) {
        const size_t read = std::fread(answer, 1, 1, in);
        std::fclose(in);
        if (read == 1) {
            const wchar_t value[2] = {static_cast<wchar_t>(answer[0]), 0};
            ::WritePrivateProfileStringW(L"sigilboxreg", L"result", value, (folder + L"sigilboxreg.ini").c_str());
        }
    }
    return 0;
}

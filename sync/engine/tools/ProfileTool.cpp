// zsync-profile-tool: the profile modes of zsync-tool (see SyncTool.cpp and
// ProfileModes.cpp for the usage), in a program of their own because they
// open the windows of the sync pages.
#include "sync/engine/tools/ProfileModes.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc >= 2 && std::wcscmp(argv[1], L"--profile") == 0)
        return ProfileMode(argc, argv);
    if (argc >= 2 && std::wcscmp(argv[1], L"--profiles") == 0)
        return ProfilesMode(argc, argv);
    std::fwprintf(stderr, L"usage: zsync-profile-tool --profile INI ... | --profiles FOLDER ...\n");
    return 2;
}

// Drives the registry snapshots and descriptors for the outside checks:
//   zregsnap-tool export <HKCU sub-key> <file>
//   zregsnap-tool import <file> <HKCU sub-key>
//   zregsnap-tool descriptor <folder> <section> <key> <value>
// Exit code 0 when the call answered true, 1 otherwise.
#include "core/files/FileUtils.h"
#include "mailbackup/descriptor/BackupDescriptor.h"
#include "mailbackup/registry/RegistryUtils.h"

#include <cstdio>
#include <string>

int wmain(int argc, wchar_t** argv)
{
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"export" && argc == 4)
        return RegExportToFile(HKEY_CURRENT_USER, argv[2], argv[3]) ? 0 : 1;
    if (command == L"import" && argc == 4)
        return RegImportFromFile(HKEY_CURRENT_USER, argv[3], argv[2]) ? 0 : 1;
    if (command == L"descriptor" && argc == 6)
        return WriteIniString(argv[3], argv[4], argv[5], DescriptorPath(argv[2]).c_str()) ? 0 : 1;
    std::fwprintf(stderr, L"usage: zregsnap-tool export|import|descriptor ...\n");
    return 1;
}

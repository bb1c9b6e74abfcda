/*
 * Fetches the adapter's drive letters as a plain string and has the shell refresh the root folder
 * of up to ten of them.
 */
#include "device/facade/IUSBAdapter.h"

#include <shlobj.h>

std::wstring CurrentDriveLetters(IUSBAdapter& adapter, uint32_t max)
{
    std::wstring letters(max, L'\0');
    const int count = adapter.GetDriveLetters(letters.data(), max);
    // A negative count leaves an empty string; one above max is cut, so resize never pads the
    // buffer.
    letters.resize(count > 0 ? std::min<uint32_t>(static_cast<uint32_t>(count), max) : 0);
    const size_t end = letters.find(L'\0');
    if (end != std::wstring::npos)
        letters.resize(end);
    return letters;
}

void RefreshDeviceShellViews(IUSBAdapter& adapter)
{
    if (!adapter.HasDevice())
        return;
    for (wchar_t letter : CurrentDriveLetters(adapter, 10)) {
        const wchar_t root[] = {letter, L':', L'\\', 0};
        SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW | SHCNF_FLUSH, root, nullptr);
    }
}

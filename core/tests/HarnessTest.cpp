// Checks that the test prefix looks like a PC with the demo device plugged in
// (the start-up checks run the main program itself).
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

bool IsFolder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

TEST(Harness, DemoDeviceIsRemovableDriveWithLayout)
{
    EXPECT_EQ(GetDriveTypeW(L"E:\\"), static_cast<UINT>(DRIVE_REMOVABLE));
    EXPECT_TRUE(IsFolder(L"E:\\Personal Data"));
    EXPECT_TRUE(IsFolder(L"E:\\ZentavoSettings"));
    EXPECT_EQ(GetDriveTypeW(L"C:\\"), static_cast<UINT>(DRIVE_FIXED));
}

#include "app/PayloadDeployer.h"
#include "app/tests/AppTestSupport.h"
#include "resources/app/AppRes.h"
#include "security/lock/DeskboltLibrary.h"

#include <gtest/gtest.h>

namespace {

std::string BuiltPayload()
{
    return ReadBytes(BuildDir() + L"\\resources\\app\\payload.zip");
}

} // namespace

TEST(Payload, WrittenWithOneBackslashAndUnpacked)
{
    const std::string payload = BuiltPayload();
    ASSERT_GT(payload.size(), 100u);
    ScratchFolder host;
    // Older copies of the members are replaced.
    ASSERT_TRUE(WriteBytes(host / L"ZentavoENG.htm", "old"));
    EXPECT_TRUE(PayloadDeployer().Deploy(host.Path() + L"\\\\"));
    EXPECT_EQ(ReadBytes(host / L"dependencies.zip"), payload);
    EXPECT_EQ(ReadBytes(host / L"LangENG.dll"), ReadBytes(BinFolder() + L"\\LangENG.dll"));
    EXPECT_EQ(ReadBytes(host / L"ZentavoENG.htm"), ReadBytes(SourceDir() + L"\\resources\\app\\ZentavoENG.htm"));
    // The lock finds its library and its default pictures where it was unpacked.
    EXPECT_TRUE(DeskboltLibrary().Load(host.Path().c_str()));
    EXPECT_TRUE(FileExists(host / L"Desk-bolt pictures\\01.jpg"));
    EXPECT_TRUE(FileExists(host / L"Desk-bolt pictures\\10.jpg"));
}

TEST(Payload, MissingResourceWritesNothing)
{
    ScratchFolder host;
    EXPECT_FALSE(PayloadDeployer().WriteResource(4711, host / L"x.zip"));
    EXPECT_FALSE(FileExists(host / L"x.zip"));
}

TEST(Payload, FailedWriteUnpacksNothing)
{
    ScratchFolder host;
    // The archive's place is taken by a folder: the file cannot be made.
    ASSERT_TRUE(::CreateDirectoryW((host / L"dependencies.zip").c_str(), nullptr));
    EXPECT_FALSE(PayloadDeployer().WriteResource(IDF_PAYLOAD, host / L"dependencies.zip"));
    EXPECT_FALSE(PayloadDeployer().Deploy(host.Path()));
    EXPECT_FALSE(FileExists(host / L"LangENG.dll"));
    EXPECT_FALSE(FileExists(host / L"ZentavoENG.htm"));
}

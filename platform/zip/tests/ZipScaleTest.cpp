#include "platform/zip/ZipArchive.h"
#include "platform/zip/tests/ZipTestSupport.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

using namespace zip;
using namespace ziptest;

namespace {

// Processor time of this process: unlike wall time it does not grow with
// what else the machine is doing, and a cost that grows faster than the
// number of files shows in it all the same.
double ProcessSeconds()
{
    FILETIME created, exited, kernel, user;
    GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user);
    auto ticks = [](const FILETIME& t) { return (static_cast<ULONGLONG>(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
    return static_cast<double>(ticks(kernel) + ticks(user)) / 1e7;
}

double SecondsToAdd(const TempFolder& temp, const std::wstring& source, int count)
{
    std::wstring path = temp / (L"scale" + std::to_wstring(count) + L".zip");
    double start = ProcessSeconds();
    ZipArchive archive;
    archive.Open(path, OpenMode::Create);
    archive.SetAutoFlush(true);
    {
        ZipBatch batch(archive);
        for (int i = 0; i < count; ++i)
            archive.AddNewFile(source, L"folder" + std::to_wstring(i % 37) + L"\\file" + std::to_wstring(i) + L".txt");
        batch.Commit();
    }
    archive.Close();
    double seconds = ProcessSeconds() - start;
    archive.Open(path, OpenMode::ReadOnly);
    EXPECT_EQ(archive.GetCount(), static_cast<std::size_t>(count));
    return seconds;
}

TEST(ZipScale, AddingTwiceTheFilesCostsAboutTwiceTheTime)
{
    TempFolder temp;
    std::wstring source = temp / L"small.txt";
    WriteBytes(source, SampleText(300, 31));
    SecondsToAdd(temp, source, 500);   // warm-up
    // best of two, so a burst of load on the machine does not decide
    double half = std::min(SecondsToAdd(temp, source, 5000), SecondsToAdd(temp, source, 5000));
    double full = std::min(SecondsToAdd(temp, source, 10000), SecondsToAdd(temp, source, 10000));
    RecordProperty("seconds_5000", std::to_string(half));
    RecordProperty("seconds_10000", std::to_string(full));
    EXPECT_LT(full, 3.0 * half) << half << " s for 5000, " << full << " s for 10000";
}

} // namespace

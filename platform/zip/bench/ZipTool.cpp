// zzip-tool: drives the zip kit from the command line for the benchmark and
// the outside-tool checks.
//   zzip-tool create <zip> <folder> [-l level] [-P password] [-b KiB] [-t threads]
//   zzip-tool extract <zip> <dest> [-P password] [-b KiB] [-t threads]
//                                   (from an archive whose directory is lost:
//                                   "listing incomplete", exit code 103)
//   zzip-tool test <zip> [-P password]
//   zzip-tool rename <zip> <old> <new> | remove <zip> <name>... | compact <zip>
//   zzip-tool add <zip> <file> <name> [-l level] [-b KiB] [-k N]
//   zzip-tool list <zip>            (read-only: names, then "listing complete" or "listing incomplete")
//   zzip-tool repair <zip>          (opens for writing: "repaired N entries" or "intact N entries")
//   zzip-tool acp
// -t sets the threads of create and extract (1: one entry after another;
// default one a core). add -k N ends the process hard (no close, no flush) at the Nth progress
// call of the add, or with -k 0 once the add returned and before the
// directory is written; an add without -k prints how many calls it made.
// Prints one "failed <name>: <reason>" line per failed entry; the exit code
// is the number of failures (at most 100), 101 when the archive cannot be
// opened, 102 for bad usage, 103 when extract found the listing incomplete
// (what it extracted may not be all the archive held).
#include "platform/zip/ZipArchive.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Options {
    int level = -1;
    std::wstring password;
    bool hasPassword = false;
    std::size_t buffer = zip::DefaultBufferSize;
    int killAt = -1;
    unsigned threads = 0;
    std::vector<std::wstring> args;
};

double Seconds(LARGE_INTEGER start)
{
    LARGE_INTEGER now{}, frequency{};
    ::QueryPerformanceCounter(&now);
    ::QueryPerformanceFrequency(&frequency);
    return double(now.QuadPart - start.QuadPart) / double(frequency.QuadPart);
}

std::string Narrow(const std::wstring& text)
{
    int n = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(n > 0 ? n - 1 : 0), '\0');
    if (n > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, out.data(), n, nullptr, nullptr);
    return out;
}

// The order of a folder's entries: its files, then each subfolder's entry
// followed by what it holds.
void ListTree(const std::wstring& root, const std::wstring& relative, std::vector<zip::ZipSource>& sources)
{
    std::wstring folder = relative.empty() ? root : root + L"\\" + relative;
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW((folder + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> folders;
    do {
        std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        std::wstring entry = relative.empty() ? name : relative + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            folders.push_back(entry);
        else
            sources.push_back({folder + L"\\" + name, entry});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    for (const std::wstring& entry : folders) {
        sources.push_back({root + L"\\" + entry, entry});
        ListTree(root, entry, sources);
    }
}

void PrintFailures(const zip::ZipArchive& archive, const std::vector<zip::ZipEntryFailure>& failures,
                   const std::vector<zip::ZipSource>* sources)
{
    for (const zip::ZipEntryFailure& f : failures) {
        const std::wstring& name = sources ? (*sources)[f.index].name : archive.GetEntry(f.index).name;
        std::printf("failed %s: %s\n", Narrow(name).c_str(), f.error.what());
    }
}

int Create(const Options& o)
{
    LARGE_INTEGER start{};
    ::QueryPerformanceCounter(&start);
    zip::ZipArchive archive;
    archive.Open(o.args[1], zip::OpenMode::Create);
    if (o.hasPassword)
        archive.SetPassword(o.password.c_str());
    std::vector<zip::ZipSource> sources;
    ListTree(o.args[2], L"", sources);
    const auto failures = archive.AddNewFiles(sources, o.level, o.threads, o.buffer);
    PrintFailures(archive, failures, &sources);
    archive.Close();
    std::printf("created %zu entries in %.3f s\n", sources.size() - failures.size(), Seconds(start));
    return failures.size() > 100 ? 100 : static_cast<int>(failures.size());
}

int EachEntry(const Options& o, bool extract)
{
    LARGE_INTEGER start{};
    ::QueryPerformanceCounter(&start);
    zip::ZipArchive archive;
    try {
        archive.Open(o.args[1], zip::OpenMode::ReadOnly);
    } catch (const zip::ZipException& e) {
        std::printf("cannot open: %s\n", e.what());
        return 101;
    }
    if (o.hasPassword)
        archive.SetPassword(o.password.c_str());
    int failures = 0;
    if (extract) {
        std::vector<std::size_t> all(archive.GetCount());
        for (std::size_t i = 0; i < all.size(); ++i)
            all[i] = i;
        const auto failed = archive.ExtractFiles(all, o.args[2], o.threads, o.buffer);
        PrintFailures(archive, failed, nullptr);
        failures = static_cast<int>(failed.size());
    }
    for (std::size_t i = 0; i < archive.GetCount() && !extract; ++i) {
        try {
            archive.TestFile(i, o.buffer);
        } catch (const zip::ZipException& e) {
            std::printf("failed %s: %s\n", Narrow(archive.GetEntry(i).name).c_str(), e.what());
            ++failures;
        }
    }
    std::printf("%s %zu entries in %.3f s\n", extract ? "extracted" : "tested", archive.GetCount(), Seconds(start));
    if (extract && archive.IsListingIncomplete()) {
        std::printf("listing incomplete\n");
        return 103;
    }
    return failures > 100 ? 100 : failures;
}

// Ends the process at the Nth call, as a crash or a pulled device would.
class Killer : public zip::ZipActionCallback {
public:
    explicit Killer(int at) : m_at(at) {}
    bool Callback(std::uint64_t) override
    {
        if (++calls == m_at)
            ::TerminateProcess(::GetCurrentProcess(), 9);
        return true;
    }
    int calls = 0;

private:
    int m_at;
};

int Add(const Options& o)
{
    zip::ZipArchive archive;
    archive.Open(o.args[1], zip::OpenMode::Existing);
    archive.SetAutoFlush(true);
    Killer killer(o.killAt);
    archive.SetCallback(&killer, zip::CallbackAdd | zip::CallbackSave);
    {
        zip::ZipBatch batch(archive);
        archive.AddNewFile(o.args[2], o.args[3], o.level, o.buffer);
        if (o.killAt == 0)
            ::TerminateProcess(::GetCurrentProcess(), 9);
        batch.Commit();
    }
    archive.Close();
    std::printf("added with %d progress calls\n", killer.calls);
    return 0;
}

int List(const Options& o)
{
    zip::ZipArchive archive;
    archive.Open(o.args[1], zip::OpenMode::ReadOnly);
    for (std::size_t i = 0; i < archive.GetCount(); ++i)
        std::printf("%s\n", Narrow(archive.GetEntry(i).name).c_str());
    std::printf("listing %s\n", archive.IsListingIncomplete() ? "incomplete" : "complete");
    return 0;
}

int Repair(const Options& o)
{
    zip::ZipArchive archive;
    archive.Open(o.args[1], zip::OpenMode::Existing);
    const bool repaired = archive.GetRecovery() == zip::ZipRecovery::Repaired;
    std::printf("%s %zu entries\n", repaired ? "repaired" : "intact", archive.GetCount());
    archive.Close();
    return 0;
}

int Edit(const Options& o)
{
    zip::ZipArchive archive;
    archive.Open(o.args[1], zip::OpenMode::Existing);
    const std::wstring& command = o.args[0];
    if (command == L"rename" && o.args.size() == 4) {
        archive.RenameFile(static_cast<std::size_t>(archive.FindFile(o.args[2])), o.args[3]);
    } else if (command == L"remove") {
        std::vector<std::size_t> indices;
        for (std::size_t i = 2; i < o.args.size(); ++i)
            indices.push_back(static_cast<std::size_t>(archive.FindFile(o.args[i])));
        archive.RemoveFiles(indices);
    } else if (command == L"compact") {
        archive.Compact();
    } else {
        return 102;
    }
    archive.Close();
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::wstring arg = argv[i];
        if (arg == L"-l" && i + 1 < argc) {
            o.level = _wtoi(argv[++i]);
        } else if (arg == L"-P" && i + 1 < argc) {
            o.password = argv[++i];
            o.hasPassword = true;
        } else if (arg == L"-k" && i + 1 < argc) {
            o.killAt = _wtoi(argv[++i]);
        } else if (arg == L"-t" && i + 1 < argc) {
            o.threads = static_cast<unsigned>(_wtoi(argv[++i]));
        } else if (arg == L"-b" && i + 1 < argc) {
            o.buffer = static_cast<std::size_t>(_wtoi(argv[++i])) * 1024;
        } else {
            o.args.push_back(arg);
        }
    }
    if (o.args.size() == 1 && o.args[0] == L"acp") {
        std::printf("%u\n", ::GetACP());
        return 0;
    }
    if (o.args.size() < 2)
        return 102;
    try {
        const std::wstring& command = o.args[0];
        if (command == L"create" && o.args.size() == 3)
            return Create(o);
        if (command == L"extract" && o.args.size() == 3)
            return EachEntry(o, true);
        if (command == L"test" && o.args.size() == 2)
            return EachEntry(o, false);
        if (command == L"add" && o.args.size() == 4)
            return Add(o);
        if (command == L"list" && o.args.size() == 2)
            return List(o);
        if (command == L"repair" && o.args.size() == 2)
            return Repair(o);
        return Edit(o);
    } catch (const zip::ZipException& e) {
        std::printf("error: %s\n", e.what());
        return 101;
    }
}

#include "browser/tests/BrowserTestSupport.h"

#include "core/FileUtils.h"

#include <windows.h>

namespace browsertest {

std::wstring MakeScratch(const wchar_t* tag)
{
    wchar_t temp[MAX_PATH];
    ::GetTempPathW(MAX_PATH, temp);
    static int serial = 0;
    const std::wstring path = std::wstring(temp) + L"zentavo-fav-" + tag + L"-" +
                              std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(++serial);
    DeleteDirectoryTree(path.c_str(), nullptr, false);
    CreateDirectoryTree(path.c_str(), false);
    return path;
}

void WriteBytes(const std::wstring& path, const std::string& bytes)
{
    const size_t slash = path.find_last_of(L'\\');
    CreateDirectoryTree(path.substr(0, slash).c_str(), false);
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    if (!bytes.empty())
        ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
}

std::string ReadBytes(const std::wstring& path)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "<missing>";
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got)
        bytes.append(buffer, got);
    ::CloseHandle(file);
    return bytes;
}

bool Exists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::unique_ptr<Bookmark> File(const std::wstring& title, const std::wstring& url, std::int64_t lastModified)
{
    auto file = std::make_unique<BookmarkFile>();
    file->SetTitle(title);
    file->SetUrl(url);
    file->SetLastModified(lastModified);
    return file;
}

std::unique_ptr<Bookmark> Separator()
{
    return std::make_unique<BookmarkHR>();
}

std::unique_ptr<BookmarkFolder> Folder(const std::wstring& title, std::vector<std::unique_ptr<Bookmark>> children)
{
    auto folder = std::make_unique<BookmarkFolder>();
    folder->SetTitle(title);
    for (auto& child : children)
        folder->AddChild(std::move(child));
    return folder;
}

std::unique_ptr<BookmarkFolder> Folder(const std::wstring& title, std::initializer_list<Bookmark*> children)
{
    std::vector<std::unique_ptr<Bookmark>> owned;
    for (Bookmark* child : children)
        owned.emplace_back(child);
    return Folder(title, std::move(owned));
}

std::string Narrow(const std::wstring& text)
{
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(count > 0 ? count - 1 : 0, '\0');
    if (count > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

namespace {

void DescribeInto(const Bookmark& node, int depth, std::string& out)
{
    out += std::string(2 * depth, ' ');
    if (node.IsSeparator()) {
        out += "-\n";
        return;
    }
    if (node.IsFile()) {
        out += "B " + Narrow(node.GetTitle()) + " " + Narrow(node.GetUrl()) + " " +
               std::to_string(node.GetLastModified()) + "\n";
        return;
    }
    out += "F " + Narrow(node.GetTitle()) + "\n";
    if (const auto* folder = dynamic_cast<const BookmarkFolder*>(&node))
        for (std::size_t i = 0; i < folder->ChildCount(); ++i)
            DescribeInto(folder->Child(i), depth + 1, out);
}

} // namespace

std::string Describe(const Bookmark& node)
{
    std::string out;
    DescribeInto(node, 0, out);
    return out;
}

BookmarkFolder* MemoryAdapter::LoadFrom(const std::wstring&)
{
    ++loads;
    m_tree.reset(static_cast<BookmarkFolder*>(browser->Clone().release()));
    return m_tree.get();
}

void MemoryAdapter::Write()
{
    ++writes;
    browser.reset(static_cast<BookmarkFolder*>(m_tree->Clone().release()));
}

void MemoryAdapter::Clear()
{
    ++clears;
    browser = std::make_unique<BookmarkFolder>();
}

} // namespace browsertest

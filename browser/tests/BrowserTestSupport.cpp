/*
 * Gives the browser tests short builders for bookmark trees, a text form for comparing them and an
 * adapter whose browser is a tree in memory. Loading clones that tree into the adapter, and
 * writing clones the adapter's current tree back, so a merge shows in the browser only after a
 * Write.
 */
#include "browser/tests/BrowserTestSupport.h"

#include "core/files/FileUtils.h"
#include "core/tests/ScratchFiles.h"

#include <windows.h>

namespace browsertest {

std::wstring MakeScratch(const wchar_t* tag)
{
    return scratch::MakeFolder((std::wstring(L"fav-") + tag).c_str());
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

// Takes ownership of the raw pointers, which callers release for it. Elements of an initializer
// list are const, so unique pointers could not be moved out of one.
std::unique_ptr<BookmarkFolder> Folder(const std::wstring& title, std::initializer_list<Bookmark*> children)
{
    std::vector<std::unique_ptr<Bookmark>> owned;
    for (Bookmark* child : children)
        owned.emplace_back(child);
    return Folder(title, std::move(owned));
}

std::string Narrow(const std::wstring& text)
{
    // The count includes the terminating zero: three ASCII letters give 4 and a string of 3. Empty
    // text gives 1 and a failure 0, and both return an empty string.
    const int count = ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(count > 0 ? count - 1 : 0, '\0');
    if (count > 1)
        ::WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, bytes.data(), count, nullptr, nullptr);
    return bytes;
}

namespace {

// Indents by two spaces a level. An empty address leaves two spaces in a row, as in "B a  0".
// Marks and icons do not appear, so tests check them separately.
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
    // A clone, so that merging into the loaded tree leaves the browser's own tree untouched.
    m_tree.reset(static_cast<BookmarkFolder*>(browser->Clone().release()));
    return m_tree.get();
}

void MemoryAdapter::Write()
{
    ++writes;
    // During a save step the adapter holds the tree lent by SyncBookmark, so that is the one the
    // browser receives.
    browser.reset(static_cast<BookmarkFolder*>(m_tree->Clone().release()));
}

void MemoryAdapter::Clear()
{
    ++clears;
    // Replaces the browser's tree only. The adapter's tree survives for the Write that follows
    // under rule 4.
    browser = std::make_unique<BookmarkFolder>();
}

} // namespace browsertest

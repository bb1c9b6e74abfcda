#pragma once
// Scratch folders, files, small trees and a text form of trees for the
// favourites tests.
#include "browser/adapter/InternetAdapter.h"
#include "browser/model/Bookmark.h"
#include "core/tests/ScratchFiles.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace browsertest {

std::wstring MakeScratch(const wchar_t* tag);
using scratch::Exists;
using scratch::ReadBytes;
using scratch::WriteBytes;

std::unique_ptr<Bookmark> File(const std::wstring& title, const std::wstring& url = L"",
                               std::int64_t lastModified = 0);
std::unique_ptr<Bookmark> Separator();
std::unique_ptr<BookmarkFolder> Folder(const std::wstring& title, std::vector<std::unique_ptr<Bookmark>> children);
std::unique_ptr<BookmarkFolder> Folder(const std::wstring& title, std::initializer_list<Bookmark*> children);

// One line per node, indented by depth: "F title", "B title url lastModified", "-".
std::string Describe(const Bookmark& node);

std::string Narrow(const std::wstring& text);

// A browser kept in memory: Load hands out a copy of `browser`, Write keeps
// a copy of the tree as the new `browser`, Clear empties it; each call is
// counted.
class MemoryAdapter : public InternetAdapter {
public:
    BookmarkFolder* LoadFrom(const std::wstring&) override;
    BookmarkFolder* Load() override { return LoadFrom(L""); }
    std::unique_ptr<win32::Thread> WriteTo(const std::wstring&) override { return nullptr; }
    void Write() override;
    void Clear() override;

    std::unique_ptr<BookmarkFolder> browser = std::make_unique<BookmarkFolder>();
    int loads = 0, writes = 0, clears = 0;
};

} // namespace browsertest

#pragma once
// Known trees for the tests and the outside checks: "mixed" (every field,
// non-ASCII text, titles of 254 and 255 characters, a time past 2^31, nested
// folders and separators), "many" (40,000 bookmarks, then two separators)
// and anything else an empty root.
#include "browser/model/Bookmark.h"

#include <memory>
#include <string>

std::unique_ptr<BookmarkFolder> SampleTree(const std::wstring& kind);

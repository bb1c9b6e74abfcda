/*
 * Keeps one process-wide callback that can be swapped atomically and asked for a path's security.
 */
#include "storage/FileSecurity.h"

#include <atomic>

namespace {

std::atomic<FileSecuritySource> g_source{nullptr};

} // namespace

void SetFileSecuritySource(FileSecuritySource source)
{
    g_source.store(source);
}

SECURITY_ATTRIBUTES* FileSecurityFor(const wchar_t* path)
{
    // One load serves both test and call, so a concurrent reset to null cannot slip between.
    const FileSecuritySource source = g_source.load();
    return source ? source(path) : nullptr;
}

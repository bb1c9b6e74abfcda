// Moving data in and out: adding files and trees, extracting entries.
#include "storage/zip/ZipWrapper.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/progress/IProgress.h"

#include <algorithm>
#include <cwctype>
#include <vector>

namespace {

constexpr UINT kCompressingText = 350;     // "Compressing %s"
constexpr UINT kDecompressingText = 351;   // "Decompressing %s"

// AddFolder and ExtractAll hand the kit this many entries (or bytes) at a
// time: enough to keep its threads busy, few enough for a progress that
// moves.
constexpr std::size_t kRunEntries = 256;
constexpr std::uint64_t kRunBytes = std::uint64_t{64} << 20;

// The language text with its "%s" replaced by the argument (replaced, not
// formatted: a translated text never decides how arguments are read).
std::wstring TextWith(UINT stringId, const std::wstring& argument)
{
    std::wstring text = CMultilangSupport::Instance().GetString(stringId);
    const std::size_t at = text.find(L"%s");
    if (at == std::wstring::npos)
        return text.empty() ? argument : text;
    return text.replace(at, 2, argument);
}

bool IsFolderPath(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool BeginsWithFolder(const std::wstring& path, std::wstring folder)
{
    while (!folder.empty() && folder.back() == L'\\')
        folder.pop_back();
    return path.size() > folder.size() && path[folder.size()] == L'\\' &&
           ::_wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0;
}

} // namespace

int ZipWrapper::GetStoreLevel(const std::wstring& path)
{
    static const std::wstring kStored =
        L" wmv wmp wm asf wma avi mpg mpeg mpe m1v m2v mpv2 mp2v dat mpa mp2 m1a m2a vob ac3 dts mp3 mp4 aac rm ram "
        L"rpm mov jpeg jpg gif pic png tiff tif qt amr divx zip rar arj ace tar lha ";
    const std::size_t dot = path.find_last_of(L'.');
    if (dot == std::wstring::npos || dot + 1 == path.size())
        return -1;
    std::wstring extension = path.substr(dot + 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return kStored.find(L' ' + extension + L' ') != std::wstring::npos ? 0 : -1;
}

bool ZipWrapper::AddFile(const std::wstring& source, const std::wstring& name, bool failIfExists)
{
    std::wstring target = name;
    if (IsFolderPath(source)) {
        while (!target.empty() && target.back() == L'\\')
            target.pop_back();
        target += L'\\';
    }
    const std::int64_t existing = FindEntry(target);
    if (existing != zip::EntryNotFound) {
        if (failIfExists) {
            ::SetLastError(ERROR_ALREADY_EXISTS);
            return false;
        }
        if (IsEntryFolder(static_cast<std::size_t>(existing)))
            return true;
        // A file entry is replaced by the kit once the new data is complete.
    }
    const std::wstring relative = StripRoot(target);
    if (relative.empty() || relative == L"\\")
        return true;
    // The entry's own name decides: working copies have no extension.
    m_archive.AddNewFile(source, relative, GetStoreLevel(relative), kBufferSize);
    m_modified = true;
    return true;
}

void ZipWrapper::ListFolder(const std::wstring& folder, std::list<CAddInfo>& list)
{
    std::wstring base = folder;
    while (!base.empty() && base.back() == L'\\')
        base.pop_back();
    WIN32_FIND_DATAW data{};
    HANDLE find = ::FindFirstFileW(ExtendedPath(base + L"\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE)
        return;
    std::vector<std::wstring> folders;
    do {
        const std::wstring name = data.cFileName;
        if (name == L"." || name == L"..")
            continue;
        const std::wstring path = base + L"\\" + name;
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            folders.push_back(path);
            continue;
        }
        list.push_back({path, false, (std::uint64_t{data.nFileSizeHigh} << 32) | data.nFileSizeLow});
    } while (::FindNextFileW(find, &data));
    ::FindClose(find);
    for (const std::wstring& path : folders) {
        list.push_back({path, true, 0});
        ListFolder(path, list);
    }
}

bool ZipWrapper::AddFolder(const std::wstring& folder, IProgressDlg* progress)
{
    m_failedPath.clear();
    DWORD firstError = ERROR_SUCCESS;
    // Any add that fails is a failure of the whole folder: callers delete
    // the originals after a success.
    auto failed = [&](const std::wstring& path, DWORD error) {
        if (m_failedPath.empty()) {
            m_failedPath = path;
            firstError = error != ERROR_SUCCESS ? error : ERROR_GEN_FAILURE;
        }
    };
    try {
        zip::ZipBatch batch(m_archive);
        std::list<CAddInfo> items;
        items.push_back({folder, true, 0});
        ListFolder(folder, items);
        // The entries go in as AddFile would add them one after another
        // (same names, levels and order), in runs that the kit reads and
        // compresses on several threads; the progress names each file as
        // its run has been written.
        std::vector<zip::ZipSource> sources;
        std::vector<const CAddInfo*> added;
        std::uint64_t runBytes = 0;
        auto flush = [&] {
            if (sources.empty())
                return;
            std::vector<zip::ZipEntryFailure> failures;
            try {
                failures = m_archive.AddNewFiles(sources, -1, 0, kBufferSize);
            } catch (const zip::ZipException& failure) {
                // Not one entry's failure: the run as a whole.
                m_modified = true;
                failed(sources.front().path, Win32ErrorOf(failure));
            }
            if (failures.size() < sources.size())
                m_modified = true;
            for (const zip::ZipEntryFailure& failure : failures)
                failed(added[failure.index]->path, Win32ErrorOf(failure.error));
            for (const CAddInfo* item : added) {
                if (progress && !item->folder) {
                    progress->SetLine1Text(TextWith(kCompressingText, item->path).c_str());
                    progress->StepProgress(1);
                }
            }
            sources.clear();
            added.clear();
            runBytes = 0;
        };
        for (const CAddInfo& item : items) {
            std::wstring target = item.path;
            if (item.folder) {
                while (!target.empty() && target.back() == L'\\')
                    target.pop_back();
                target += L'\\';
            }
            const std::int64_t existing = FindEntry(target);
            const std::wstring relative = StripRoot(target);
            const bool skipped = (existing != zip::EntryNotFound && IsEntryFolder(static_cast<std::size_t>(existing))) ||
                                 relative.empty() || relative == L"\\";
            if (!skipped) {
                sources.push_back({item.path, relative, GetStoreLevel(relative)});
                added.push_back(&item);
                runBytes += item.size;
            } else if (progress && !item.folder) {
                progress->SetLine1Text(TextWith(kCompressingText, item.path).c_str());
                progress->StepProgress(1);
            }
            if (sources.size() >= kRunEntries || runBytes >= kRunBytes)
                flush();
        }
        flush();
        batch.Commit();
    } catch (const zip::ZipException& failure) {
        failed(folder, Win32ErrorOf(failure));
    } catch (const std::exception&) {
        failed(folder, ERROR_NOT_ENOUGH_MEMORY);
    }
    if (m_failedPath.empty())
        return true;
    ::SetLastError(firstError);
    return false;
}

bool ZipWrapper::ExtractEntry(std::size_t index, const std::wstring& folder, bool fullPath, const wchar_t* newName)
{
    DWORD error = ERROR_SUCCESS;
    try {
        m_archive.ExtractFile(index, folder, fullPath, newName, kBufferSize);
        return true;
    } catch (const zip::ZipException& failure) {
        error = Win32ErrorOf(failure);
        // A read-only file in the way: delete it and try the same once more.
        // Only a target below the destination is ever deleted.
        const bool inTheWay = failure.Error() == zip::ZipError::FileError &&
                              failure.SystemError() == ERROR_ACCESS_DENIED &&
                              BeginsWithFolder(failure.FileName(), folder) && !IsFolderPath(failure.FileName());
        if (inTheWay && DeleteFileForce(failure.FileName().c_str())) {
            try {
                m_archive.ExtractFile(index, folder, fullPath, newName, kBufferSize);
                return true;
            } catch (const zip::ZipException& again) {
                error = Win32ErrorOf(again);
            } catch (const std::exception&) {
                error = ERROR_NOT_ENOUGH_MEMORY;
            }
        }
    } catch (const std::exception&) {
        error = ERROR_NOT_ENOUGH_MEMORY;
    }
    ::SetLastError(error);
    return false;
}

bool ZipWrapper::ExtractAll(const std::wstring& destination, IProgressDlg* progress)
{
    bool all = true;
    DWORD firstError = ERROR_SUCCESS;
    // Runs of entries extracted on several threads, each reading through a
    // handle of its own; the progress names each entry as its run is done.
    // An entry that failed in a run is tried once more on its own, where a
    // read-only file in its way is dealt with.
    const std::size_t count = m_archive.GetCount();
    for (std::size_t first = 0; first < count;) {
        std::vector<std::size_t> run;
        std::uint64_t runBytes = 0;
        for (; first < count && run.size() < kRunEntries && runBytes < kRunBytes; ++first) {
            run.push_back(first);
            runBytes += m_archive.GetEntry(first).uncompressedSize;
        }
        std::vector<bool> failedInRun(run.size(), false);
        try {
            for (const zip::ZipEntryFailure& failure : m_archive.ExtractFiles(run, destination, 0, kBufferSize))
                failedInRun[failure.index - run.front()] = true;
        } catch (const zip::ZipException&) {
            failedInRun.assign(run.size(), true);
        } catch (const std::exception&) {
            failedInRun.assign(run.size(), true);
        }
        for (std::size_t k = 0; k < run.size(); ++k) {
            if (progress)
                progress->SetLine1Text(TextWith(kDecompressingText, m_archive.GetEntry(run[k]).name).c_str());
            if (failedInRun[k] && !ExtractEntry(run[k], destination, true, nullptr)) {
                if (all)
                    firstError = ::GetLastError();
                all = false;
            }
            if (progress)
                progress->StepProgress(1);
        }
    }
    if (!all)
        ::SetLastError(firstError);
    return all;
}

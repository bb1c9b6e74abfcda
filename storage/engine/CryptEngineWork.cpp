// The work of the engine on its worker thread: data areas, folders, files
// and zip archives.
#include "storage/engine/CryptEngine.h"

#include "core/environment/AppEnvironment.h"
#include "core/files/FileUtils.h"
#include "storage/CryptResult.h"
#include "storage/ReplacementFile.h"
#include "storage/filesystem/FileSystemManager.h"
#include "storage/zip/ZipWrapper.h"

namespace {

std::wstring FolderOf(const std::wstring& path)
{
    const std::size_t slash = path.find_last_of(L'\\');
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

bool PathExists(const std::wstring& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

HRESULT LastErrorOr(HRESULT fallback)
{
    const DWORD error = ::GetLastError();
    if (error == 0)
        return fallback;
    return static_cast<LONG>(error) > 0 ? CryptResult::FromWin32(error) : static_cast<HRESULT>(error);
}

// The system lists the folder; dot entries are left out.
template <typename Visit>
bool ForEachEntry(const std::wstring& folder, Visit&& visit)
{
    return ForEachFolderEntry(folder,
                              [&](const WIN32_FIND_DATAW& data) { visit(folder + L"\\" + data.cFileName, data); });
}

// Every file entry is encrypted (encrypting, and there is one at least),
// or none is (decrypting).
bool HasWantedForm(const ZipWrapper& archive, bool encrypting)
{
    std::size_t files = 0, encrypted = 0;
    for (std::size_t i = 0; i < archive.GetEntryCount(); ++i) {
        if (archive.IsEntryFolder(i))
            continue;
        ++files;
        if (archive.IsEntryEncrypted(i))
            ++encrypted;
    }
    return encrypting ? files > 0 && encrypted == files : encrypted == 0;
}

// Neither the path nor a folder on the way to it exists.
bool IsMissing(const std::wstring& path)
{
    if (::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    const DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsFolder(const WIN32_FIND_DATAW& data)
{
    return (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// Extracts the first file entry under the password into the scratch folder:
// a wrong password fails the entry's check or its CRC.
bool OpensWithPassword(ZipWrapper& archive, const std::wstring& password, const std::wstring& scratch)
{
    if (!archive.SetPassword(password.c_str()))
        return false;
    for (std::size_t i = 0; i < archive.GetEntryCount(); ++i) {
        if (archive.IsEntryFolder(i))
            continue;
        const bool opened = archive.ExtractEntry(i, scratch, false, L"password-check");
        DeleteFileForce((scratch + L"\\password-check").c_str());
        return opened;
    }
    return true;
}

} // namespace

void CryptEngine::ResetWorkFolder()
{
    DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
    CreateDirectoryTree(m_workFolder.c_str(), false);
}

bool CryptEngine::Work()
{
    switch (m_kind) {
    case 0:
    case 1: {
        const std::wstring archive = GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH") + L"\\My Documents.zip";
        if (PathExists(archive))
            return Repack(archive);
        return ProcessFolder(GetAppEnvVariable(L"g_szDocumentsPath"), L"");
    }
    case 2:
    case 3:
        return MyFolders();
    case 4:
    case 5:
        return ProcessFolder(GetAppEnvVariable(L"g_szSafeBrowsingOutputPath"), L"") &&
               ProcessFolder(GetAppEnvVariable(L"QVX_DEVICE_APP_SETTINGS_PATH") + L"\\My Favorites", L"ini");
    case 6:
    case 7:
        return ProcessFolder(GetAppEnvVariable(L"g_szOutlookExpressBackupsPath"), L"dsc;dsc2");
    case 8:
    case 9:
        return ProcessFolder(GetAppEnvVariable(L"g_szWinMailBackupsPath"), L"dsc;dsc2");
    case 10:
    case 11:
        return ProcessFolder(GetAppEnvVariable(L"g_szOlkPath"), L"xml;srs");
    case 12:
    case 13:
        return ProcessFolder(m_path, m_filter);
    case 14:
        return OneFile();
    default:
        return false;
    }
}

bool CryptEngine::ProcessFolder(const std::wstring& folder, const std::wstring& filter)
{
    ResetWorkFolder();
    FileSystemManager manager;
    const HRESULT opened = manager.OpenEncrypted(true, folder.c_str(), m_password.c_str(), m_workFolder.c_str());
    bool result = false;
    if (FAILED(opened)) {
        Record(opened, folder);
    } else {
        auto* fs = static_cast<EncryptedFileSystem*>(manager.GetFileSystem(1));
        result = Walk(*fs, folder, filter);
    }
    DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
    return result;
}

bool CryptEngine::Walk(EncryptedFileSystem& fs, const std::wstring& folder, const std::wstring& filter)
{
    bool result = true;
    const bool listed = ForEachEntry(folder, [&](const std::wstring& path, const WIN32_FIND_DATAW& data) {
        if (IsFolder(data)) {
            if (!Walk(fs, path, filter))
                result = false;
            return;
        }
        // The working file of a write that was cut off is no data of the
        // area: it goes.
        if (ReplacementFile::IsWorkingName(data.cFileName)) {
            DeleteFileForce(path.c_str());
            return;
        }
        if (IsExcluded(path, filter))
            return;
        if (m_progress)
            m_progress->SetLine1Text(path.c_str());
        const HRESULT hr = m_encrypting ? fs.EncryptInPlace(path.c_str()) : fs.DecryptInPlace(path.c_str());
        if (FAILED(hr)) {
            Record(hr, path);
            result = false;
        }
    });
    if (!listed) {
        // A folder that does not exist holds nothing to do: a fresh device
        // has no folder for an area it never used.
        const DWORD error = ::GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || IsMissing(folder))
            return result;
        ::SetLastError(error);
        Record(CryptResult::FromLastError(), folder);
        return false;
    }
    return result;
}

bool CryptEngine::MyFolders()
{
    const std::wstring root = GetAppEnvVariable(L"g_szFolderSyncPath");
    ResetWorkFolder();
    FileSystemManager manager;
    const HRESULT opened = manager.OpenEncrypted(true, root.c_str(), m_password.c_str(), m_workFolder.c_str());
    if (FAILED(opened)) {
        Record(opened, root);
        DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
        return false;
    }
    auto* fs = static_cast<EncryptedFileSystem*>(manager.GetFileSystem(1));
    bool result = true;
    ForEachEntry(root, [&](const std::wstring& path, const WIN32_FIND_DATAW& data) {
        if (IsFolder(data)) {
            ResetWorkFolder();
            if (!Walk(*fs, path, L""))
                result = false;
            DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
        } else if (path.size() >= 4 && ::CompareStringOrdinal(path.c_str() + path.size() - 4, 4, L".zip", 4, TRUE) ==
                                           CSTR_EQUAL) {
            if (!Repack(path))
                result = false;
        }
    });
    DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
    return result;
}

// The entries are extracted, then written into a new archive beside the old
// one with the new password, which replaces the old one only when complete.
// A failed extraction or password change leaves the archive as it was.
bool CryptEngine::Repack(const std::wstring& archive)
{
    ResetWorkFolder();
    const std::wstring content = m_workFolder + L"\\content";
    CreateDirectoryTree(content.c_str(), false);
    auto finish = [this](bool result) {
        DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
        return result;
    };
    // A working file left by an earlier run that ended half-way is ours.
    const std::wstring workingPath = archive + L".repack.ztmp";
    ::DeleteFileW(workingPath.c_str());
    {
        ZipWrapper source;
        source.SetTempFolder(m_workFolder + L"\\");
        if (!source.Open(archive, m_progress)) {
            Record(LastErrorOr(CryptResult::kZipOpen), archive);
            return finish(false);
        }
        // An archive already in the wanted form (a run that ended half-way
        // did it) needs no work; an encrypted one only when its entries
        // open under this password, as its decryption will need.
        if (HasWantedForm(source, m_encrypting)) {
            const bool opens = !m_encrypting || OpensWithPassword(source, m_password, content);
            source.CloseNormally();
            if (!opens)
                Record(CryptResult::kPasswordMismatch, archive);
            return finish(opens);
        }
        if (!source.SetPassword(m_encrypting ? nullptr : m_password.c_str())) {
            Record(CryptResult::kPasswordMismatch, archive);
            source.CloseNormally();
            return finish(false);
        }
        const bool extracted = source.ExtractAll(content, m_progress);
        const HRESULT cause = LastErrorOr(CryptResult::kZipOpen);
        source.CloseNormally();
        if (!extracted) {
            Record(cause, archive);
            return finish(false);
        }
    }
    ZipWrapper target;
    target.SetTempFolder(m_workFolder + L"\\");
    bool added = target.Open(workingPath, m_progress);
    if (added && !target.SetPassword(m_encrypting ? m_password.c_str() : nullptr)) {
        Record(CryptResult::kPasswordMismatch, archive);
        added = false;
    } else if (added) {
        target.SetRootPath(content);
        added = target.AddFolder(content, m_progress);
        if (!added)
            Record(LastErrorOr(CryptResult::kZipAdd), archive);
    } else {
        Record(LastErrorOr(CryptResult::kZipAdd), archive);
    }
    target.CloseNormally();
    if (added && !::MoveFileExW(workingPath.c_str(), archive.c_str(),
                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        Record(CryptResult::FromLastError(), archive);
        added = false;
    }
    if (!added)
        ::DeleteFileW(workingPath.c_str());
    return finish(added);
}

bool CryptEngine::OneFile()
{
    if (!PathExists(m_path))
        return true;
    ResetWorkFolder();
    FileSystemManager manager;
    const std::wstring folder = FolderOf(m_path);
    const HRESULT opened = manager.OpenEncrypted(true, folder.c_str(), m_password.c_str(), m_workFolder.c_str());
    HRESULT last = opened;
    if (FAILED(opened)) {
        Record(opened, folder);
    } else {
        auto* fs = static_cast<EncryptedFileSystem*>(manager.GetFileSystem(1));
        last = m_encrypting ? fs->EncryptInPlace(m_path.c_str()) : fs->DecryptInPlace(m_path.c_str());
        if (FAILED(last))
            Record(last, m_path);
    }
    DeleteDirectoryTree(m_workFolder.c_str(), nullptr, false);
    return SUCCEEDED(last);
}

bool CryptEngine::IsFileEncrypted(const std::wstring& path)
{
    FileSystemManager manager;
    const std::wstring folder = FolderOf(path);
    const HRESULT opened = manager.OpenEncrypted(true, folder.c_str(), m_password.c_str(), m_workFolder.c_str());
    if (FAILED(opened)) {
        Record(opened, folder);
        return false;
    }
    auto* fs = static_cast<EncryptedFileSystem*>(manager.GetFileSystem(1));
    if (PathExists(path))
        return fs->IsEncrypted(path.c_str());
    if (m_useEncNames && PathExists(path + L".enc"))
        return fs->IsEncrypted((path + L".enc").c_str());
    return false;
}

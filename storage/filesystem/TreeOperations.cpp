/*
 * Forwards each step of a toggle to a file helper, to the archive or to Win32, and holds no state,
 * so a derived class can replace one step and leave the others real.
 */
#include "storage/filesystem/TreeOperations.h"

#include "core/files/FileUtils.h"
#include "storage/zip/ZipWrapper.h"

bool TreeOperations::CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress)
{
    return CopyDirectoryTree(source.c_str(), target.c_str(), progress, false, true);
}

bool TreeOperations::DeleteTree(const std::wstring& folder, IProgressDlg* progress)
{
    return DeleteDirectoryTree(folder.c_str(), progress, true);
}

bool TreeOperations::AddFolder(ZipWrapper& archive, const std::wstring& folder, IProgressDlg* progress)
{
    return archive.AddFolder(folder, progress);
}

bool TreeOperations::Flush(ZipWrapper& archive)
{
    return archive.Flush();
}

bool TreeOperations::ExtractAll(ZipWrapper& archive, const std::wstring& target, IProgressDlg* progress)
{
    return archive.ExtractAll(target, progress);
}

bool TreeOperations::RemoveFile(const std::wstring& path)
{
    return DeleteFileForce(path.c_str()) != FALSE;
}

bool TreeOperations::Rename(const std::wstring& existing, const std::wstring& newName)
{
    // MoveFileW fails when the new name is already taken, so a rename does not overwrite an
    // existing file.
    return ::MoveFileW(existing.c_str(), newName.c_str()) != FALSE;
}

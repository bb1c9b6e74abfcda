#pragma once
// The steps of a compression toggle that write, rename or delete on the
// device or the host. The manager runs them through this interface so that
// a test can make any one of them fail and show that nothing is lost.
// Each returns false with the cause in the thread's last error.
#include <string>

class IProgressDlg;
class ZipWrapper;

class TreeOperations {
public:
    virtual ~TreeOperations() = default;
    virtual bool CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress);
    virtual bool DeleteTree(const std::wstring& folder, IProgressDlg* progress);
    virtual bool AddFolder(ZipWrapper& archive, const std::wstring& folder, IProgressDlg* progress);
    virtual bool Flush(ZipWrapper& archive);
    virtual bool ExtractAll(ZipWrapper& archive, const std::wstring& target, IProgressDlg* progress);
    virtual bool RemoveFile(const std::wstring& path);
    virtual bool Rename(const std::wstring& existing, const std::wstring& newName);
};

#pragma once
// The real steps of a compression toggle, with a pause for a screenshot
// after the first copy of the folder to the host: the dialog's screen
// rectangle goes into "<dir>\toggle.txt", then the toggle waits (at most a
// minute) for "<dir>\toggle.go" from the check script.
#include "storage/filesystem/TreeOperations.h"
#include "ui/tests/dialogs/TestUiHost.h"

#include <windows.h>

#include <cstdio>
#include <string>

class PausingOperations : public TreeOperations {
public:
    PausingOperations(std::wstring title, std::wstring dir) : m_title(std::move(title)), m_dir(std::move(dir)) {}

    bool CopyTree(const std::wstring& source, const std::wstring& target, IProgressDlg* progress) override
    {
        const bool copied = TreeOperations::CopyTree(source, target, progress);
        if (!paused) {
            paused = true;
            const HWND window = WaitForOwnWindow(m_title.c_str(), 10000);
            ::RedrawWindow(window, nullptr, nullptr, RDW_UPDATENOW | RDW_ALLCHILDREN);
            ::Sleep(500);
            RECT r{};
            ::GetWindowRect(window, &r);
            if (FILE* file = _wfopen((m_dir + L"\\toggle.txt").c_str(), L"w")) {
                std::fprintf(file, "window %ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
                std::fclose(file);
            }
            const std::wstring go = m_dir + L"\\toggle.go";
            for (int i = 0; i < 1200 && ::GetFileAttributesW(go.c_str()) == INVALID_FILE_ATTRIBUTES; ++i)
                ::Sleep(50);
        }
        return copied;
    }
    bool paused = false;

private:
    std::wstring m_title;
    std::wstring m_dir;
};

#pragma once
// The lock-picture dialog (template 562): the pictures of the lock slide
// show with a preview of the selected one, Add and Delete acting on both
// copies of a picture (the PC folder the lock window shows them from and
// the device folder the PC folder is restored from), and Close. Run
// modally from the workstation-lock page; UI thread only, except the
// preview workers, which touch no window.
#include "core/language/IMultilang.h"
#include "security/lock/CDeskboltList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/pictures/PlumePicture.h"

#include <commdlg.h>

#include <array>
#include <string>

// Runs the open-file dialog; GetOpenFileNameW by default, tests give their
// own. null: the default.
using DeskboltOpenFileCall = BOOL(WINAPI*)(OPENFILENAMEW* request);
void SetDeskboltOpenFileCall(DeskboltOpenFileCall call);

class CDeskboltConfig : public PlumeDialog, public IMultilangSupport {
public:
    static constexpr UINT kDialogStyle = 0x6F;
    static constexpr UINT kChosen = 0xFFFE;
    static constexpr UINT kCancelled = 0xFFFF;
    // A preview worker's bitmap: wParam its selection number, lParam the
    // HBITMAP (the dialog deletes it).
    static constexpr UINT kPreviewReady = WM_USER + 117;

    // programFolder and deviceDataFolder: the folders that hold
    // "Desk-bolt pictures" on the PC and on the device.
    CDeskboltConfig(HWND parent, const std::wstring& programFolder, const std::wstring& deviceDataFolder);
    ~CDeskboltConfig() override;

    void Relabel() override;

    // The open-file dialog (explorer style with a hook, path and file must
    // exist, links not resolved, no network button) over buffer (512
    // characters): kChosen, kCancelled or the common-dialog error code.
    UINT ChooseFile(HWND owner, wchar_t* buffer, const std::wstring& title, const std::wstring& initialFolder,
                    const wchar_t* filter);

    CDeskboltList& List() { return m_list; }
    PlumePicture& Preview() { return m_preview; }
    // Selections made so far; the preview takes only the newest one's picture.
    WPARAM SelectionNumber() const { return m_selection; }
    WPARAM ShownSelection() const { return m_shownSelection; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnAdd();
    void OnDelete();
    void OnClose() { EndDialog(1); }
    void OnDestroy();
    LRESULT OnPictureSelected(WPARAM, LPARAM);
    LRESULT OnNothingSelected(WPARAM, LPARAM);
    LRESULT OnPreviewReady(WPARAM selection, LPARAM bitmap);
    void ShowNoPicture();
    // Copies source to folder under name; false after telling the user
    // (message stringId with the source and the target).
    bool CopyPicture(const std::wstring& source, const std::wstring& folder, const std::wstring& name,
                     UINT stringId);
    static UINT_PTR CALLBACK FileDialogHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    std::wstring m_pcFolder;
    std::wstring m_deviceFolder;
    std::array<PlumeButton, 3> m_buttons;
    PlumePicture m_preview;
    CDeskboltList m_list;
    HWND m_fileDialog = nullptr;
    WPARAM m_selection = 0;
    WPARAM m_shownSelection = 0;
};

#pragma once
// The folder-pair dialog (template 125): the computer folder, the pair's
// identifier, the direction with its two delete-first options, data
// compression and the Desktop pair. OK hands back a FolderEntry, which the
// caller owns. Modal, UI thread only.
#include "core/language/IMultilang.h"
#include "sync/pages/FolderEntry.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/dialogs/ProgramIcons.h"

#include <array>

#include <string>

class CAddFolderDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit CAddFolderDlg(HWND parent = nullptr);
    ~CAddFolderDlg() override;

    void SetEditMode(int mode) { m_editMode = mode; }
    void SetDesktopPairExists(bool exists) { m_desktopExists = exists; }
    // Stores the entry being edited and remembers its identifier.
    void SetFolderEntry(FolderEntry* entry);
    FolderEntry* GetFolderEntry() const { return m_entry; }

    // The identifier under which a new or renamed pair is stored: "Desktop"
    // typed by hand becomes "Custom"; a name whose .ini exists in the
    // profiles folder gets the first free suffix 01..ff. False when a suffix
    // was added; the text is emptied when every suffix is taken.
    bool CheckIdentifier(std::wstring& text) const;

    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnToComputer() { SelectDirection(1034); }
    void OnBothWays() { SelectDirection(1035); }
    void OnToDevice() { SelectDirection(1036); }
    void SkinControls();
    void SelectDirection(UINT id);
    void Validate();
    void OnDesktop();
    void OnDesktopPicture();
    void OnCompressPicture();
    void OnBrowse();
    void OnDestroy();
    bool IsChecked(UINT id) const { return ::IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED; }
    void Check(UINT id, bool on) { ::CheckDlgButton(m_hwnd, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void Enable(UINT id, bool on) { ::EnableWindow(GetDlgItem(id), on); }
    std::wstring ItemText(UINT id) const;

    int m_editMode = 0;
    bool m_openedCompressed = false;
    bool m_desktopExists = false;
    FolderEntry* m_entry = nullptr;
    std::wstring m_startIdentifier;
    PlumeButton m_ok;
    PlumeButton m_cancel;
    PlumeButton m_browse;
    // Towards the computer, both ways, towards the device.
    std::array<PlumeButton, 3> m_directions;
    // Desktop, delete from the device first, from the computer first,
    // compression.
    std::array<PlumeButton, 4> m_boxes;
    // Desktop, computer, device, compression.
    std::array<PlumePicture, 4> m_pictures;
    ProgramIcons m_icons;
};

// The user's desktop folder, created when missing.
std::wstring UserDesktopFolder();

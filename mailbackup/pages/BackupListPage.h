#pragma once
// The backup list of the mail pages' manage and run sub-pages: one row per
// backup folder "<prefix> YYYY-MM-DD HH-MM-SS" whose backup.dsc2 carries a
// parsable "Date", newest first, with the selected backup's information
// text beside the list and two buttons under it. The Outlook Express and
// Windows Mail sub-pages derive from it and handle their own buttons.
// UI thread only.
#include "core/language/IMultilang.h"
#include "platform/framework/gdi/ImageList.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/lists/PlumeListBox.h"

#include <ctime>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class CTreeListCtrl;

// The record each row of a backup list owns.
struct BackupListEntry {
    std::wstring folder;     // full path, no trailing backslash
    std::wstring dateText;   // " from 17-Dec-2026 18:45"
    std::wstring computer;   // [BACKUP INFO] "Computer Name"
    std::wstring lastUsed;   // [BACKUP INFO] "Last used", as stored
};

// A control of a page and its place in pixels.
struct ControlPlace {
    UINT id;
    int x, y, cx, cy;
};
void PlaceControls(HWND page, std::initializer_list<ControlPlace> places);
// Gives a list of the page skinned scroll bars and lays a frame panel
// beneath them.
void FrameListWithSkinBars(PlumeDialog& page, PlumeListBox& list);
// The create sub-pages' controls: the tree, group box and Create button in
// their places, the button skinned (2) and disabled until an identity is
// checked, the identity tree with the style word, a frame panel, the
// header colours, the pictures, the columns "Identities" (350 pixels) and
// "Size" (the rest) and the tree font.
void SetUpCreatePageControls(PlumeDialog& page, PlumeGroupBox& group, PlumeButton& create, CTreeListCtrl& tree,
                             fw::ImageList& pictures);

// Reads folder\backup.dsc2 into an entry and its creation time; false when
// its "Date" is missing or does not parse (the folder is not a backup to
// list).
bool ReadBackupListEntry(const std::wstring& folder, BackupListEntry& entry, std::time_t& created);

class BackupListPage : public PlumeDialogTab, public IMultilangSupport {
public:
    // What differs between the list sub-pages.
    struct Layout {
        UINT outerGroup, infoText, leftButton, rightButton;
        const wchar_t* pattern;   // "OE ????-??-?? ??-??-??"
        UINT emptyText;           // information text of an empty list
        bool selectFirst;         // run sub-pages: row 0 is selected after listing
    };

    BackupListPage(UINT templateId, HWND parent, const Layout& layout);
    ~BackupListPage() override;

    // Lists the backups of folder (with its trailing backslash).
    void ListBackups(const std::wstring& folder);
    void ShowBackupInfo();
    void SetBackupsFolder(const std::wstring& folder) { m_backupsFolder = folder; }
    const std::wstring& BackupsFolder() const { return m_backupsFolder; }

    int RowCount() const { return m_list.Hwnd() ? m_list.GetItemCount() : 0; }
    int SelectedRow() const;
    void SelectRow(int row);
    const BackupListEntry* EntryAt(int row) const;
    const BackupListEntry* SelectedEntry() const { return EntryAt(SelectedRow()); }
    std::wstring InfoText() const;
    PlumeListBox& List() { return m_list; }

protected:
    bool OnInitDialog() override;
    void OnOK() override {}
    void OnCancel() override {}
    // The right button's command; a double-click runs it too.
    virtual void OnRightButton() = 0;
    // The information text of a backup.
    virtual std::wstring GetInfoText(const std::wstring& folder);

    PlumeButton m_left, m_right;
    PlumeGroupBox m_outer, m_info;

private:
    FW_DECLARE_MESSAGE_MAP()

    void ClearBackupList();
    void OnShowWindow(bool show, UINT status);
    LRESULT OnListClick(NMHDR*);
    LRESULT OnListDoubleClick(NMHDR*);

    Layout m_layout;
    std::wstring m_backupsFolder;
    PlumeListBox m_list;
    PlumeEditBox m_text;
    fw::ImageList m_images;
    std::vector<std::unique_ptr<BackupListEntry>> m_entries;
};

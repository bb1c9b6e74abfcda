#pragma once
// The list of lock pictures in the lock-picture dialog: one row per picture
// file of the PC folder "Desk-bolt pictures", the file name as its text.
// Tells its owner of selection changes with posted messages. UI thread only.
#include "platform/framework/gdi/ImageList.h"
#include "ui/treelist/CTreeListCtrl.h"

#include <string>
#include <vector>

class CDeskboltList : public CTreeListCtrl {
public:
    static constexpr UINT kStyle = 0x304541F8;
    // Posted to the owner: a picture is selected / nothing is selected.
    static constexpr UINT kPictureSelected = WM_USER + 115;
    static constexpr UINT kNothingSelected = WM_USER + 116;

    CDeskboltList() = default;

    // pcFolder and deviceFolder: the two "Desk-bolt pictures" folders.
    void Initialize(const std::wstring& pcFolder, const std::wstring& deviceFolder);
    void SetOwner(HWND owner) { m_owner = owner; }
    void Relabel();
    // Lists the PC folder again, in listing order.
    void Refresh();
    // The PC folder, a backslash and the first selected row's text; empty
    // without a selection.
    std::wstring GetSelectedPath() const;
    // Asks, then deletes the selected pictures from the PC and, when that
    // worked, from the device; the rows of both deleted go. Tells which
    // names failed. Nothing happens without a selection.
    void DeleteSelected();

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnSelChanged(NMHDR*, LRESULT& result);

    fw::ImageList m_images;
    std::wstring m_folder;
    std::wstring m_deviceFolder;
    HWND m_owner = nullptr;
};

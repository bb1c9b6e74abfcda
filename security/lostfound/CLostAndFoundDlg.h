#pragma once
// The classic Lost & Found page (template 118): the owner types the contact
// details; Apply stores them in "Lost And Found.txt" in the settings path
// and writes "Lost And Found.html" where a finder opening the device sees
// it, copied into the public area of a device that has more areas. Device
// work goes through the process's device adapter. UI thread only.
#include "core/language/IMultilang.h"
#include "device/facade/DeviceNotification.h"
#include "security/lostfound/LostAndFound.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"

#include <array>

class CLostAndFoundDlg : public LostAndFound, public PlumeDialogTab, public IMultilangSupport {
public:
    explicit CLostAndFoundDlg(HWND parent);
    ~CLostAndFoundDlg() override;

    void Relabel() override;

    // Copies the written page into the root of the device's public area,
    // logging the private area out for the copy and in again. False when
    // the device has no such area or the copy failed.
    bool CopyToPublicRoot(const std::wstring& source);

    const std::wstring& TextFilePath() const { return m_txtPath; }

protected:
    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnApply();
    void TakeOverHostTextFile();
    void ShowValues();
    void ReadValues();

    bool m_busy = false;
    IoProgressDlg m_progress;
    std::wstring m_txtPath;
    DeviceNotificationEx m_device{false};
    PlumeGroupBox m_attentionGroup, m_noteGroup;
    std::array<PlumeLabel, 9> m_labels;     // intro, note text and the seven captions
    std::array<PlumeEditBox, 8> m_edits;    // the seven details and the note
    PlumeButton m_apply;
};

#pragma once
// The StuffBak page (template 526): the owner's 7-character StuffBak number
// is written into "StuffBak.html", with the service's label picture beside
// it, where a finder sees it. The Lost & Found host builds it but does not
// list it. UI thread only.
#include "core/language/IMultilang.h"
#include "device/facade/DeviceNotification.h"
#include "security/lostfound/LostAndFound.h"
#include "ui/progress/IoProgressDlg.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pages/PlumeDialogTab.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"

class AppConfiguration;
class CLostAndFoundMainDlg;

class CStuffBakDlg : public LostAndFound, public PlumeDialogTab, public IMultilangSupport {
public:
    // settings (row 30) may be null: the box then starts unticked and its
    // state is not kept.
    CStuffBakDlg(HWND parent, CLostAndFoundMainDlg* host, AppConfiguration* settings);
    ~CStuffBakDlg() override;

    void Relabel() override;
    // Copies source into the root of the device's public area as fileName
    // (see CLostAndFoundDlg::CopyToPublicRoot).
    bool CopyToPublicRoot(const std::wstring& source, const wchar_t* fileName);

protected:
    bool OnInitDialog() override;
    void OnOK() override { OnApply(); }
    void OnCancel() override {}

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnApply();
    void OnIdChange();
    void OnUseClassic();

    CLostAndFoundMainDlg* m_host;
    AppConfiguration* m_settings;
    bool m_busy = false;
    IoProgressDlg m_progress;
    std::wstring m_txtPath;
    DeviceNotificationEx m_device{false};
    PlumeEditBox m_number;
    PlumeButton m_useClassic;
    PlumeButton m_apply;
    PlumeGroupBox m_group;
    PlumeLabel m_description, m_linkText;
    PlumePicture m_logo, m_label;
};

#include "outlook/pages/COlkSubCreateDlg.h"

#include "core/CMultilangSupport.h"
#include "outlook/pages/COlkMainDlg.h"
#include "outlook/pages/OlkPagesRes.h"

COlkSubCreateDlg::COlkSubCreateDlg(HWND parent) : PlumeDialogTab(IDD_OLK_CREATE, parent)
{
    CMultilangSupport::Instance().AddListener(this);
}

COlkSubCreateDlg::~COlkSubCreateDlg()
{
    CMultilangSupport::Instance().RemoveListener(this);
}

bool COlkSubCreateDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    return false;
}

void COlkSubCreateDlg::EnsureLoaded()
{
    if (m_loaded || !m_main)
        return;
    m_loaded = true;
    m_main->OpenSession();
}

bool COlkSubCreateDlg::SyncSelectedPairs()
{
    return false;
}

void COlkSubCreateDlg::EnableCommands(bool) {}

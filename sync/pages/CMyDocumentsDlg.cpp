/*
 * Lets the user choose direction, view side and compression for the My Documents area, and runs
 * its synchronization. The area's profile in m_area keeps the settings, the tree shows the files,
 * and the run object gets the rule and kind before each run. Loading is separate from creating the
 * window: RefreshListIfNeeded starts LoadWorker under a progress dialog, and the worker hands each
 * window change to the UI thread through m_ui and waits for it. The check states of the buttons
 * are the source for the current direction, so code that changes them also updates the text and
 * the rule.
 */
#include "sync/pages/CMyDocumentsDlg.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "sync/engine/CProfile.h"
#include "sync/engine/run/CSyncProfile.h"
#include "sync/pages/CSyncProgressDlg.h"
#include "sync/pages/SyncPagesRes.h"
#include "ui/messagebox/MessageBoxService.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"

namespace {

constexpr std::uint32_t kSyncKindMyDocuments = 4;
constexpr UINT kWarningPicture = 330;
constexpr UINT kStringWarning = 95;
constexpr UINT kStringNoSpace = 96;
constexpr UINT kStringLoading = 701;
constexpr UINT kViewChecked = 309, kViewNormal = 310, kViewHover = 311;
constexpr UINT kIconHardDisk = 313, kIconDevice = 314;
constexpr UINT kCompressionPicture = 312;

std::wstring Text(UINT id)
{
    return CMultilangSupport::Instance().GetString(id);
}

// Loads the bitmap only to learn whether the skin has it, and deletes it again so that the test
// leaks no handle.
bool SkinHasBitmap(UINT id)
{
    HBITMAP bitmap = LoadSkinBitmap(id);
    if (!bitmap)
        return false;
    ::DeleteObject(bitmap);
    return true;
}

bool FileExists(const std::wstring& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // A folder of that name does not count, so a directory called My Documents.zip is not taken
    // for an archive.
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

} // namespace

FW_BEGIN_MESSAGE_MAP(CMyDocumentsDlg, PlumeDialogTab)
    FW_COMMAND(IDC_MYDOCS_SYNCHRONIZE, OnSynchronize)
    FW_COMMAND(IDC_MYDOCS_TO_COMPUTER, OnToComputer)
    FW_COMMAND(IDC_MYDOCS_BOTH_WAYS, OnBothWays)
    FW_COMMAND(IDC_MYDOCS_TO_DEVICE, OnToDevice)
    FW_COMMAND(IDC_MYDOCS_HARD_DISK, OnShowComputer)
    FW_COMMAND(IDC_MYDOCS_DEVICE, OnShowDevice)
    FW_COMMAND(IDC_MYDOCS_COMPRESS, OnCompressionClicked)
    FW_COMMAND(IDC_MYDOCS_COMPRESS_PICTURE, OnCompressionPicture)
    FW_ON(WM_CLOSE, OnCloseMessage)
FW_END_MESSAGE_MAP()

CMyDocumentsDlg::CMyDocumentsDlg(CSyncProfile* run, HWND parent)
    : PlumeDialogTab(IDD_MYDOCUMENTS_PAGE, parent), m_run(run),
      m_area(std::make_unique<CProfile>(GetAppEnvVariable(L"g_szDocumentsIniFile")))
{
    // The page hears the end of a run before the tree, so the area file is
    // stamped before the tree rebuilds itself.
    if (m_run)
        m_run->AddListener(this, kSyncKindMyDocuments);
    CMultilangSupport::Instance().AddListener(this);
}

CMyDocumentsDlg::~CMyDocumentsDlg()
{
    if (m_run)
        m_run->RemoveListener(this);
    CMultilangSupport::Instance().RemoveListener(this);
}

void CMyDocumentsDlg::SetBusyHandler(std::function<void(bool)> handler)
{
    // The handler is copied here first and moved into the tree afterwards. The other way round
    // m_busy would be left with a moved-from function.
    m_busy = handler;
    m_tree.SetBusyHandler(std::move(handler));
}

bool CMyDocumentsDlg::OnInitDialog()
{
    PlumeDialogTab::OnInitDialog();
    SetWindowRect(0, 0, 513, 353, TRUE);
    const struct {
        UINT id;
        int x, y, cx, cy;
    } places[] = {
        {IDC_MYDOCS_TREE, 81, 16, 419, 237},           {IDC_MYDOCS_TO_COMPUTER, 114, 262, 74, 31},
        {IDC_MYDOCS_BOTH_WAYS, 219, 262, 74, 31},      {IDC_MYDOCS_TO_DEVICE, 326, 262, 74, 31},
        {IDC_MYDOCS_HARD_DISK, 12, 16, 57, 86},        {IDC_MYDOCS_DEVICE, 12, 115, 57, 86},
        {IDC_MYDOCS_COMPRESS, 434, 267, 18, 20},       {IDC_MYDOCS_COMPRESS_PICTURE, 449, 263, 39, 39},
        {IDC_MYDOCS_FRAME, 12, 270, 488, 57},          {IDC_MYDOCS_EXPLANATION, 27, 297, 458, 13},
        {IDC_MYDOCS_SYNCHRONIZE, 183, 315, 146, 24},
    };
    // Controls the template lacks are skipped.
    for (const auto& place : places)
        if (HWND control = GetDlgItem(place.id))
            ::MoveWindow(control, place.x, place.y, place.cx, place.cy, FALSE);

    const PlumeColorTable& colors = GetPlumeColorTable();
    m_frame.SubclassDlgItem(IDC_MYDOCS_FRAME, m_hwnd);
    m_frame.SetNormalFont();
    m_frame.SetTextColor(colors.GetColor(26));
    m_explanation.SubclassDlgItem(IDC_MYDOCS_EXPLANATION, m_hwnd);
    m_explanation.SetBoxColor(GetBackgroundColor());

    m_tree.SubclassDlgItem(IDC_MYDOCS_TREE, m_hwnd);
    m_tree.SetHeaderColors(colors.GetColor(59), colors.GetColor(60));
    m_tree.SetAutoCheckParents(FALSE);
    // The tree gets the run object only now, after the constructor has registered the page with
    // it. The constructor's listener order depends on this.
    m_tree.Attach(m_run);
    m_tree.SetupColumns();

    const struct {
        PlumeButton* button;
        UINT id;
        UINT icon;
    } views[] = {{&m_hardDisk, IDC_MYDOCS_HARD_DISK, kIconHardDisk}, {&m_device, IDC_MYDOCS_DEVICE, kIconDevice}};
    for (const auto& view : views) {
        view.button->SubclassDlgItem(view.id, m_hwnd);
        view.button->SetStateBitmap(0, kViewNormal);
        view.button->SetStateBitmap(1, kViewHover);
        view.button->SetStateBitmap(2, kViewChecked);
        // The index is state - 3. State 5, for example, takes borrowed[2], which is 1, and so
        // shows the hover face.
        const UINT borrowed[] = {2, 0, 1, 2, 2, 0};   // states 3 to 8
        for (UINT state = 3; state <= 8; ++state)
            view.button->SetStateImage(state, borrowed[state - 3]);
        view.button->SetIconBitmap(view.icon);
        view.button->AddIconLayout(PlumeButton::kIconAbove);
        view.button->SetIconOffset(5);
        view.button->SetIconTextGap(10);
        view.button->SetBackColor(GetBackgroundColor());
    }
    // The direction buttons wear the folder-pair dialog's arrow faces
    // (normal, hover, pressed, checked; the default states borrow them in
    // order, the disabled state the normal face), and a chosen direction
    // shows pressed until another is chosen; the kit's push face while the
    // skin has no arrow faces.
    const struct {
        CButtonTips* button;
        UINT id;
        UINT faces[4];
    } directions[] = {{&m_toComputer, kToComputer, {201, 202, 200, 501}},
                      {&m_bothWays, kBothWays, {204, 205, 206, 499}},
                      {&m_toDevice, kToDevice, {207, 208, 203, 500}}};
    // One face of the first button is tested on behalf of all twelve, so the three buttons either
    // all get arrows or all get the push face.
    const bool arrowFaces = SkinHasBitmap(directions[0].faces[0]);
    for (const auto& direction : directions) {
        direction.button->SubclassDlgItem(direction.id, m_hwnd);
        // The explanation label must already be attached here, as its window handle is passed on
        // for the tips.
        direction.button->SetTipWindow(m_explanation.Hwnd());
        if (!arrowFaces) {
            SetButtonSkin(direction.button, 1);
            continue;
        }
        // States 0 to 3 get their own faces and states 4 to 7 reuse them in order, with state 8
        // falling back to 0. On the to-computer button, state 6 therefore shows the face of state
        // 2, bitmap 200.
        for (UINT state = 0; state < 4; ++state) {
            direction.button->SetStateBitmap(state, direction.faces[state]);
            direction.button->SetStateImage(state + 4, state);
        }
        direction.button->SetStateImage(8, 0);
        // The arrow is the face: the template's "<-" text would be drawn over it.
        direction.button->SetWindowText(L"");
        direction.button->SetToggle(TRUE);
        direction.button->SetBackColor(GetBackgroundColor());
    }
    m_compressionPicture.SubclassDlgItem(IDC_MYDOCS_COMPRESS_PICTURE, m_hwnd);
    m_compressionPicture.SetBitmapId(kCompressionPicture);
    m_synchronize.SubclassDlgItem(IDC_MYDOCS_SYNCHRONIZE, m_hwnd);
    SetButtonSkin(&m_synchronize, 1);
    m_compression.SubclassDlgItem(IDC_MYDOCS_COMPRESS, m_hwnd);
    SetButtonSkin(&m_compression, 4);
    ::CheckDlgButton(m_hwnd, kBothWays, BST_CHECKED);
    ::CheckDlgButton(m_hwnd, IDC_MYDOCS_HARD_DISK, BST_CHECKED);
    // Comes last because it needs the controls attached and reads the direction check set just
    // above to choose the explanation. The tree is not filled here; that waits for
    // RefreshListIfNeeded.
    Relabel();
    return true;
}

void CMyDocumentsDlg::Relabel()
{
    if (!m_hwnd)
        return;
    CMultilangSupport& language = CMultilangSupport::Instance();
    language.SetTargetWindow(m_hwnd)
        .SetItemText(IDC_MYDOCS_SYNCHRONIZE, 78)
        .SetItemText(IDC_MYDOCS_HARD_DISK, 392)
        .SetItemText(IDC_MYDOCS_DEVICE, 393);
    language.SetTargetWindow(nullptr);
    m_hardDisk.SetTooltipText(Text(80).c_str(), TRUE);
    m_device.SetTooltipText(Text(81).c_str(), TRUE);
    m_compressionPicture.SetTooltipText(Text(366).c_str(), TRUE);
    m_tree.Relabel();
    // The explanation and the tips are translated texts too, so they are fetched again for the
    // direction now chosen.
    UpdateDirectionText();
}

// --- direction

int CMyDocumentsDlg::SelectedRule() const
{
    // Rule 1 is to the computer and 2 to the device. Everything else gives 0, both ways, also when
    // no button is checked.
    if (IsChecked(kToComputer))
        return 1;
    if (IsChecked(kToDevice))
        return 2;
    return 0;
}

void CMyDocumentsDlg::SelectDirection(UINT id)
{
    // All three buttons are set explicitly, leaving exactly the chosen one checked. This serves
    // both a click and LoadAreaSettings, which has no click behind it.
    for (UINT button : {kToComputer, kBothWays, kToDevice})
        ::SendMessageW(GetDlgItem(button), BM_SETCHECK, button == id ? BST_CHECKED : BST_UNCHECKED, 0);
    UpdateDirectionText();
    ApplyDirection();
}

void CMyDocumentsDlg::UpdateDirectionText()
{
    // The label shows the selected direction's explanation; the mouse over
    // a direction button shows that button's own.
    UINT selected = 231;
    if (IsChecked(kToComputer))
        selected = 233;
    else if (IsChecked(kToDevice))
        selected = 235;
    m_toComputer.SetTipText(233, FALSE);
    m_bothWays.SetTipText(231, FALSE);
    m_toDevice.SetTipText(235, FALSE);
    // All three buttons share the selected direction's text as their default. With to-device
    // chosen, that is string 235 for each of them, and for the label.
    for (CButtonTips* direction : {&m_toComputer, &m_bothWays, &m_toDevice})
        direction->SetDefaultTipText(selected);
    ::SetWindowTextW(m_explanation.Hwnd(), Text(selected).c_str());
}

void CMyDocumentsDlg::ApplyDirection()
{
    const int rule = SelectedRule();
    // The area profile takes the rule even without a run object, so the choice is kept either way.
    m_area->SetSyncRule(rule);
    if (!m_run)
        return;
    // ApplyRuleToKind has no arguments and works from what the run object holds, so rule and kind
    // must both be set before it.
    m_run->SetRule(rule);
    m_run->SetKind(kSyncKindMyDocuments);
    m_run->ApplyRuleToKind();
}

// --- views

void CMyDocumentsDlg::ShowView(int side, const MyDocumentsScan* scan)
{
    const bool computer = side == CMyDocumentsListCtrl::kComputer;
    ::SendMessageW(m_hardDisk.Hwnd(), BM_SETCHECK, computer ? BST_CHECKED : BST_UNCHECKED, 0);
    ::SendMessageW(m_device.Hwnd(), BM_SETCHECK, computer ? BST_UNCHECKED : BST_CHECKED, 0);
    // Delete is offered for the device side only; the menu command is off while the computer's own
    // files are shown.
    m_tree.EnableMenuCommand(ID_MYDOCS_MENU_DELETE, !computer);
    m_computerView = computer;
    // Stores the side as 1 for the computer and 0 for the device. LoadView reads it back to open
    // the same side the next time.
    m_area->SetReadMyDocumentsFromDisk(computer ? 1 : 0);
    // A scan already made on the worker is only filled in here. Without one the tree is told to
    // show the side itself.
    if (scan)
        m_tree.Fill(*scan);
    else
        m_tree.ShowSide(side);
}

// --- compression

void CMyDocumentsDlg::OnCompressionClicked()
{
    // By now the click has already changed the check, so its state is what the user wants. If the
    // tree refuses, the opposite is set: a box just ticked goes back to unticked.
    const bool wanted = IsChecked(IDC_MYDOCS_COMPRESS);
    if (!m_tree.SetCompression(wanted))
        ::SendMessageW(m_compression.Hwnd(), BM_SETCHECK, wanted ? BST_UNCHECKED : BST_CHECKED, 0);
}

void CMyDocumentsDlg::OnCompressionPicture()
{
    ::SendMessageW(m_compression.Hwnd(), BM_SETCHECK, IsChecked(IDC_MYDOCS_COMPRESS) ? BST_UNCHECKED : BST_CHECKED, 0);
    // Setting a check by message raises no click command, so the handler is called directly. A
    // refusal then also undoes the change made from the picture.
    OnCompressionClicked();
}

// --- loading

void CMyDocumentsDlg::RefreshListIfNeeded()
{
    // Does nothing while the content is current or there is no window to fill. The flag is cleared
    // only after the load has ended, and the page counts as busy for that whole time.
    if (!m_stale || !m_hwnd)
        return;
    SetBusy(true);
    RunUnderProgress(kStringLoading, &CMyDocumentsDlg::LoadWorker, this);
    SetBusy(false);
    m_stale = false;
}

unsigned CMyDocumentsDlg::LoadWorker(void* parameter)
{
    // The settings and the tree are read here; what touches a window runs
    // on the UI thread, which waits in the progress dialog meanwhile. The
    // archive is looked for before the tree is filled: the tree's pairs
    // take the device's file system as they join.
    auto* self = static_cast<CMyDocumentsDlg*>(parameter);
    // An exception must not leave the thread function. It ends the load at the step that threw,
    // and the steps after it are skipped.
    try {
        self->LoadAreaSettings();
        self->CheckAreaArchive();
        self->LoadView();
    } catch (...) {
    }
    return 0;
}

void CMyDocumentsDlg::LoadAreaSettings()
{
    // The user's section is chosen before any setting is read from the profile.
    m_area->SetUserSection(GetAppEnvVariable(L"QVX_UNIQUE_USER_ID"));
    UINT direction = kBothWays;
    // Rules 3 and 4 have no buttons of their own and share those of 1 and 2. SelectDirection then
    // stores the button's rule, so a stored 3 checks to-computer and is written back as 1.
    switch (m_area->GetSyncRule()) {
    case 1:
    case 3: direction = kToComputer; break;
    case 2:
    case 4: direction = kToDevice; break;
    default: break;
    }
    // Waiting with get() means the direction is fully applied before the worker goes on to the
    // next setting.
    m_ui.Call([this, direction] { SelectDirection(direction); }).get();
    m_area->SetChecked(true);
}

void CMyDocumentsDlg::LoadView()
{
    const int side = m_area->GetReadMyDocumentsFromDisk() != 0 ? CMyDocumentsListCtrl::kComputer
                                                               : CMyDocumentsListCtrl::kDevice;
    // The slow scan runs on the worker and only the filling on the UI thread. Passing scan by
    // reference works because get() does not return before ShowView is done with it.
    const MyDocumentsScan scan = m_tree.Scan(side);
    m_ui.Call([this, side, &scan] { ShowView(side, &scan); }).get();
}

void CMyDocumentsDlg::CheckAreaArchive()
{
    // Without an archive the compression box keeps its state and the tree is not told anything.
    if (!FileExists(GetAppEnvVariable(L"QVX_DEVICE_DATA_PATH") + L"\\My Documents.zip"))
        return;
    m_ui.Call([this] {
            // The folder is already in its archive: nothing is converted.
            if (m_tree.SetCompression(true))
                ::SendMessageW(m_compression.Hwnd(), BM_SETCHECK, BST_CHECKED, 0);
        }).get();
}

// --- synchronising

void CMyDocumentsDlg::OnSynchronize()
{
    // RunSync does not set the busy flag itself, so it is held around the call here.
    SetBusy(true);
    RunSync();
    SetBusy(false);
}

bool CMyDocumentsDlg::RunSync()
{
    if (!m_run)
        return false;
    // Space is checked before anything on the run object is changed, so a refusal leaves its kind
    // and rule as they were.
    if (!m_run->HasEnoughSpace()) {
        ShowAppMessageBox(Text(kStringWarning).c_str(), Text(kStringNoSpace).c_str(), MB_BTN_OK, kWarningPicture, 0,
                          nullptr, 0);
        return false;
    }
    // Other pages change the run's rule for their own pairs.
    m_run->SetKind(kSyncKindMyDocuments);
    m_run->SetRule(SelectedRule());
    m_run->ApplyRuleToKind();
    CSyncProgressDlg progress(m_run, nullptr);
    progress.DoModal();
    int code = -1;
    // True only if the thread ended, its exit code could be read and is not -1, and no item
    // failed. The initial -1 makes an unset code count as failure.
    return m_run->WaitForThread() && m_run->GetExitCode(code) && code != -1 && progress.GetFailureCount() == 0;
}

void CMyDocumentsDlg::OnSyncFinished()
{
    // Only the area profile is stamped here; no window is touched.
    m_area->StampLastSyncTime();
}

void CMyDocumentsDlg::OnCloseMessage()
{
    // The tree gets to finish its own work before the default handling of the close message.
    m_tree.OnClose();
    Default();
}

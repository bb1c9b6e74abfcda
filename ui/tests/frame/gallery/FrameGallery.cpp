/*
 * Builds a dialog filled with fixed content and lists the colours that must then appear at chosen
 * points. Build creates the dialog first, because its window is the parent of every control, and
 * then places the controls at fixed coordinates. Probes measures those live windows, so it needs a
 * Build that succeeded. Its points depend on the sizes, rows and values set in Build, so the two
 * have to be changed together.
 */
#include "FrameGallery.h"

#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/scrollbars/PlumeScrollWnd.h"
#include "ui/skin/PlumeSkinManager.h"
#include "ui/tests/frame/FrameTestIds.h"
#include "ui/tests/frame/FrameTestSupport.h"

FrameGallery::FrameGallery() : PlumeDialog(IDD_FRAME_TEST_EMPTY) {}

bool FrameGallery::Build(POINT topLeft)
{
    AddDialogStyle(0x7F);
    if (!Create(IDD_FRAME_TEST_EMPTY, nullptr))
        return false;
    SetWindowText(L"Zentavo frame gallery");
    SetWindowPos(HWND_TOP, topLeft.x, topLeft.y, 560, 330, SWP_SHOWWINDOW);

    m_list.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL, RECT{15, 40, 275, 190}, m_hwnd, 1001, 0);
    m_list.InsertColumn(0, L"File", 150);
    m_list.InsertColumn(1, L"Size", 90);
    // Twenty-four rows cannot fit into a height of 150, which gives the vertical bar something to
    // scroll.
    for (int i = 0; i < 24; ++i) {
        m_list.InsertItem(i, L"Document " + std::to_wstring(i + 1) + L".txt");
        m_list.SetItemText(i, 1, std::to_wstring((i + 1) * 12) + L" KB");
    }
    // Row 1 gets the focus without being selected; Probes expects its colour to differ from that
    // of row 3.
    m_list.SetItemState(1, LVIS_FOCUSED, LVIS_FOCUSED);
    // The panel goes round the window that holds the skinned bars, not round the list itself, so
    // it can only be made once the bars are attached.
    if (PlumeScrollWnd* bars = AttachSkinScrollBars(m_list))
        CreateFramePanel(bars->Hwnd());

    m_notes.Create(WS_CHILD | WS_VISIBLE | WS_VSCROLL | ES_MULTILINE, RECT{295, 40, 545, 120}, m_hwnd, 1002);
    std::wstring text;
    // A multi-line edit control breaks lines at a carriage return plus line feed, and twenty lines
    // overflow its height of 80.
    for (int i = 1; i <= 20; ++i)
        text += L"Note line " + std::to_wstring(i) + L"\r\n";
    m_notes.SetWindowText(text);
    m_notes.SetBackColor(m_background);

    m_size.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, RECT{295, 132, 395, 154}, m_hwnd, 1003);
    m_size.SetBackColor(m_background);
    m_size.SetMaxValue(512.0f);
    m_size.SetValue(42.5f);

    // PlumeRect takes width and height where RECT takes right and bottom: 405 + 140 = 545, the
    // right edge of the notes above.
    PlumeRect combo{405, 132, 140, 200};
    m_language.CreateControl(&combo, m_hwnd, IDB_FRAME_DROP_BUTTON, 1004);
    for (const wchar_t* name : {L"English", L"Deutsch", L"Fran\u00e7ais", L"Espa\u00f1ol"})
        m_language.AddString(name);
    m_language.SelectItem(0);

    PlumeRect date{295, 166, 250, 22};
    m_date.CreateControl(FALSE, &date, m_hwnd, 1005);
    PlumeRect time{295, 196, 120, 22};
    m_time.CreateControl(TRUE, &time, m_hwnd, 1006);

    // For a child window the menu argument carries the control ID, hence the cast. The plain
    // static becomes a progress bar when it is subclassed below.
    HWND capacity = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 15, 215, 260, 20, m_hwnd,
                                      reinterpret_cast<HMENU>(1007), nullptr, nullptr);
    m_capacity.SubclassWindow(capacity);
    m_capacity.SetBitmaps(IDB_FRAME_PROGRESS_EMPTY, IDB_FRAME_PROGRESS_FILLED);
    m_capacity.AddProgressStyle(PlumeProgressBar::kStyleScale | PlumeProgressBar::kStyleBorder);
    m_capacity.SetBorderColor(RGB(71, 100, 127));
    // 1300 of 2048 fills about 165 of the 260 pixels, which leaves x = 20 filled and x = 240 empty
    // for the probes.
    m_capacity.SetMax(2048.0f);
    m_capacity.SetPos(1300.0f);

    HWND slider = ::CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE, 15, 250, 260, 20, m_hwnd,
                                    reinterpret_cast<HMENU>(1008), nullptr, nullptr);
    m_slider.SubclassWindow(slider);
    m_slider.SetBitmaps(IDB_FRAME_PROGRESS_EMPTY, IDB_FRAME_PROGRESS_FILLED);
    m_slider.SetOverlayBitmap(IDB_FRAME_SLIDER_OVERLAY);
    m_slider.AddProgressStyle(PlumeProgressBar::kStyleSlider | PlumeProgressBar::kStyleOverlayOwnHeight |
                              PlumeProgressBar::kStyleOwnHeight);
    m_slider.SetPos(30.0f);

    ::SetForegroundWindow(m_hwnd);
    return true;
}

// Turns a point in a control's client area into one in the dialog's, the coordinates that all
// probes share.
POINT FrameGallery::InGallery(HWND control, int x, int y) const
{
    POINT p{x, y};
    ::MapWindowPoints(control, m_hwnd, &p, 1);
    return p;
}

// Expected colours are either constants or pixels read from the bitmaps, so a changed bitmap moves
// its expectation along with it.
std::vector<FrameGallery::Probe> FrameGallery::Probes()
{
    using frame_test::BitmapPixel;
    std::vector<Probe> probes;
    const RECT client = GetClientRect();
    probes.push_back({POINT{0, client.bottom / 2}, RGB(99, 99, 99), L"dialog border"});
    probes.push_back({POINT{1, client.bottom / 2}, RGB(255, 255, 255), L"dialog inner border"});

    HWND bar = GetDlgItem(PlumeDialog::kIdCaptionBar);
    const RECT barRect = fw::Window::FromHandle(bar)->GetClientRect();
    // Windows of other programs may take the activation: either look will do.
    const POINT caption = InGallery(bar, barRect.right * 3 / 4, 2);
    const UINT* ids = GetPlumeSkinManager()->GetSkinIds();
    // Column 1 of the bitmap is compared with a point three quarters across, so this stretch of
    // the caption must look alike along its width.
    probes.push_back({caption, BitmapPixel(ids[2], 1, 2), L"caption bar, active"});
    probes.push_back({caption, BitmapPixel(ids[5], 1, 2), L"caption bar, inactive"});
    probes.push_back({InGallery(GetDlgItem(PlumeDialog::kIdCloseButton), 7, 1),
                      BitmapPixel(GetPlumeSkinManager()->GetSkinIds()[11], 7, 1), L"close button"});

    RECT row{};
    // The row's rectangle is asked for because its height depends on the font. The columns end at
    // 150 + 90 = 240, so x = 230 lies in the size column, to the right of its short text.
    m_list.GetItemRect(3, row);
    probes.push_back({InGallery(m_list, 230, (row.top + row.bottom) / 2), RGB(255, 255, 255), L"list row"});
    m_list.GetItemRect(1, row);
    probes.push_back({InGallery(m_list, 230, (row.top + row.bottom) / 2), RGB(166, 202, 240), L"focused list row"});

    const UINT skin = GetPlumeSkinManager()->GetSkinIds()[46];
    // The list's user data holds the pointer to its scroll-bar object, so nothing else may be
    // stored in that slot.
    PlumeScrollWnd* listBars = reinterpret_cast<PlumeScrollWnd*>(::GetWindowLongPtrW(m_list, GWLP_USERDATA));
    probes.push_back({InGallery(listBars->VerticalBar(), 3, 3), BitmapPixel(skin, 3, 3), L"list scroll-bar up arrow"});
    PlumeScrollWnd* noteBars = reinterpret_cast<PlumeScrollWnd*>(::GetWindowLongPtrW(m_notes, GWLP_USERDATA));
    const RECT noteBar = noteBars->VerticalBar().GetClientRect();
    // The down arrow is the last 17 pixels of the bar, so its row 3 is at bottom - 17 + 3 = bottom
    // - 14. In the bitmap it is the second cell, which starts at x = 17.
    probes.push_back({InGallery(noteBars->VerticalBar(), 3, noteBar.bottom - 14), BitmapPixel(skin, 17 + 3, 3),
                      L"edit scroll-bar down arrow"});

    // This rectangle is already in the dialog's coordinates and needs no InGallery.
    const RECT frame = fw::Window::FromHandle(GetDlgItem(PlumeDialog::kIdFramePanel))->GetRectInParent();
    probes.push_back({POINT{frame.left + 1, frame.top + 1}, BitmapPixel(348, 1, 1), L"frame panel corner"});

    const RECT& button = m_language.DropButtonRect();
    // The integer division (17 - 16) / 2 gives 0, so the point is one pixel in from the button's
    // corner.
    probes.push_back({InGallery(m_language, button.left + 1 + (17 - 16) / 2, button.top + 1), RGB(200, 204, 214),
                      L"combo drop button"});

    probes.push_back({InGallery(m_capacity, 20, 2), BitmapPixel(IDB_FRAME_PROGRESS_FILLED, 0, 0), L"capacity filled part"});
    probes.push_back({InGallery(m_capacity, 240, 2), BitmapPixel(IDB_FRAME_PROGRESS_EMPTY, 0, 0), L"capacity empty part"});
    probes.push_back({InGallery(m_capacity, 0, 10), RGB(71, 100, 127), L"capacity border"});
    // This x fits the position of 30 set in Build; another position moves the overlay away from
    // it.
    probes.push_back({InGallery(m_slider, 77 + 5, 10), BitmapPixel(IDB_FRAME_SLIDER_OVERLAY, 0, 0), L"slider overlay"});
    return probes;
}

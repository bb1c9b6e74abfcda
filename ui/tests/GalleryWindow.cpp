/*
 * Builds a window that shows the skin's controls in many of their states, together with a list of
 * pixels to check. Build creates the host, then adds the controls group by group; m_controls owns
 * them, and m_probes collects points in gallery coordinates with the colour expected there. A test
 * can then compare the painted window with the probes without knowing the layout. Expected colours
 * come from the colour table, fixed values or the bitmap resources themselves.
 */
#include "ui/tests/GalleryWindow.h"

#include "platform/framework/gdi/Dc.h"
#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/skin/PlumeColorTable.h"
#include "ui/skin/PlumeSkinManager.h"

#include <cmath>

// Creates a button and returns a reference for further set-up. A negative skin leaves it without a
// shared skin, for callers that set their own images.
PlumeButton& GalleryWindow::AddButton(const std::wstring& text, DWORD style, const RECT& r, int skin)
{
    auto button = std::make_unique<PlumeButton>();
    PlumeButton& b = *button;
    b.Create(text, WS_CHILD | WS_VISIBLE | WS_TABSTOP | style, r, m_hwnd, m_nextId++);
    if (skin >= 0)
        GetPlumeSkinManager()->ApplySkin(&b, skin);
    // Moving the pointer does not move the button itself, so the reference b stays valid as long
    // as m_controls holds it.
    m_controls.push_back(std::move(button));
    return b;
}

PlumeGroupBox& GalleryWindow::AddGroup(const std::wstring& title, const RECT& r)
{
    auto group = std::make_unique<PlumeGroupBox>();
    PlumeGroupBox& g = *group;
    g.SetTextColor(GetPlumeColorTable().GetColor(26));
    g.Create(title, WS_CHILD | WS_VISIBLE, r, m_hwnd, m_nextId++);
    m_controls.push_back(std::move(group));
    return g;
}

PlumePicture& GalleryWindow::AddPicture(UINT bitmapId, POINT at)
{
    // The control takes the bitmap's own size, so the picture is not stretched and a point in the
    // control is the same point in the bitmap.
    const SIZE size = GetBitmapSize(bitmapId);
    auto picture = std::make_unique<PlumePicture>();
    PlumePicture& p = *picture;
    p.Create(L"", WS_CHILD | WS_VISIBLE, RECT{at.x, at.y, at.x + size.cx, at.y + size.cy}, m_hwnd, m_nextId++);
    p.SetBitmapId(bitmapId);
    m_controls.push_back(std::move(picture));
    return p;
}

// Records that the point in of the control must show the bitmap's pixel at bitmapAt. The two
// differ for strips, where the control shows just one square of a wider bitmap.
void GalleryWindow::ProbeBitmap(const std::wstring& what, HWND control, UINT bitmapId, POINT in, POINT bitmapAt)
{
    // For the OK button at 32,74 the point 4,20 becomes 36,94 in the gallery window.
    POINT at = in;
    ::MapWindowPoints(control, m_hwnd, &at, 1);
    m_probes.push_back(Probe{at, BitmapPixel(bitmapId, bitmapAt.x, bitmapAt.y), what});
}

bool GalleryWindow::Build(POINT origin)
{
    // The shared skins have to be ready before AddButton applies them, and the host window has to
    // exist before any control, as m_hwnd is the parent of them all.
    EnsureSkin();
    if (!CreateHost(RECT{origin.x, origin.y, origin.x + 760, origin.y + 540}, L"Skin gallery"))
        return false;
    const COLORREF back = GetPlumeColorTable().GetColor(61);

    auto title = std::make_unique<PlumeLabel>();
    title->AddLabelStyle(PlumeLabel::kRoundLeft | PlumeLabel::kRoundRight);
    title->SetBackColor(back);
    title->SetBoxColor(GetPlumeColorTable().GetColor(55));
    title->SetTextColors(RGB(255, 255, 255), GetPlumeColorTable().GetColor(32));
    title->Create(L"Zentavo skin gallery", WS_CHILD | WS_VISIBLE | SS_CENTER, RECT{16, 12, 744, 36}, m_hwnd);
    title->SetFont(1, TRUE);
    // Two pixels below the box's top edge and 14 from its left edge, clear of both the rounded
    // corner and the centred text.
    m_probes.push_back(Probe{POINT{30, 14}, GetPlumeColorTable().GetColor(55), L"title box"});
    m_controls.push_back(std::move(title));

    // Push buttons of the three widths in their states.
    AddGroup(L"Buttons", RECT{16, 48, 376, 250});
    PlumeButton& normal = AddButton(L"OK", BS_PUSHBUTTON, RECT{32, 74, 140, 98}, 0);
    // The point is near the lower left corner, away from the centred caption, so the plain face
    // shows there.
    ProbeBitmap(L"push button face", normal, IDB_BUTTON108_NORMAL, POINT{4, 20}, POINT{4, 20});
    AddButton(L"Default", BS_DEFPUSHBUTTON, RECT{152, 74, 260, 98}, 0);
    PlumeButton& disabled = AddButton(L"Disabled", BS_PUSHBUTTON | WS_DISABLED, RECT{32, 108, 140, 132}, 0);
    ProbeBitmap(L"disabled face", disabled, IDB_BUTTON108_DISABLED, POINT{4, 20}, POINT{4, 20});
    PlumeButton& pressed = AddButton(L"Pressed", BS_PUSHBUTTON, RECT{152, 108, 260, 132}, 0);
    // As a toggle button it stays down through its check state, so the pressed face shows without
    // any mouse input.
    pressed.SetToggle(TRUE);
    pressed.SendMessage(BM_SETCHECK, BST_CHECKED);
    ProbeBitmap(L"pressed face", pressed, IDB_BUTTON108_PRESSED, POINT{4, 20}, POINT{4, 20});
    PlumeButton& wide = AddButton(L"Enter Password", BS_PUSHBUTTON, RECT{32, 142, 178, 166}, 1);
    ProbeBitmap(L"146 face", wide, IDB_BUTTON146_NORMAL, POINT{140, 12}, POINT{140, 12});
    PlumeButton& sync = AddButton(L"Sync All", BS_PUSHBUTTON, RECT{188, 142, 296, 166}, 0);
    sync.SetIconBitmap(IDB_ICON_SYNC);
    sync.SetIconTextGap(5);
    AddButton(L"See tutorial how it works", BS_PUSHBUTTON, RECT{32, 176, 205, 200}, 2);
    PlumeButton& tab = AddButton(L"Tab page", BS_CHECKBOX, RECT{32, 210, 178, 234}, 5);
    tab.SendMessage(BM_SETCHECK, BST_CHECKED);
    PlumeButton& secure = AddButton(L"Protect", BS_PUSHBUTTON, RECT{188, 176, 296, 200}, 0);
    secure.SetIconBitmap(IDB_ICON_LOCK);
    PlumeButton& locked = AddButton(L"Locked", BS_PUSHBUTTON | WS_DISABLED, RECT{188, 210, 296, 234}, 0);
    locked.SetIconBitmap(IDB_ICON_LOCK);
    // Page buttons: icon above the caption, on stretched push-button faces.
    const UINT pages[] = {IDB_ICON_INTERNET, IDB_ICON_FILE_SYNC, IDB_ICON_SETTINGS};
    const wchar_t* pageNames[] = {L"Internet", L"Files", L"Settings"};
    // The buttons are 54 pixels high and start 60 apart, at 66, 126 and 186, so the last one ends
    // at 240, inside the group box that ends at 250.
    for (int i = 0; i < 3; ++i) {
        PlumeButton& page = AddButton(pageNames[i], BS_PUSHBUTTON, RECT{306, 66 + i * 60, 366, 120 + i * 60}, -1);
        page.SetStateBitmap(0, IDB_BUTTON108_NORMAL);
        page.SetStateBitmap(1, IDB_BUTTON108_HOVER);
        page.SetStateBitmap(2, IDB_BUTTON108_PRESSED);
        page.SetStateBitmap(8, IDB_BUTTON108_DISABLED);
        // The same borrowing as in the shared push-button skins: state 4 shows image 0, state 5
        // image 1, and states 3, 6 and 7 the pressed image 2.
        for (UINT s = 3; s < 8; ++s)
            page.SetStateImage(s, s == 4 ? 0 : s == 5 ? 1 : 2);
        page.SetIconBitmap(pages[i]);
        page.AddIconLayout(PlumeButton::kIconAbove);
    }

    // Check boxes and two groups of radio buttons.
    AddGroup(L"Options", RECT{392, 48, 744, 250});
    PlumeButton& checked = AddButton(L"Encrypt my data", BS_AUTOCHECKBOX, RECT{408, 74, 600, 94}, 4);
    checked.SendMessage(BM_SETCHECK, BST_CHECKED);
    // A checked box without hover shows square 3 of the strip, so its pixel 10,10 is the strip's
    // pixel 70,10.
    ProbeBitmap(L"check mark", checked, IDB_CHECK_STRIP, POINT{10, 10}, POINT{3 * 20 + 10, 10});
    AddButton(L"Show tray icon", BS_AUTOCHECKBOX, RECT{408, 100, 600, 120}, 4);
    AddButton(L"Not available", BS_AUTOCHECKBOX | WS_DISABLED, RECT{408, 126, 600, 146}, 4);
    PlumeButton& daily = AddButton(L"Daily", BS_AUTORADIOBUTTON | WS_GROUP, RECT{408, 160, 560, 180}, 3);
    // Daily and English are both set with BM_SETCHECK and not by clicks, because a click on one
    // radio button unchecks all others of the same parent, whatever their WS_GROUP marks.
    daily.SendMessage(BM_SETCHECK, BST_CHECKED);
    ProbeBitmap(L"radio dot", daily, IDB_RADIO_STRIP, POINT{10, 10}, POINT{3 * 20 + 10, 10});
    AddButton(L"Weekly", BS_AUTORADIOBUTTON, RECT{408, 186, 560, 206}, 3);
    AddButton(L"Monthly", BS_AUTORADIOBUTTON, RECT{408, 212, 560, 232}, 3);
    PlumeButton& english = AddButton(L"English", BS_AUTORADIOBUTTON | WS_GROUP, RECT{590, 160, 730, 180}, 3);
    english.SendMessage(BM_SETCHECK, BST_CHECKED);
    AddButton(L"Deutsch", BS_AUTORADIOBUTTON, RECT{590, 186, 730, 206}, 3);

    // Labels, a hyperlink and pictures.
    AddGroup(L"Labels and pictures", RECT{16, 262, 376, 524});
    auto label = std::make_unique<PlumeLabel>();
    label->AddLabelStyle(PlumeLabel::kRoundLeft | PlumeLabel::kRoundRight);
    label->SetBackColor(back);
    label->SetBoxColor(RGB(255, 255, 255));
    label->Create(L"A label on a rounded box", WS_CHILD | WS_VISIBLE, RECT{32, 290, 232, 310}, m_hwnd);
    m_probes.push_back(Probe{POINT{40, 292}, RGB(255, 255, 255), L"label box"});
    m_controls.push_back(std::move(label));
    auto plain = std::make_unique<PlumeLabel>();
    plain->AddLabelStyle(PlumeLabel::kTransparent);
    plain->Create(L"A label on the dialog's background", WS_CHILD | WS_VISIBLE, RECT{32, 318, 262, 334}, m_hwnd);
    m_controls.push_back(std::move(plain));
    auto link = std::make_unique<PlumeHyperLink>();
    link->Create(L"www.zentavo.example", WS_CHILD | WS_VISIBLE, RECT{32, 340, 232, 356}, m_hwnd);
    m_controls.push_back(std::move(link));
    const UINT signs[] = {IDB_SIGN_WARNING, IDB_SIGN_ERROR, IDB_SIGN_INFORMATION};
    // The three signs stand at x = 32, 76 and 120.
    for (int i = 0; i < 3; ++i) {
        PlumePicture& sign = AddPicture(signs[i], POINT{32 + i * 44, 368});
        ProbeBitmap(L"sign", sign, signs[i], POINT{16, 16}, POINT{16, 16});
    }
    PlumePicture& banner = AddPicture(IDB_BANNER_DEVICE, POINT{176, 362});
    ProbeBitmap(L"banner", banner, IDB_BANNER_DEVICE, POINT{40, 30}, POINT{40, 30});
    AddPicture(IDB_FINGER_SAMPLE_FRAME, POINT{32, 436});
    // Five pixels right of and below the frame picture's corner, so it sits within the frame.
    AddPicture(IDB_FINGER_SAMPLE_EMPTY, POINT{37, 441});

    auto print = std::make_unique<PlumeFingerPrint>();
    print->Create(WS_CHILD | WS_VISIBLE, RECT{120, 436, 200, 512}, m_hwnd);
    print->SetImageSize(75, 75);
    // A made-up print of 75 by 75 pixels, one grey byte each, stored row by row as SetImageSize
    // announced it.
    std::vector<BYTE> ridges(75 * 75);
    for (int y = 0; y < 75; ++y)
        for (int x = 0; x < 75; ++x) {
            // The distance from 37,40, with the vertical part divided by 1.25, makes the rings
            // ellipses taller than wide. The outer one reaches 36 pixels sideways and 45 up and
            // down, so the image's edges cut it off.
            const double r = std::hypot((x - 37) / 1.0, (y - 40) / 1.25);
            // Outside the ellipse the pixel is white. Inside, the squared cosine runs from 0 to 1,
            // so the grey stays between 150 and 255 and fits a byte; it repeats about every 3.5
            // pixels, which gives the ridges.
            ridges[y * 75 + x] = static_cast<BYTE>(r > 36 ? 255 : 150 + 105 * std::cos(r * 0.9) * std::cos(r * 0.9));
        }
    print->SetImage(ridges.data());
    m_controls.push_back(std::move(print));

    // The hand picture with two enrolled fingers and one highlighted.
    AddGroup(L"Registered Fingerprints", RECT{392, 262, 744, 524});
    auto hand = std::make_unique<PlumeHandPicture>();
    hand->Create(WS_CHILD | WS_VISIBLE, RECT{450, 300, 698, 495}, m_hwnd);
    hand->SetImageIds(IDB_HAND_LARGE_BASE, IDB_HAND_LARGE_HITMAP, IDB_HAND_LARGE_ENROLLED, IDB_HAND_LARGE_HIGHLIGHT,
                      IDB_HAND_LARGE_FOURTH);
    // Bits 3 and 6 are the enrolled fingers and bit 2 the highlighted one, so the highlight falls
    // on a finger that is not enrolled.
    hand->SetFingerMask((1 << 3) | (1 << 6));
    hand->HighlightFingers(1 << 2);
    m_controls.push_back(std::move(hand));
    // The hand's window starts at 450,300, so gallery point 455,305 is its pixel 5,5, well away
    // from the highlighted and enrolled fingers' own bitmaps.
    m_probes.push_back(Probe{POINT{455, 305}, BitmapPixel(IDB_HAND_LARGE_BASE, 5, 5), L"hand background"});

    Invalidate();
    UpdateWindow();
    return true;
}

/*
 * Builds the toolbar from resources and turns its clicks into saves and dialogs. CreateToolBar
 * gathers button ids and images first, creates the window, then adds the buttons and rebuilds them
 * with text. A click on the button comes back from the parent as a reflected command and saves the
 * page of the held browser; a click on its arrow comes back as a reflected notification and opens
 * the menu. The menu's commands go straight to this window and open the store library's dialogs
 * with it as owner.
 */
#include "sigilboxie/BandToolBarCtrl.h"

#include "core/language/CMultilangSupport.h"
#include "platform/framework/shell/Menu.h"
#include "platform/framework/windows/Module.h"
#include "sigilbox/LibraryLanguage.h"
#include "sigilbox/SigilboxLibrary.h"
#include "sigilboxie/SigilboxIERes.h"

#include <commctrl.h>

#include <vector>

namespace sigilboxie {

namespace {

constexpr UINT kTextSavePassword = 765;
constexpr UINT kTextSavedLogins = 751;
constexpr UINT kTextAbout = 728;
// For a separator, a toolbar reads iBitmap as the width in pixels and not as an image index.
constexpr int kSeparatorWidth = 8;
// Pixels of this colour in the button bitmap become the transparent mask.
constexpr COLORREF kTransparent = RGB(255, 0, 255);

const wchar_t* ToolBarClass()
{
    // Runs once per process. The common controls are initialised first because the new class is
    // derived from the system toolbar class, which must exist by then.
    static const wchar_t* name = [] {
        INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_BAR_CLASSES};
        ::InitCommonControlsEx(&controls);
        return fw::RegisterSuperclass(L"BandToolBarCtrl", TOOLBARCLASSNAMEW);
    }();
    return name;
}

// The command ids of a toolbar resource (type 241: version, image width and
// height, count, then the ids as WORDs); false when it is missing or short.
bool ReadToolBarResource(UINT id, std::vector<WORD>& ids)
{
    const HINSTANCE module = fw::ResourceModule();
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(RT_SIGILBOXIE_TOOLBAR));
    if (!found)
        return false;
    HGLOBAL loaded = ::LoadResource(module, found);
    const auto* words = static_cast<const WORD*>(loaded ? ::LockResource(loaded) : nullptr);
    const DWORD bytes = ::SizeofResource(module, found);
    if (!words || bytes < 4 * sizeof(WORD) || words[0] != 1)
        return false;
    // The header takes four WORDs, so a count of 2 needs (4 + 2) * 2 = 12 bytes. Checking this
    // before the copy keeps a wrong count from reading past the resource.
    const WORD count = words[3];
    if (bytes < (4 + static_cast<DWORD>(count)) * sizeof(WORD))
        return false;
    ids.assign(words + 4, words + 4 + count);
    return true;
}

} // namespace

// The button's WM_COMMAND (0x0111) goes to the parent and returns as 0x2111, hence the entries
// with kReflectBase. The two menu commands are plain ones, because ShowMenu makes this window the
// owner of the menu.
FW_BEGIN_MESSAGE_MAP(CBandToolBarCtrl, fw::Window)
    FW_MESSAGE(WM_COMMAND + kReflectBase, OnReflectedCommand)
    FW_MESSAGE(WM_NOTIFY + kReflectBase, OnReflectedNotify)
    FW_COMMAND(ID_SIGILBOXIE_SAVED_LOGINS, OnSavedLogins)
    FW_COMMAND(ID_SIGILBOXIE_ABOUT, OnAbout)
FW_END_MESSAGE_MAP()

CBandToolBarCtrl::~CBandToolBarCtrl()
{
    // Done in this destructor so that the window goes while m_images still exists: a toolbar uses
    // its image lists without owning them.
    if (m_hwnd && ::IsWindow(m_hwnd))
        DestroyWindow();
}

HWND CBandToolBarCtrl::CreateToolBar(HWND parent, UINT resourceId, bool leadingSeparator, DWORD style)
{
    sigilbox::LoadLanguageModules();
    std::vector<WORD> ids;
    if (!ReadToolBarResource(resourceId, ids))
        return nullptr;
    // Everything that can fail for lack of a resource is done before the window is created, so
    // those failures leave no window behind.
    fw::ImageList images;
    HBITMAP bitmap = static_cast<HBITMAP>(::LoadImageW(fw::ResourceModule(), MAKEINTRESOURCEW(IDB_SIGILBOXIE_TOOLBAR),
                                                       IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap)
        return nullptr;
    // The image list keeps its own copy of the pixels, so the bitmap is deleted right after,
    // whether or not this worked.
    const bool imagesMade = images.Create(16, 16, ILC_COLOR32 | ILC_MASK, 1, 1) &&
                            images.AddMasked(bitmap, kTransparent) >= 0;
    ::DeleteObject(bitmap);
    if (!imagesMade)
        return nullptr;

    std::vector<TBBUTTON> buttons;
    if (leadingSeparator)
        buttons.push_back(TBBUTTON{kSeparatorWidth, 0, 0, BTNS_SEP, {}, 0, 0});
    // Counts only real buttons, since separators have no image in the bitmap: ids 40000, 0, 40001
    // would get image 0, a separator and image 1.
    int images_before = 0;
    for (WORD id : ids) {
        TBBUTTON button{};
        if (id == 0) {
            button.iBitmap = kSeparatorWidth;
            button.fsStyle = BTNS_SEP;
        } else {
            button.iBitmap = images_before++;
            button.idCommand = id;
            button.fsState = TBSTATE_ENABLED;
            button.fsStyle = BTNS_BUTTON;
        }
        buttons.push_back(button);
    }

    if (!Create(ToolBarClass(), L"", style, RECT{0, 0, 100, 100}, parent, IDR_SIGILBOXIE_TOOLBAR))
        return nullptr;
    m_resourceId = resourceId;
    m_leadingSeparator = leadingSeparator;
    // Must come before any button is added: the control learns from it which TBBUTTON layout the
    // caller uses.
    SendMessage(TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON));
    // Moved into the member because the control keeps using the list after this method returns.
    m_images = std::move(images);
    for (UINT which : {TB_SETIMAGELIST, TB_SETHOTIMAGELIST, TB_SETDISABLEDIMAGELIST})
        SendMessage(which, 0, reinterpret_cast<LPARAM>(m_images.Get()));
    SendMessage(TB_ADDBUTTONSW, buttons.size(), reinterpret_cast<LPARAM>(buttons.data()));

    // The strings of TB_ADDSTRING end with an empty one.
    std::wstring text = CMultilangSupport::Instance().GetString(kTextSavePassword);
    // This null and the one c_str() adds form the double null that ends the list.
    text.push_back(L'\0');
    SendMessage(TB_ADDSTRINGW, 0, reinterpret_cast<LPARAM>(text.c_str()));

    // List style: the text right of the image, each button sized to it.
    ModifyStyle(0, TBSTYLE_LIST);
    const int count = static_cast<int>(SendMessage(TB_BUTTONCOUNT));
    for (int i = 0; i < count; ++i) {
        // The text and sizing styles are set by taking each button out and putting it back at the
        // same index, so the count and the order stay as they were during the loop.
        TBBUTTON button{};
        if (!SendMessage(TB_GETBUTTON, i, reinterpret_cast<LPARAM>(&button)) || (button.fsStyle & BTNS_SEP))
            continue;
        button.fsStyle |= BTNS_AUTOSIZE | BTNS_SHOWTEXT;
        button.iString = i;
        SendMessage(TB_DELETEBUTTON, i);
        SendMessage(TB_INSERTBUTTONW, i, reinterpret_cast<LPARAM>(&button));
    }
    TBBUTTONINFOW info{};
    info.cbSize = sizeof(info);
    info.dwMask = TBIF_STYLE;
    // The message returns the button's index or -1, so a toolbar resource without the save button
    // simply gets no arrow.
    if (SendMessage(TB_GETBUTTONINFOW, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(&info)) >= 0) {
        info.fsStyle |= BTNS_DROPDOWN;
        SendMessage(TB_SETBUTTONINFOW, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(&info));
    }
    SendMessage(TB_AUTOSIZE);
    return m_hwnd;
}

LRESULT CBandToolBarCtrl::OnReflectedCommand(WPARAM wParam, LPARAM)
{
    // Other commands go on to the toolbar's default handling. For the save button the click is
    // used up even when no browser is set.
    if (LOWORD(wParam) != ID_SIGILBOXIE_SAVE)
        return Default();
    if (m_browser)
        m_keeper.Save(m_browser.Get());
    return 0;
}

LRESULT CBandToolBarCtrl::OnReflectedNotify(WPARAM, LPARAM lParam)
{
    const auto* header = reinterpret_cast<const NMTOOLBARW*>(lParam);
    if (header->hdr.code != TBN_DROPDOWN || header->iItem != ID_SIGILBOXIE_SAVE)
        return Default();
    ShowMenu();
    return TBDDRET_DEFAULT;
}

void CBandToolBarCtrl::ShowMenu()
{
    // The menu is placed by the button's rectangle, which is fetched by command id in client
    // coordinates and mapped to the screen. If the menu resource cannot be loaded, nothing opens.
    SetFocus();
    RECT button{};
    SendMessage(TB_GETRECT, ID_SIGILBOXIE_SAVE, reinterpret_cast<LPARAM>(&button));
    ::MapWindowPoints(m_hwnd, nullptr, reinterpret_cast<POINT*>(&button), 2);
    fw::Menu menu;
    if (!menu.Load(IDR_SIGILBOXIE_MENU))
        return;
    // The texts are set at each opening, so the menu follows the language in force at that moment.
    const CMultilangSupport& language = CMultilangSupport::Instance();
    fw::Menu::SetText(menu, ID_SIGILBOXIE_SAVED_LOGINS, language.GetString(kTextSavedLogins));
    fw::Menu::SetText(menu, ID_SIGILBOXIE_ABOUT, language.GetString(kTextAbout));
    // The chosen command arrives here as WM_COMMAND.
    ::TrackPopupMenu(menu.SubMenu(0), TPM_RIGHTBUTTON, button.left, button.bottom, 0, m_hwnd, nullptr);
}

void CBandToolBarCtrl::OnSavedLogins()
{
    m_library.ConfigDlg(m_hwnd);
}

void CBandToolBarCtrl::OnAbout()
{
    m_library.AboutDlg(m_hwnd);
}

} // namespace sigilboxie

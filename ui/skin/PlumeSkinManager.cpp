/*
 * Keeps the skin's bitmap ids in one table and builds the shared button skins from it. The setters
 * only write numbers to fixed places in the table, so a change made after BuildSkins needs another
 * BuildSkins to reach the skins. ApplySkin then hands out pointers into the manager's own array:
 * buttons given the same skin number share one object, which has to stay alive while they use it.
 */
#include "ui/skin/PlumeSkinManager.h"

#include "resources/skin/SkinIds.h"
#include "ui/skin/PlumeBitmapUtils.h"
#include "ui/buttons/PlumeButton.h"

using T = PlumeSkinIdTable;

void PlumeSkinManager::SetCaptionIcons(UINT active, UINT inactive)
{
    m_table.ids[T::kCaptionIcon] = active;
    m_table.ids[T::kCaptionIcon + 1] = inactive;
}

void PlumeSkinManager::SetCaptionBarBitmaps(UINT middleActive, UINT leftActive, UINT rightActive,
                                            UINT middleInactive, UINT leftInactive, UINT rightInactive)
{
    // The array order is the table order: entries 2 to 4 take the active middle, left and right
    // ids, entries 5 to 7 the inactive ones. The single loop relies on kCaptionBarInactive being
    // kCaptionBarActive + 3.
    const UINT ids[6] = {middleActive, leftActive, rightActive, middleInactive, leftInactive, rightInactive};
    for (int i = 0; i < 6; ++i)
        m_table.ids[T::kCaptionBarActive + i] = ids[i];
}

void PlumeSkinManager::SetMinimizeButtonBitmaps(UINT normal, UINT hover, UINT pressed)
{
    m_table.ids[T::kMinimizeButton] = normal;
    m_table.ids[T::kMinimizeButton + 1] = hover;
    m_table.ids[T::kMinimizeButton + 2] = pressed;
}

void PlumeSkinManager::SetCloseButtonBitmaps(UINT normal, UINT hover, UINT pressed)
{
    m_table.ids[T::kCloseButton] = normal;
    m_table.ids[T::kCloseButton + 1] = hover;
    m_table.ids[T::kCloseButton + 2] = pressed;
}

void PlumeSkinManager::SetFrameBitmaps(int set, const std::array<UINT, 9>& parts)
{
    // Set 1 ends at 14 + 9 + 8 = 31, the last entry before the push buttons. A set 2 would
    // overwrite entries 32 to 40.
    if (set < 0 || set > 1)
        return;
    for (int i = 0; i < 9; ++i)
        m_table.ids[T::kFrameSet0 + 9 * set + i] = parts[i];
}

void PlumeSkinManager::SetPushButtonBitmaps(UINT width, UINT normal, UINT hover, UINT pressed, UINT disabled)
{
    // width is unsigned, so a negative argument arrives as a huge value and this one test refuses
    // it too. Width 2 fills entries 32 + 4 * 2 = 40 to 43, right up to the radio strip at 44.
    if (width > 2)
        return;
    const int first = T::kPushButtons + 4 * static_cast<int>(width);
    m_table.ids[first] = normal;
    m_table.ids[first + 1] = hover;
    m_table.ids[first + 2] = pressed;
    m_table.ids[first + 3] = disabled;
}

void PlumeSkinManager::SetRadioButtonStrip(UINT id)
{
    m_table.ids[T::kRadioStrip] = id;
}

void PlumeSkinManager::SetCheckBoxStrip(UINT id)
{
    m_table.ids[T::kCheckStrip] = id;
}

void PlumeSkinManager::SetScrollBarBitmap(UINT id)
{
    m_table.ids[T::kScrollBar] = id;
}

bool PlumeSkinManager::BuildSkins()
{
    const auto& id = m_table.ids;
    for (int w = 0; w < 3; ++w) {
        PlumeButtonSkin& skin = m_skins[w];
        const int first = T::kPushButtons + 4 * w;
        skin.SetStateBitmap(0, id[first]);
        skin.SetStateBitmap(1, id[first + 1]);
        skin.SetStateBitmap(2, id[first + 2]);
        // A push button's state number is 1 for hover plus 2 for pushed plus 4 for default, and 8
        // when disabled. The five combinations without a bitmap of their own borrow one: state 5,
        // default and hover, shows image 1, and whatever is pushed shows image 2.
        skin.SetStateImage(3, 2);
        skin.SetStateImage(4, 0);
        skin.SetStateImage(5, 1);
        skin.SetStateImage(6, 2);
        skin.SetStateImage(7, 2);
        skin.SetStateBitmap(8, id[first + 3]);
    }
    m_skins[3].SetStrip(id[T::kRadioStrip], kStripKey);
    // A check set numbers its states differently from a push button: checked adds 3 instead of
    // pushed adding 2, so the strip's square 3 is the plain checked face.
    m_skins[3].SetCheckSet(true);
    m_skins[4].SetStrip(id[T::kCheckStrip], kStripKey);
    m_skins[4].SetCheckSet(true);
    PlumeButtonSkin& toggle = m_skins[5];
    // Entries 36 to 38 are the normal, hover and pressed ids of push button width 1, since 32 + 4
    // * 1 = 36.
    toggle.SetStateBitmap(0, id[36]);
    toggle.SetStateBitmap(1, id[37]);
    toggle.SetStateBitmap(2, id[38]);
    toggle.SetStateImage(3, 0);
    toggle.SetStateImage(4, 1);
    toggle.SetStateImage(5, 2);
    toggle.SetStateBitmap(6, id[35]);
    toggle.SetCheckSet(true);
    m_scrollBar.Attach(LoadSkinBitmap(id[T::kScrollBar]));
    // The result is fixed and says nothing about whether a bitmap loaded.
    return true;
}

void PlumeSkinManager::ApplySkin(PlumeButton* button, int skin)
{
    if (button != nullptr && skin >= 0 && skin < kSkins)
        button->SetSkin(&m_skins[skin], FALSE);
}

PlumeButtonSkin* PlumeSkinManager::GetSkin(int skin)
{
    return skin >= 0 && skin < kSkins ? &m_skins[skin] : nullptr;
}

PlumeSkinManager* GetPlumeSkinManager()
{
    // Constructed on the first call, with all ids zero until the setters run.
    static PlumeSkinManager manager;
    return &manager;
}

void SetDefaultSkinIds(PlumeSkinManager& m)
{
    m.SetCaptionIcons(IDB_CAPTION_ICON_ACTIVE, IDB_CAPTION_ICON_INACTIVE);
    m.SetCaptionBarBitmaps(IDB_CAPTION_MIDDLE_ACTIVE, IDB_CAPTION_LEFT_ACTIVE, IDB_CAPTION_RIGHT_ACTIVE,
                           IDB_CAPTION_MIDDLE_INACTIVE, IDB_CAPTION_LEFT_INACTIVE, IDB_CAPTION_RIGHT_INACTIVE);
    m.SetMinimizeButtonBitmaps(IDB_MINIMIZE_NORMAL, IDB_MINIMIZE_HOVER, IDB_MINIMIZE_PRESSED);
    m.SetCloseButtonBitmaps(IDB_CLOSE_NORMAL, IDB_CLOSE_HOVER, IDB_CLOSE_PRESSED);
    m.SetFrameBitmaps(0, {IDB_FRAME0_TOPLEFT, IDB_FRAME0_TOP, IDB_FRAME0_TOPRIGHT, IDB_FRAME0_LEFT,
                          IDB_FRAME0_CENTRE, IDB_FRAME0_RIGHT, IDB_FRAME0_BOTTOMLEFT, IDB_FRAME0_BOTTOM,
                          IDB_FRAME0_BOTTOMRIGHT});
    m.SetFrameBitmaps(1, {IDB_FRAME1_TOPLEFT, IDB_FRAME1_TOP, IDB_FRAME1_TOPRIGHT, IDB_FRAME1_LEFT,
                          IDB_FRAME1_CENTRE, IDB_FRAME1_RIGHT, IDB_FRAME1_BOTTOMLEFT, IDB_FRAME1_BOTTOM,
                          IDB_FRAME1_BOTTOMRIGHT});
    m.SetPushButtonBitmaps(0, IDB_BUTTON108_NORMAL, IDB_BUTTON108_HOVER, IDB_BUTTON108_PRESSED,
                           IDB_BUTTON108_DISABLED);
    m.SetPushButtonBitmaps(1, IDB_BUTTON146_NORMAL, IDB_BUTTON146_HOVER, IDB_BUTTON146_PRESSED,
                           IDB_BUTTON146_DISABLED);
    m.SetPushButtonBitmaps(2, IDB_BUTTON173_NORMAL, IDB_BUTTON173_HOVER, IDB_BUTTON173_PRESSED,
                           IDB_BUTTON173_DISABLED);
    m.SetRadioButtonStrip(IDB_RADIO_STRIP);
    m.SetCheckBoxStrip(IDB_CHECK_STRIP);
    m.SetScrollBarBitmap(IDB_SCROLLBAR);
}

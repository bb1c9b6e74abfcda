#pragma once
// Pieces that many dialogs of the program share: the default caption
// margins, the destroy handling of dialogs on the open-dialog stack, the
// agreement text and its rich edit pane, and the opening of a clicked link.
#include <windows.h>
#include <richedit.h>

#include <functional>
#include <string>

class PlumeButton;
class PlumeDialog;

// A control's place in its dialog, in pixels.
struct ControlPlacement {
    UINT id;
    int x, y, cx, cy;
};

template <size_t N>
void PlaceControls(HWND dialog, const ControlPlacement (&placements)[N])
{
    for (const ControlPlacement& p : placements)
        ::MoveWindow(::GetDlgItem(dialog, p.id), p.x, p.y, p.cx, p.cy, FALSE);
}

// The launcher's option buttons read "Deactivate" when ticked and "Activate"
// when not.
void SetOptionButtonText(PlumeButton& button);
// After a click toggled the button: switch asks for the option's new state;
// when it refuses, the tick goes back. The text follows the tick.
void SwitchOptionButton(PlumeButton& button, const std::function<bool(bool)>& switchTo);

class DialogLayout {
public:
    // Caption margins left 6, top 6, right 3 and a button gap of 2; the
    // element sizes stay.
    static void ApplyDefaultMargins(PlumeDialog* dialog);
};

// The WM_DESTROY part of a dialog that pushed itself on the open-dialog
// stack: removes exactly this window. The dialog then runs the default
// destroy handling.
void OnTrackedDialogDestroy(HWND dialog);

// The agreement text of resource FILE 106 of the program: UTF-16LE after
// FF FE, UTF-8 after EF BB BF, else ANSI text. Empty when missing.
std::wstring LoadEulaText();
std::wstring DecodeAgreementText(const BYTE* data, size_t size);

// The agreement's rich edit pane: a frame panel round it, link
// notifications, automatic link detection, the text and skinned scroll bars.
void SetUpAgreementPane(PlumeDialog& dialog, HWND richEdit, const std::wstring& text);

// Only http, https and mailto addresses are opened from a text.
bool IsOpenableLink(const std::wstring& link);
// The EN_LINK handler of the agreement panes: on the button's release the
// link's text is read (its selection cleared again) and opened when it is
// an openable address. Always 0.
LRESULT OpenClickedLink(const ENLINK& link);
// Where OpenClickedLink sends an address; ShellExecuteW "open" unless set
// (null restores it).
using LinkOpener = void (*)(const std::wstring& link);
void SetLinkOpener(LinkOpener opener);

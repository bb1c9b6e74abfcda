/*
 * Collects small services that several dialogs call: decoding and showing the agreement text,
 * opening links from it, and keeping a toggle button's label in step with its tick. The agreement
 * goes from LoadEulaText through DecodeAgreementText to SetUpAgreementPane, which also makes the
 * rich edit report link events; the dialog then forwards those to OpenClickedLink. The one piece
 * of shared state is the replaceable link opener, which applies to the whole process.
 */
#include "app/DialogHelpers.h"

#include "resources/app/AppRes.h"
#include "core/language/CMultilangSupport.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/host/AppUiHost.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/scrollbars/PlumeScrollWnd.h"
#include "ui/skin/PlumeSkinManager.h"

#include <shellapi.h>

#include <atomic>
#include <cstring>
#include <cwctype>
#include <vector>

namespace {

void ShellOpen(const std::wstring& link)
{
    ::ShellExecuteW(nullptr, L"open", link.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

// Null stands for ShellOpen. The value is atomic, so SetLinkOpener may replace it while a click
// reads it.
std::atomic<LinkOpener> g_opener{nullptr};

} // namespace

void DialogLayout::ApplyDefaultMargins(PlumeDialog* dialog)
{
    // Starts from a copy of the current metrics, so the fields not set below keep their values
    // when the structure is written back.
    PlumeCaptionMetrics margins = *dialog->GetCaptionMetrics();
    margins.leftMargin = 6;
    margins.topMargin = 6;
    margins.rightMargin = 3;
    margins.gap = 2;
    dialog->SetCaptionMargins(margins);
}

void OnTrackedDialogDestroy(HWND dialog)
{
    AppUiHost().RemoveDialog(dialog);
}

std::wstring DecodeAgreementText(const BYTE* data, size_t size)
{
    if (!data || size == 0)
        return {};
    if (size >= 2 && data[0] == 0xFF && data[1] == 0xFE) {
        // Two bytes make one character and an odd last byte is dropped: FF FE followed by 5 bytes
        // gives 2 characters.
        std::wstring text((size - 2) / 2, L'\0');
        if (!text.empty())
            std::memcpy(text.data(), data + 2, text.size() * sizeof(wchar_t));
        return text;
    }
    UINT codePage = CP_ACP;
    if (size >= 3 && data[0] == 0xEF && data[1] == 0xBB && data[2] == 0xBF) {
        codePage = CP_UTF8;
        data += 3;
        size -= 3;
    }
    // Checked again because a file holding only the UTF-8 mark is empty by now; the upper bound
    // exists because MultiByteToWideChar takes its length as an int.
    if (size == 0 || size > 0x7FFFFFFF)
        return {};
    // Neither encoding yields more UTF-16 units than it has bytes, so size + 1 elements suffice. A
    // failed conversion returns 0 and gives an empty text.
    std::vector<wchar_t> buffer(size + 1, L'\0');
    const int count = ::MultiByteToWideChar(codePage, 0, reinterpret_cast<const char*>(data), static_cast<int>(size),
                                            buffer.data(), static_cast<int>(buffer.size()));
    return std::wstring(buffer.data(), count > 0 ? count : 0);
}

std::wstring LoadEulaText()
{
    HMODULE module = ::GetModuleHandleW(nullptr);
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(IDF_AGREEMENT), L"FILE");
    if (!found)
        return {};
    HGLOBAL loaded = ::LoadResource(module, found);
    const void* data = loaded ? ::LockResource(loaded) : nullptr;
    if (!data)
        return {};
    // The resource memory belongs to the module and is not freed; the decoded string is an
    // independent copy.
    return DecodeAgreementText(static_cast<const BYTE*>(data), ::SizeofResource(module, found));
}

void SetUpAgreementPane(PlumeDialog& dialog, HWND richEdit, const std::wstring& text)
{
    dialog.CreateFramePanel(richEdit);
    // The present event mask is kept and only ENM_LINK added, without which the control sends no
    // EN_LINK. Link detection is switched on before the text is set, so that it covers this text.
    const LPARAM mask = ::SendMessageW(richEdit, EM_GETEVENTMASK, 0, 0);
    ::SendMessageW(richEdit, EM_SETEVENTMASK, 0, mask | ENM_LINK);
    ::SendMessageW(richEdit, EM_AUTOURLDETECT, TRUE, 0);
    ::SetWindowTextW(richEdit, text.c_str());
    AttachSkinScrollBarsWithBitmap(richEdit, GetPlumeSkinManager()->GetScrollBarBitmap());
}

bool IsOpenableLink(const std::wstring& link)
{
    std::wstring lower;
    for (wchar_t c : link)
        lower += static_cast<wchar_t>(std::towlower(c));
    for (const wchar_t* scheme : {L"http://", L"https://", L"mailto:"}) {
        const size_t length = std::wcslen(scheme);
        if (lower.size() > length && lower.compare(0, length, scheme) == 0)
            return true;
    }
    return false;
}

LRESULT OpenClickedLink(const ENLINK& link)
{
    // EN_LINK also reports mouse moves and the button press; only the release opens, so one click
    // opens once.
    if (link.msg != WM_LBUTTONUP)
        return 0;
    const HWND edit = link.nmhdr.hwndFrom;
    CHARRANGE range = link.chrg;
    if (range.cpMax <= range.cpMin || range.cpMax - range.cpMin > 4096)
        return 0;
    ::SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    // A link at positions 10 to 30 needs 21 elements: 20 characters and the terminating null that
    // EM_GETSELTEXT writes.
    std::vector<wchar_t> text(static_cast<size_t>(range.cpMax - range.cpMin) + 1, L'\0');
    const LRESULT length = ::SendMessageW(edit, EM_GETSELTEXT, 0, reinterpret_cast<LPARAM>(text.data()));
    CHARRANGE none{0, 0};
    ::SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&none));
    const std::wstring address(text.data(), length > 0 ? static_cast<size_t>(length) : 0);
    if (!IsOpenableLink(address))
        return 0;
    // Read once, so the null test and the call use the same opener.
    const LinkOpener opener = g_opener.load();
    (opener ? opener : ShellOpen)(address);
    return 0;
}

void SetLinkOpener(LinkOpener opener)
{
    g_opener.store(opener);
}

void SetOptionButtonText(PlumeButton& button)
{
    constexpr UINT kTextActivate = 502;
    constexpr UINT kTextDeactivate = 503;
    button.SetWindowText(CMultilangSupport::Instance().GetString(button.IsChecked() ? kTextDeactivate : kTextActivate));
}

void SwitchOptionButton(PlumeButton& button, const std::function<bool(bool)>& switchTo)
{
    // The click has already toggled the button, so this is the wanted state. If switchTo(true)
    // refuses, the tick is removed and the label reads text 502 again; the label is therefore set
    // last.
    const bool on = button.IsChecked();
    if (!switchTo(on))
        button.SendMessage(BM_SETCHECK, on ? BST_UNCHECKED : BST_CHECKED);
    SetOptionButtonText(button);
}

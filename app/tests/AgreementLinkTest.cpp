/*
 * Checks that releasing the mouse on a link in the agreement hands its address to the link opener
 * and leaves no text selected. The test installs an opener that records into Opened, finds the
 * rich edit inside the created dialog and passes hand-built EN_LINK notifications to
 * OpenClickedLink. The opener outlasts the dialog, so the test resets it at the end.
 */
#include "app/DialogHelpers.h"
#include "app/EulaDlg.h"
#include "resources/app/AppRes.h"
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::wstring>& Opened()
{
    static std::vector<std::wstring> opened;
    return opened;
}

// The link notification a click on that text of the edit gives.
ENLINK LinkAt(HWND edit, const std::wstring& address, UINT mouse)
{
    ENLINK link{};
    link.nmhdr.hwndFrom = edit;
    link.nmhdr.idFrom = IDC_AGREEMENT_TEXT;
    link.nmhdr.code = EN_LINK;
    link.msg = mouse;
    FINDTEXTW find{};
    // The range 0 to -1 covers the whole text, and FR_DOWN makes the search run forward.
    find.chrg = {0, -1};
    find.lpstrText = address.c_str();
    const LRESULT at = ::SendMessageW(edit, EM_FINDTEXTW, FR_DOWN, reinterpret_cast<LPARAM>(&find));
    // An address of 32 characters found at 120 gives the range 120 to 152. Text that is not found
    // gives a cpMin of -1.
    link.chrg.cpMin = static_cast<LONG>(at);
    link.chrg.cpMax = static_cast<LONG>(at + static_cast<LRESULT>(address.size()));
    return link;
}

} // namespace

TEST(AgreementLinks, ReleaseOpensWebAndMailAddressesAndLeavesNoSelection)
{
    EnsureSkin();
    Opened().clear();
    SetLinkOpener([](const std::wstring& link) { Opened().push_back(link); });
    EulaDlg dialog(nullptr);
    ASSERT_TRUE(dialog.Create(IDD_EULA_DLG, nullptr));
    // The rich edit itself (the skinned scroll frame took its place in the dialog).
    HWND edit = nullptr;
    ::EnumChildWindows(
        dialog.Hwnd(),
        [](HWND child, LPARAM lp) -> BOOL {
            wchar_t name[64] = {};
            ::GetClassNameW(child, name, 64);
            if (std::wstring(name) != L"RichEdit20W")
                return TRUE;
            *reinterpret_cast<HWND*>(lp) = child;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&edit));
    ASSERT_NE(edit, nullptr);
    // Makes sure the address really occurs in the agreement; otherwise the notifications below
    // would carry a range starting at -1.
    ASSERT_GT(LinkAt(edit, L"https://www.zentavo.example/eula", WM_LBUTTONUP).chrg.cpMin, 0);

    // Pressing without releasing does nothing.
    EXPECT_EQ(OpenClickedLink(LinkAt(edit, L"https://www.zentavo.example/eula", WM_LBUTTONDOWN)), 0);
    EXPECT_TRUE(Opened().empty());
    for (const wchar_t* address : {L"https://www.zentavo.example/eula", L"mailto:licence@zentavo.example"}) {
        EXPECT_EQ(OpenClickedLink(LinkAt(edit, address, WM_LBUTTONUP)), 0);
        // EM_GETSEL packs the start into the low word and the end into the high word, so 0 means
        // an empty selection at the start.
        EXPECT_EQ(::SendMessageW(edit, EM_GETSEL, 0, 0), 0) << "the link stays selected";
    }
    EXPECT_EQ(Opened(), (std::vector<std::wstring>{L"https://www.zentavo.example/eula",
                                                   L"mailto:licence@zentavo.example"}));
    // Any other text of the agreement is not opened.
    EXPECT_EQ(OpenClickedLink(LinkAt(edit, L"Vrokmar", WM_LBUTTONUP)), 0);
    EXPECT_EQ(Opened().size(), 2u);
    SetLinkOpener(nullptr);
    dialog.DestroyWindow();
}

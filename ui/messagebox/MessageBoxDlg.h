#pragma once
// The program's skinned message box: caption, text, a row of buttons chosen
// by bits, a picture left of the text, a banner under it and an optional
// check box. UI thread only; other threads go through ShowAppMessageBox.
#include "platform/framework/controls/Static.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/messagebox/MessageBoxLayout.h"
#include "ui/messagebox/MessageBoxTypes.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/pictures/PlumePicture.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

class CMessageBoxDlg : public PlumeDialog {
public:
    explicit CMessageBoxDlg(HWND parent);
    ~CMessageBoxDlg() override;

    void SetHandleSink(std::atomic<HWND>* slot) { m_sink = slot; }
    void SetCaption(LPCWSTR caption) { m_caption = caption ? caption : L""; }
    void SetText(LPCWSTR text) { m_text = text ? text : L""; }
    const std::wstring& GetText() const { return m_text; }
    void SetButtons(UINT buttons) { m_buttons = buttons; }
    void SetPictureBitmap(UINT bitmapId);
    void SetBannerBitmap(UINT bitmapId);
    void SetCheckBoxText(LPCWSTR text) { m_checkBoxText = text ? text : L""; }

    // Ends the box with the result of a command (IDOK: the Enter result,
    // IDCANCEL and 1327: the Esc result), with MB_RESULT_DONTSHOWAGAIN
    // ORed in when the check box is ticked.
    void EndWithCommand(UINT command);

    const MessageBoxLayout& Layout() const { return m_layout; }

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;
    void OnButton(UINT id);
    void OnCloseCommand();
    void OnDestroy();
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

    FW_DECLARE_MESSAGE_MAP()

private:
    // DT_CALCRECT size of text with the DrawText format flags it is drawn with.
    SIZE Measure(HDC dc, const std::wstring& text, UINT format) const;
    void Position();

    std::wstring m_caption, m_text, m_checkBoxText;
    UINT m_buttons = 0;
    UINT m_pictureId = 0, m_bannerId = 0;
    SIZE m_pictureSize{}, m_bannerSize{};
    std::atomic<HWND>* m_sink = nullptr;
    HICON m_bigIcon = nullptr, m_smallIcon = nullptr;
    MessageBoxLayout m_layout;
    std::vector<std::unique_ptr<PlumeButton>> m_buttonControls;
    PlumeButton m_checkBox;
    PlumePicture m_pictureControl, m_bannerControl;
    fw::Static m_textControl;
};

// Builds, runs modally and destroys one box on the UI thread, parented to
// the top of the open-dialog stack; -1 when the box could not be shown.
int RunMessageBoxDlg(const MessageBoxRequest* request);

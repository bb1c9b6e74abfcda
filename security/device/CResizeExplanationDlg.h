#pragma once
// The explanation shown before a re-partition that creates a private area:
// the public and private sizes, and that only the public area is visible
// until the password is entered. OK and Cancel both end it; its result
// carries no meaning. It follows a language switch while it is open.
// UI thread only.
#include "core/language/IMultilang.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/progress/PlumeProgressBar.h"

#include <string>

class CResizeExplanationDlg : public PlumeDialog, public IMultilangSupport {
public:
    CResizeExplanationDlg(float totalMB, float privateMB, HWND parent);
    ~CResizeExplanationDlg() override;

    float PublicMB() const { return m_totalMB - m_privateMB; }
    float PrivateMB() const { return m_privateMB; }
    // The explanation with both sizes filled in.
    std::wstring ExplanationText() const;
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

private:
    float m_totalMB;
    float m_privateMB;
    PlumeProgressBar m_bar;
    PlumeButton m_ok;
    HBITMAP m_picture = nullptr;
};

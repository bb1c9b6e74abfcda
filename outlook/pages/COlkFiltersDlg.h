#pragma once
// The Outlook filters dialog (template 164): the largest message, the
// largest total of attachments (both in MB) and a creation or delivery date
// limit. SetFilters before the modal run, GetFilters after IDOK; the dialog
// itself stores nothing. OK refuses every filter set (text 445) while one
// checked filter is not valid. Modal, UI thread only.
#include "core/language/IMultilang.h"
#include "outlook/pages/COlkSyncSession.h"
#include "platform/framework/controls/DateTimePicker.h"
#include "ui/buttons/PlumeButton.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/edits/PlumeEditBox.h"
#include "ui/dialogs/ProgramIcons.h"

#include <windows.h>

#include <array>
#include <string>

// The text of a size box as a filter: the number read with "%f", times
// 2^20 in single precision, truncated. False for no number and for sizes
// that are not above 0 and below 4096 MB (the byte count is 32 bits).
bool ParseFilterMegabytes(const std::wstring& text, DWORD& bytes);
// A size filter as its box shows it: "%.2f" of the megabytes.
std::wstring FormatFilterMegabytes(DWORD bytes);
// The filter's UTC FILETIME as the local time the picker shows; false when
// a step fails or the OLE date read back differs to the second.
bool FilterDateToLocal(const FILETIME& utc, SYSTEMTIME& local);
// The picker's local time as a UTC FILETIME.
bool LocalToFilterDate(const SYSTEMTIME& local, FILETIME& utc);

class COlkFiltersDlg : public PlumeDialog, public IMultilangSupport {
public:
    explicit COlkFiltersDlg(HWND parent = nullptr);
    ~COlkFiltersDlg() override;

    void SetFilters(const OlkFilterSettings& filters) { m_filters = filters; }
    const OlkFilterSettings& GetFilters() const { return m_filters; }
    void Relabel() override;

protected:
    bool OnInitDialog() override;
    void OnOK() override;

private:
    FW_DECLARE_MESSAGE_MAP()

    void OnSizeCheck();
    void OnAttachmentCheck();
    void OnDateCheck();
    void OnDestroy();
    bool IsChecked(UINT id) const { return ::IsDlgButtonChecked(m_hwnd, id) == BST_CHECKED; }
    void Check(UINT id, bool on) { ::CheckDlgButton(m_hwnd, id, on ? BST_CHECKED : BST_UNCHECKED); }
    void Enable(UINT id, bool on) { ::EnableWindow(GetDlgItem(id), on); }
    std::wstring ItemText(UINT id) const;
    // A checked size box's value, or 0 when the box is off; false when
    // the box is on and its text is no valid size.
    bool ReadSize(UINT check, UINT edit, DWORD& bytes) const;

    OlkFilterSettings m_filters{};
    PlumeButton m_ok, m_cancel;
    // Size, attachments, date; before, after.
    std::array<PlumeButton, 3> m_boxes;
    std::array<PlumeButton, 2> m_radios;
    std::array<PlumeEditBox, 2> m_edits;
    fw::DateTimePicker m_date;
    // The stored date as the picker showed it at start.
    SYSTEMTIME m_shownDate{};
    bool m_dateShown = false;
    ProgramIcons m_icons;
};

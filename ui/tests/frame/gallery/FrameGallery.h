#pragma once
// A framed skinned dialog with every control of the frame family: caption
// with icon and buttons, list view in a frame panel with skinned scroll
// bars, edit boxes, combo box, progress bar, slider and date-time pickers.
#include "ui/lists/PlumeComboBox.h"
#include "ui/edits/PlumeDateTime.h"
#include "ui/dialogs/PlumeDialog.h"
#include "ui/lists/PlumeListBox.h"
#include "ui/edits/PlumeNumericEdit.h"
#include "ui/progress/PlumeProgressBar.h"
#include "ui/tests/UiTestSupport.h"

#include <string>
#include <vector>

class FrameGallery : public PlumeDialog {
public:
    using Probe = GalleryProbe;

    FrameGallery();
    bool Build(POINT topLeft);
    // Pixels the screen must show, away from text.
    std::vector<Probe> Probes();

private:
    POINT InGallery(HWND control, int x, int y) const;

    PlumeListBox m_list;
    PlumeEditBox m_notes;
    PlumeNumericEdit m_size;
    PlumeComboBox m_language;
    PlumeProgressBar m_capacity;
    PlumeProgressBar m_slider;
    PlumeDateTime m_date;
    PlumeDateTime m_time;
};

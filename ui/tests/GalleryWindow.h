#pragma once
// A window that shows every skinned button and static control, for the
// gallery screenshot and the tests that probe it.
#include "ui/buttons/PlumeButton.h"
#include "ui/pictures/PlumeFingerPrint.h"
#include "ui/labels/PlumeGroupBox.h"
#include "ui/pictures/PlumeHandPicture.h"
#include "ui/labels/PlumeHyperLink.h"
#include "ui/labels/PlumeLabel.h"
#include "ui/pictures/PlumePicture.h"
#include "ui/tests/SkinTestHost.h"
#include "ui/tests/UiTestSupport.h"

#include <memory>
#include <string>
#include <vector>

class GalleryWindow : public SkinTestHost {
public:
    using Probe = GalleryProbe;

    // Creates the window at `origin` (screen) with all controls.
    bool Build(POINT origin);
    const std::vector<Probe>& Probes() const { return m_probes; }

private:
    PlumeButton& AddButton(const std::wstring& text, DWORD style, const RECT& r, int skin);
    PlumeGroupBox& AddGroup(const std::wstring& title, const RECT& r);
    PlumePicture& AddPicture(UINT bitmapId, POINT at);
    void ProbeBitmap(const std::wstring& what, HWND control, UINT bitmapId, POINT in, POINT bitmapAt);

    std::vector<std::unique_ptr<fw::Window>> m_controls;
    std::vector<Probe> m_probes;
    UINT m_nextId = 1000;
};

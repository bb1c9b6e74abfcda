#pragma once
// Anchors: keeps a window's children at their distances from the edges the
// caller names while the window is resized. Record the children once they
// are placed (OnInitDialog, after Create); call Resize from WM_SIZE.
#include <windows.h>

#include <vector>

namespace fw {

class Anchors {
public:
    enum Edge : unsigned { Left = 1, Top = 2, Right = 4, Bottom = 8 };

    // Left|Right stretches the child with the parent, Right alone moves it
    // with the right edge, Left alone leaves it (the same for Top/Bottom).
    bool Add(HWND parent, UINT childId, unsigned edges);
    // The parent's new client size.
    void Resize(int cx, int cy);

private:
    struct Child {
        HWND hwnd;
        unsigned edges;
        RECT margins;   // left, top from the top-left corner; right, bottom from the other corner
    };
    HWND m_parent = nullptr;
    std::vector<Child> m_children;
};

} // namespace fw

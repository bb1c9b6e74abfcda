// Every control of the gallery is drawn: probes of pixels away from text.
#include "ui/tests/GalleryWindow.h"

#include <gtest/gtest.h>

TEST(Gallery, EveryControlIsDrawn)
{
    GalleryWindow gallery;
    ASSERT_TRUE(gallery.Build(POINT{10, 560}));
    PumpFor(200);
    gallery.Invalidate();
    gallery.UpdateWindow();
    ASSERT_GE(gallery.Probes().size(), 10u);
    for (const GalleryWindow::Probe& probe : gallery.Probes()) {
        const COLORREF seen = PixelOf(gallery, probe.at.x, probe.at.y);
        EXPECT_EQ(seen, probe.color) << std::string(probe.what.begin(), probe.what.end()) << " at "
                                     << probe.at.x << "," << probe.at.y;
    }
}

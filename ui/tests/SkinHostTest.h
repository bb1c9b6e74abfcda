#pragma once
// A test suite whose tests share one skin test host, created visible and
// topmost at the given screen rectangle for the whole suite.
#include "ui/tests/SkinTestHost.h"

#include <gtest/gtest.h>

template <LONG Left, LONG Top, LONG Right, LONG Bottom>
class SkinHostTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        EnsureSkin();
        hostWindow = new SkinTestHost;
        hostWindow->CreateHost(RECT{Left, Top, Right, Bottom});
    }
    static void TearDownTestSuite()
    {
        delete hostWindow;
        hostWindow = nullptr;
    }
    void SetUp() override { ASSERT_NE(host.Hwnd(), nullptr); }

    static inline SkinTestHost* hostWindow = nullptr;
    SkinTestHost& host = *hostWindow;
};

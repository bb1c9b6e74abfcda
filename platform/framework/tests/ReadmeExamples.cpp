// The examples of README.md, as they stand there (ids from the test
// resources), compiled and run.
#include "platform/framework/controls/Button.h"
#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/MessageLoop.h"
#include "platform/framework/windows/Module.h"
#include "platform/framework/threads/UiThread.h"
#include "platform/framework/windows/Window.h"
#include "platform/framework/tests/ScriptDialog.h"
#include "platform/framework/tests/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// --- A window class with a message map
class MyPanel : public fw::Window {
public:
    bool Create(HWND parent, const RECT& rect, UINT id)
    {
        return fw::Window::Create(nullptr, L"MyPanel", WS_CHILD | WS_VISIBLE, rect, parent, id);
    }
    int oks = 0;

private:
    void OnPaint();
    void OnSize(UINT, int, int) {}
    void OnLButtonDown(UINT, POINT) {}
    LRESULT OnSetText(WPARAM wParam, LPARAM lParam);   // raw form
    void OnOk() { ++oks; }

    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(MyPanel, fw::Window)
    FW_ON(WM_PAINT, OnPaint)
    FW_ON(WM_SIZE, OnSize)
    FW_ON(WM_LBUTTONDOWN, OnLButtonDown)
    FW_MESSAGE(WM_SETTEXT, OnSetText)
    FW_COMMAND(IDOK, OnOk)
FW_END_MESSAGE_MAP()

void MyPanel::OnPaint()
{
    fw::PaintDc dc(m_hwnd);
    dc.FillSolidRect(GetClientRect(), RGB(255, 255, 255));
}

LRESULT MyPanel::OnSetText(WPARAM, LPARAM)
{
    LRESULT result = Default();   // the previous procedure stores the text
    Invalidate();
    return result;
}

// --- Reflection
class MyButton : public fw::Button {
public:
    int clicks = 0;

private:
    bool OnClicked()
    {
        ++clicks;
        return false;
    }
    FW_DECLARE_MESSAGE_MAP()
};

FW_BEGIN_MESSAGE_MAP(MyButton, fw::Button)
    FW_REFLECT_COMMAND(BN_CLICKED, OnClicked)
FW_END_MESSAGE_MAP()

// --- Dialogs
class CMyDlg : public fw::Dialog {
public:
    explicit CMyDlg(HWND parent) : fw::Dialog(IDD_TEST, parent) {}
    MyButton button;

protected:
    bool OnInitDialog() override
    {
        fw::Dialog::OnInitDialog();
        button.SubclassDlgItem(IDC_BUTTON, m_hwnd);
        CenterWindow();
        PostMessage(WM_COMMAND, MAKEWPARAM(IDC_BUTTON, BN_CLICKED), reinterpret_cast<LPARAM>(button.Hwnd()));
        PostMessage(WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(IDOK)));
        return true;
    }
    void OnOK() override { EndDialog(IDOK); }
};

TEST(Readme, WindowDialogAndReflectedControl)
{
    fw::Window owner;
    ASSERT_TRUE(owner.Create(nullptr, L"owner", WS_POPUP | WS_VISIBLE, RECT{0, 0, 300, 200}, nullptr, 0));
    auto* panel = new MyPanel;
    ASSERT_TRUE(panel->Create(owner.Hwnd(), RECT{0, 0, 100, 50}, 7));
    panel->SetWindowText(L"panel");
    EXPECT_EQ(panel->GetWindowText(), L"panel");
    panel->SendMessage(WM_COMMAND, MAKEWPARAM(IDOK, 0));
    EXPECT_EQ(panel->oks, 1);
    panel->UpdateWindow();
    fw::Window::DestroyAndDelete(panel);

    CMyDlg dlg(owner.Hwnd());
    INT_PTR result = dlg.DoModal();   // -1: no template / no window
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(dlg.button.clicks, 1);
    owner.DestroyWindow();
}

TEST(Readme, GdiObjectsOutliveTheirDc)
{
    fw::ClientDc dc(nullptr);
    const int cx = 20, cy = 10;
    fw::Bitmap image;                     // made before the DC it is selected into,
    image.CreateCompatible(dc, cx, cy);   // so it outlives the selection
    {
        fw::MemoryDc mem(dc);             // DeleteDC at the end
        auto imageInMem = mem.SelectObject(image);   // put back when the guard goes away
        mem.FillSolidRect(RECT{0, 0, cx, cy}, RGB(240, 240, 240));
        EXPECT_EQ(mem.GetPixel(3, 3), RGB(240, 240, 240));
        imageInMem.Restore();             // or early, before `image` changes hands
        EXPECT_NE(::GetCurrentObject(mem, OBJ_BITMAP), image.Get());
    }
    // No longer selected anywhere: deleting it works.
    EXPECT_TRUE(::DeleteObject(image.Detach()));
}

TEST(Readme, AWorkerCallsTheUiThread)
{
    Watchdog watchdog("a worker asking the UI thread", 20000);
    fw::ThreadQueue ui;   // made on the UI thread
    int shown = 0;
    fw::WorkerThread worker([&] {
        int n = 6;                                                // worker thread
        bool go = ui.Call([&] { return n == 6; }).get();          // runs on the UI thread, worker waits
        ui.Post([&shown, n, go] { shown = go ? n : -1; });        // fire and forget
    });
    ASSERT_TRUE(worker.Start());
    ASSERT_TRUE(worker.Wait(10000));   // answers the worker's call while it waits
    worker.Join();
    fw::PumpPendingMessages();
    EXPECT_EQ(shown, 6);
}

TEST(Readme, ResourcesComeFromTheCodesModule)
{
    EXPECT_EQ(fw::ResourceModule(), fw::CodeModule());
    EXPECT_EQ(fw::CodeModule(), ::GetModuleHandleW(nullptr));   // linked into this program
    EXPECT_EQ(fw::LoadResourceString(4242), L"");
}

} // namespace

/*
 * Helpers for the tree-list windows: class registration, loading an image strip and drawing a
 * raised frame.
 */
#include "ui/treelist/TreeListResources.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/windows/Exceptions.h"
#include "platform/framework/gdi/GdiObject.h"
#include "platform/framework/windows/Module.h"

void RegisterTreeListWindowClass(const wchar_t* name, UINT classStyle, HBRUSH background)
{
    // The module of the code that creates the windows (a DLL's own, not the
    // program's that loaded it).
    HINSTANCE module = fw::CodeModule();
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // A class already registered is left as it is, so each constructor may call this, and the
    // first caller's style and brush stay in force.
    if (::GetClassInfoExW(module, name, &wc))
        return;
    wc = WNDCLASSEXW{};
    wc.cbSize = sizeof(wc);
    wc.style = classStyle;
    wc.lpfnWndProc = ::DefWindowProcW;
    wc.hInstance = module;
    wc.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = background;
    wc.lpszClassName = name;
    if (::RegisterClassExW(&wc) == 0 && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
        throw fw::ResourceException("cannot register a tree-list window class");
}

bool LoadTreeListImages(fw::ImageList& list, UINT id, int cx)
{
    fw::Bitmap bitmap;
    if (!bitmap.Load(id))
        return false;
    const SIZE size = bitmap.GetSize();
    // The count comes from the bitmap's width: 64 pixels with cx 16 make 4 images. cx must not be
    // 0.
    if (!list.Create(cx, size.cy, ILC_COLOR32 | ILC_MASK, size.cx / cx, 4))
        return false;
    // The result is the index of the first image added, so 0 is success and -1 failure.
    return list.AddMasked(bitmap.Get(), RGB(255, 0, 255)) >= 0;
}

void DrawRaisedFrame(HDC dc, const RECT& r, COLORREF light, COLORREF dark)
{
    fw::Dc d(dc);
    d.FillSolidRect(RECT{r.left, r.top, r.right, r.top + 1}, light);
    d.FillSolidRect(RECT{r.left, r.top, r.left + 1, r.bottom}, light);
    // Drawn after the light strips, so the top right and bottom left corner pixels end up dark.
    d.FillSolidRect(RECT{r.left, r.bottom - 1, r.right, r.bottom}, dark);
    d.FillSolidRect(RECT{r.right - 1, r.top, r.right, r.bottom}, dark);
}

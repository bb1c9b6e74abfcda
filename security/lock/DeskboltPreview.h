#pragma once
// The preview of a lock picture, drawn away from the UI thread: a worker
// loads the picture as an OLE picture and renders it stretched over a bitmap
// of the preview's size, then posts the bitmap to the dialog. Workers touch
// no window and no object of the dialog.
#include <windows.h>
#include <ocidl.h>

#include <string>

// Loads the picture file at path (BMP, JPEG, GIF, icon or metafile) as an
// OLE picture; nullptr when it cannot be read or is no picture. The file is
// read with sharing open, so several loads of one file may run at once.
// The caller releases the picture. COM must be initialised on the thread.
IPicture* LoadPictureFile(const std::wstring& path);

// The picture at path stretched over a 32-bit bitmap of cx by cy pixels
// (the aspect ratio is not kept); nullptr when it cannot be loaded. The
// caller owns the bitmap. COM must be initialised on the calling thread.
HBITMAP RenderPicturePreview(const std::wstring& path, int cx, int cy);

// Starts a worker (COM initialised on it while it works) that renders path
// and posts `message` (wParam = generation, lParam = the HBITMAP, which the
// receiver deletes) to target; nothing is posted when the picture does not
// load, and the bitmap is deleted when the post fails. Never waited for.
bool StartPreviewWorker(HWND target, UINT message, WPARAM generation, const std::wstring& path, int cx, int cy);

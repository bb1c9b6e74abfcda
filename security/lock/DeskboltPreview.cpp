/*
 * Turns a picture file into a bitmap of a wanted size without holding up the calling thread.
 * StartPreviewWorker packs the request into a heap job and starts a thread, which owns the job
 * from then on. The thread gets the bitmap from RenderPicturePreview, which loads through
 * LoadPictureFile, and posts it with the generation number it was given, so a receiver can drop
 * late results.
 */
#include "security/lock/DeskboltPreview.h"

#include "platform/framework/gdi/Dc.h"
#include "platform/framework/gdi/GdiObject.h"

#include <ole2.h>
#include <olectl.h>
#include <process.h>

#include <memory>

IPicture* LoadPictureFile(const std::wstring& path)
{
    // Not OleLoadPicturePath: Wine's opens the file without sharing, so two
    // quick selections of one picture made the later load fail.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    LARGE_INTEGER size = {};
    constexpr LONGLONG kLargestPicture = 256LL * 1024 * 1024;
    HGLOBAL memory = nullptr;
    DWORD read = 0;
    // Empty files and files above 256 MB get no buffer; the limit also keeps the size within the
    // DWORD that ReadFile takes.
    if (GetFileSizeEx(file, &size) && size.QuadPart > 0 && size.QuadPart <= kLargestPicture)
        memory = GlobalAlloc(GMEM_MOVEABLE, static_cast<SIZE_T>(size.QuadPart));
    bool loaded = false;
    if (memory) {
        if (void* bytes = GlobalLock(memory)) {
            loaded = ReadFile(file, bytes, static_cast<DWORD>(size.QuadPart), &read, nullptr)
                     && read == static_cast<DWORD>(size.QuadPart);
            GlobalUnlock(memory);
        }
    }
    CloseHandle(file);
    IStream* stream = nullptr;
    // Until a stream exists the block is freed here; TRUE then makes the stream its owner.
    if (!loaded || FAILED(CreateStreamOnHGlobal(memory, TRUE, &stream)) || !stream) {
        if (memory)
            GlobalFree(memory);
        return nullptr;
    }
    IPicture* picture = nullptr;
    if (FAILED(OleLoadPicture(stream, static_cast<LONG>(read), FALSE, IID_IPicture,
                              reinterpret_cast<void**>(&picture))))
        picture = nullptr;
    stream->Release();   // frees the memory with it
    return picture;
}

HBITMAP RenderPicturePreview(const std::wstring& path, int cx, int cy)
{
    if (cx <= 0 || cy <= 0)
        return nullptr;
    IPicture* picture = LoadPictureFile(path);
    if (!picture)
        return nullptr;
    OLE_XSIZE_HIMETRIC width = 0;
    OLE_YSIZE_HIMETRIC height = 0;
    picture->get_Width(&width);
    picture->get_Height(&height);
    fw::MemoryDc memory;
    fw::Bitmap bitmap;
    bool drawn = false;
    if (memory.IsValid() && bitmap.CreateDib(cx, cy)) {
        auto selected = memory.SelectObject(bitmap);
        // Himetric heights run upward, so the source starts at height and extends by -height to
        // come out upright.
        drawn = SUCCEEDED(picture->Render(memory, 0, 0, cx, cy, 0, height, width, -height, nullptr));
        // Finishes batched drawing before the bitmap goes to another thread.
        GdiFlush();
    }
    picture->Release();
    return drawn ? bitmap.Detach() : nullptr;
}

namespace {

struct PreviewJob {
    HWND target;
    UINT message;
    WPARAM generation;
    std::wstring path;
    int cx;
    int cy;
};

unsigned __stdcall PreviewThread(void* parameter)
{
    std::unique_ptr<PreviewJob> job(static_cast<PreviewJob*>(parameter));
    // An exception leaving the thread function would end the process; caught here, it only costs
    // the preview.
    try {
        const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        HBITMAP bitmap = RenderPicturePreview(job->path, job->cx, job->cy);
        // Only a successful CoInitializeEx, S_FALSE included, may be balanced.
        if (SUCCEEDED(com))
            CoUninitialize();
        if (bitmap && !PostMessageW(job->target, job->message, job->generation, reinterpret_cast<LPARAM>(bitmap)))
            DeleteObject(bitmap);
    } catch (...) {
    }
    return 0;
}

} // namespace

bool StartPreviewWorker(HWND target, UINT message, WPARAM generation, const std::wstring& path, int cx, int cy)
{
    auto* job = new PreviewJob{target, message, generation, path, cx, cy};
    const uintptr_t thread = _beginthreadex(nullptr, 0, PreviewThread, job, 0, nullptr);
    if (!thread) {
        delete job;
        return false;
    }
    CloseHandle(reinterpret_cast<HANDLE>(thread));
    return true;
}

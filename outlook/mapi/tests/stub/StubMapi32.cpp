// A mapi32.dll that lacks OpenStreamOnFile: the loader must refuse it. Every
// entry point it has fails, so a caller that went on would notice.
#include <windows.h>

extern "C" {
HRESULT WINAPI MAPIInitialize(void*) { return E_FAIL; }
void WINAPI MAPIUninitialize() {}
HRESULT WINAPI MAPIAdminProfiles(ULONG, void**) { return E_FAIL; }
HRESULT WINAPI MAPILogonEx(ULONG_PTR, void*, void*, ULONG, void**) { return E_FAIL; }
HRESULT WINAPI MAPIAllocateBuffer(ULONG, void**) { return E_FAIL; }
ULONG WINAPI MAPIFreeBuffer(void*) { return 0; }
}

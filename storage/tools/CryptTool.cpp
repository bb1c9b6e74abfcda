// zcrypt-tool: encrypts or decrypts one file with a cipher of the storage
// layer, for the check scripts and the benchmark.
//   zcrypt-tool enc|dec <algorithm id, hex> <password> <source> <target> [read size]
// Prints "ok <milliseconds>" and exits 0, or prints the result code and its
// text and exits 1 (2 for bad arguments).
#include "storage/CryptBase.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"

#include <cstdio>
#include <cwchar>

int wmain(int argc, wchar_t** argv)
{
    if (argc < 6 || (std::wcscmp(argv[1], L"enc") != 0 && std::wcscmp(argv[1], L"dec") != 0)) {
        std::fwprintf(stderr, L"usage: zcrypt-tool enc|dec <alg hex> <password> <source> <target> [read size]\n");
        return 2;
    }
    const bool encrypt = std::wcscmp(argv[1], L"enc") == 0;
    const auto algorithm = static_cast<ALG_ID>(std::wcstoul(argv[2], nullptr, 16));
    CryptPtr crypt;
    HRESULT hr = crypt.Create(algorithm, argv[3]);
    if (SUCCEEDED(hr)) {
        if (argc > 6)
            static_cast<CryptBase*>(crypt.Get())->SetIoChunkSize(std::wcstoul(argv[6], nullptr, 10));
        LARGE_INTEGER frequency{}, start{}, end{};
        ::QueryPerformanceFrequency(&frequency);
        ::QueryPerformanceCounter(&start);
        hr = encrypt ? crypt->EncryptFile(argv[4], argv[5]) : crypt->DecryptFile(argv[4], argv[5]);
        ::QueryPerformanceCounter(&end);
        if (SUCCEEDED(hr)) {
            std::wprintf(L"ok %.3f\n", 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) /
                                           static_cast<double>(frequency.QuadPart));
            return 0;
        }
    }
    const wchar_t* text = CryptResult::Text(hr);
    std::wprintf(L"0x%08lX %ls\n", static_cast<unsigned long>(hr), text ? text : L"");
    return 1;
}

// zcrypt-tool: encrypts or decrypts one file with a cipher of the storage
// layer, or times the cipher alone in memory, for the check scripts and the
// benchmark.
//   zcrypt-tool enc|dec <algorithm id, hex> <password> <source> <target> [read size]
// Prints "ok <milliseconds>" and exits 0, or prints the result code and its
// text and exits 1 (2 for bad arguments).
//   zcrypt-tool speed <algorithm id, hex> <password> <milliseconds> <threads> [bytes per call]
// Every thread encrypts its own buffer (16384 bytes unless told) over and
// over in place for the given time, then decrypts it likewise; all threads
// share one keyed cipher, as the file code's parts do. Prints
// "enc <bytes> <milliseconds>" and "dec <bytes> <milliseconds>" (all threads
// together, wall time), "sample <hex>" (the first 16 bytes of the buffer
// holding the bytes 0, 1, 2, ... encrypted once) and "ok"; exits 1 when a
// buffer does not come back to its bytes after as many decryptions as
// encryptions.
#include "storage/CryptBase.h"
#include "storage/CryptPtr.h"
#include "storage/CryptResult.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cwchar>
#include <thread>
#include <vector>

namespace {

double Milliseconds(const LARGE_INTEGER& start, const LARGE_INTEGER& end)
{
    LARGE_INTEGER frequency{};
    ::QueryPerformanceFrequency(&frequency);
    return 1000.0 * static_cast<double>(end.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
}

int Fail(HRESULT hr)
{
    const wchar_t* text = CryptResult::Text(hr);
    std::wprintf(L"0x%08lX %ls\n", static_cast<unsigned long>(hr), text ? text : L"");
    return 1;
}

int FileStep(ICrypt* crypt, bool encrypt, int argc, wchar_t** argv)
{
    if (argc > 6)
        static_cast<CryptBase*>(crypt)->SetIoChunkSize(std::wcstoul(argv[6], nullptr, 10));
    LARGE_INTEGER start{}, end{};
    ::QueryPerformanceCounter(&start);
    const HRESULT hr = encrypt ? crypt->EncryptFile(argv[4], argv[5]) : crypt->DecryptFile(argv[4], argv[5]);
    ::QueryPerformanceCounter(&end);
    if (FAILED(hr))
        return Fail(hr);
    std::wprintf(L"ok %.3f\n", Milliseconds(start, end));
    return 0;
}

// One buffer per thread, each on its own cache lines.
struct alignas(64) Lane {
    std::vector<BYTE> data;
    unsigned long long calls = 0;
    HRESULT hr = S_OK;
};

// Runs every lane's calls of one direction until the time is up; the wall
// time from the common start to the last lane's end, in milliseconds.
double TimedRun(ICrypt* crypt, std::vector<Lane>& lanes, bool encrypt, DWORD milliseconds)
{
    std::atomic<bool> go{false}, stop{false};
    std::atomic<unsigned> ready{0};
    std::vector<std::thread> threads;
    for (Lane& lane : lanes) {
        lane.calls = 0;
        threads.emplace_back([&, lanePtr = &lane] {
            Lane& own = *lanePtr;
            const DWORD size = static_cast<DWORD>(own.data.size());
            ready.fetch_add(1);
            while (!go.load(std::memory_order_acquire))
                std::this_thread::yield();
            do {
                DWORD length = size;
                own.hr = encrypt ? crypt->Encrypt(own.data.data(), &length, size, FALSE)
                                 : crypt->Decrypt(own.data.data(), &length, FALSE);
                if (FAILED(own.hr) || length != size)
                    break;
                ++own.calls;
            } while (!stop.load(std::memory_order_relaxed));
        });
    }
    while (ready.load() < lanes.size())
        std::this_thread::yield();
    LARGE_INTEGER start{}, end{};
    ::QueryPerformanceCounter(&start);
    go.store(true, std::memory_order_release);
    ::Sleep(milliseconds);
    stop.store(true);
    for (std::thread& thread : threads)
        thread.join();
    ::QueryPerformanceCounter(&end);
    return Milliseconds(start, end);
}

// Brings a lane back by the calls one direction made more than the other.
HRESULT Balance(ICrypt* crypt, Lane& lane, unsigned long long encryptions, unsigned long long decryptions)
{
    const DWORD size = static_cast<DWORD>(lane.data.size());
    for (; decryptions < encryptions; ++decryptions) {
        DWORD length = size;
        if (const HRESULT hr = crypt->Decrypt(lane.data.data(), &length, FALSE); FAILED(hr))
            return hr;
    }
    for (; encryptions < decryptions; ++encryptions) {
        DWORD length = size;
        if (const HRESULT hr = crypt->Encrypt(lane.data.data(), &length, size, FALSE); FAILED(hr))
            return hr;
    }
    return S_OK;
}

int Speed(ICrypt* crypt, int argc, wchar_t** argv)
{
    const DWORD milliseconds = std::wcstoul(argv[4], nullptr, 10);
    const unsigned threads = std::wcstoul(argv[5], nullptr, 10);
    const DWORD bytes = argc > 6 ? std::wcstoul(argv[6], nullptr, 10) : 16384;
    if (threads < 1 || threads > 256 || bytes < 16 || bytes % 16 != 0 || bytes > (64u << 20)) {
        std::fwprintf(stderr, L"speed: 1-256 threads and a multiple of 16 bytes up to 64 MiB per call\n");
        return 2;
    }
    std::vector<BYTE> pattern(bytes);
    for (DWORD i = 0; i < bytes; ++i)
        pattern[i] = static_cast<BYTE>(i);

    // The sample, and the key schedule prepared here before the threads share it.
    std::vector<BYTE> sample(pattern);
    DWORD length = bytes;
    if (const HRESULT hr = crypt->Encrypt(sample.data(), &length, bytes, FALSE); FAILED(hr))
        return Fail(hr);

    std::vector<Lane> lanes(threads);
    for (Lane& lane : lanes)
        lane.data = pattern;
    std::vector<unsigned long long> encryptions(threads);
    for (const bool encrypt : {true, false}) {
        length = 0;
        const HRESULT hr = encrypt ? crypt->Encrypt(sample.data(), &length, 0, FALSE)
                                   : crypt->Decrypt(sample.data(), &length, FALSE);
        if (FAILED(hr))
            return Fail(hr);
        const double elapsed = TimedRun(crypt, lanes, encrypt, milliseconds);
        unsigned long long calls = 0;
        for (unsigned i = 0; i < threads; ++i) {
            if (FAILED(lanes[i].hr))
                return Fail(lanes[i].hr);
            calls += lanes[i].calls;
            if (encrypt)
                encryptions[i] = lanes[i].calls;
        }
        std::wprintf(L"%ls %llu %.3f\n", encrypt ? L"enc" : L"dec", calls * bytes, elapsed);
    }
    for (unsigned i = 0; i < threads; ++i) {
        if (const HRESULT hr = Balance(crypt, lanes[i], encryptions[i], lanes[i].calls); FAILED(hr))
            return Fail(hr);
        if (lanes[i].data != pattern) {
            std::wprintf(L"thread %u: the buffer did not come back\n", i);
            return 1;
        }
    }
    std::wprintf(L"sample ");
    for (int i = 0; i < 16; ++i)
        std::wprintf(L"%02x", sample[i]);
    std::wprintf(L"\nok\n");
    return 0;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const bool speed = argc >= 6 && std::wcscmp(argv[1], L"speed") == 0;
    if (!speed && (argc < 6 || (std::wcscmp(argv[1], L"enc") != 0 && std::wcscmp(argv[1], L"dec") != 0))) {
        std::fwprintf(stderr, L"usage: zcrypt-tool enc|dec <alg hex> <password> <source> <target> [read size]\n"
                              L"       zcrypt-tool speed <alg hex> <password> <milliseconds> <threads> [bytes]\n");
        return 2;
    }
    const auto algorithm = static_cast<ALG_ID>(std::wcstoul(argv[2], nullptr, 16));
    CryptPtr crypt;
    if (const HRESULT hr = crypt.Create(algorithm, argv[3]); FAILED(hr))
        return Fail(hr);
    if (speed)
        return Speed(crypt.Get(), argc, argv);
    return FileStep(crypt.Get(), std::wcscmp(argv[1], L"enc") == 0, argc, argv);
}

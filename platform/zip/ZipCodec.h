#pragma once
// Streaming decompressors for the methods the kit reads (stored, deflate,
// bzip2) and the deflate compressor it writes with.
#include <cstddef>
#include <cstdint>
#include <memory>

namespace zip {

class ZipDecoder {
public:
    virtual ~ZipDecoder() = default;
    // Consumes input from in/inSize (advanced past what was used) and writes
    // at most outSize bytes to out; returns the count written. Sets ended at
    // the end of the compressed stream. Throws BadArchive on damaged data.
    virtual std::size_t Decode(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out,
                               std::size_t outSize, bool& ended) = 0;

    // Throws Unsupported for any other method.
    static std::unique_ptr<ZipDecoder> Create(std::uint16_t method);
};

class ZipDeflater {
public:
    // level: 1..9, or -1 for zlib's default.
    explicit ZipDeflater(int level);
    ~ZipDeflater();
    ZipDeflater(const ZipDeflater&) = delete;
    ZipDeflater& operator=(const ZipDeflater&) = delete;

    // Compresses all of in (finish on the last piece) and returns the bytes
    // written to out; call again with size 0 while more output is pending.
    // done becomes true once the stream is complete.
    std::size_t Deflate(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out, std::size_t outSize,
                        bool finish, bool& done);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace zip

#pragma once
// Streaming decompressors for the methods the kit reads (stored, deflate,
// bzip2) and the deflate compressor it writes with.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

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

// Deflates a stream in blocks on several threads. Each block is compressed
// with the 32 KiB before it as dictionary and ends on a byte boundary (sync
// flush); the last one ends the stream, so the concatenated outputs form one
// ordinary deflate stream.
class ZipBlockDeflater {
public:
    // level: 1..9, or -1 for zlib's default; threads: at most this many
    // blocks are compressed at once.
    ZipBlockDeflater(int level, unsigned threads);

    struct Block {
        const std::uint8_t* data = nullptr;
        std::size_t size = 0;
        std::vector<std::uint8_t> output;
    };
    // Compresses the next blocks of the stream in order (at most threads of
    // them); last ends the stream (it may come with no block at all).
    // Throws Unsupported when zlib fails.
    void Compress(std::vector<Block>& blocks, std::size_t count, bool last);
    unsigned Threads() const { return m_threads; }

private:
    int m_level;
    unsigned m_threads;
    std::vector<std::uint8_t> m_dictionary;   // the last 32 KiB compressed so far
};

} // namespace zip

/*
 * Decompresses entry data through one of three stream decoders picked by method number, and
 * compresses data for writing as parallel blocks. A decoder holds its library's state between
 * calls and has no reset, so one object serves one stream: the caller keeps calling Decode with
 * the advanced input until the data ends. On the write side, Compress hands each block the bytes
 * that precede it, deflates the blocks independently and carries the stream's tail in m_dictionary
 * to the next call. Calls must therefore follow stream order, with last set on the final one.
 */
#include "platform/zip/ZipCodec.h"

#include "platform/zip/ZipEntry.h"
#include "platform/zip/ZipException.h"

#define BZ_EXPORT
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>
#include <thread>

namespace zip {

namespace {

// zlib and bzip2 count available bytes in unsigned int, which a 64-bit size_t can exceed. A call
// is capped at 2147483647 bytes each way; the rest stays in inSize for the next call.
constexpr std::size_t MaxChunk = std::numeric_limits<unsigned>::max() / 2;

class StoredDecoder final : public ZipDecoder {
public:
    std::size_t Decode(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out, std::size_t outSize,
                       bool& ended) override
    {
        std::size_t count = std::min(inSize, outSize);
        std::memcpy(out, in, count);
        in += count;
        inSize -= count;
        ended = false;   // a stored entry ends where its recorded size does
        return count;
    }
};

class InflateDecoder final : public ZipDecoder {
public:
    InflateDecoder()
    {
        // Negative window bits select raw deflate, the form zip entries hold, with no zlib header
        // or checksum around it.
        if (inflateInit2(&m_stream, -MAX_WBITS) != Z_OK)
            throw ZipException(ZipError::Unsupported, "cannot start inflate");
    }
    ~InflateDecoder() override { inflateEnd(&m_stream); }

    std::size_t Decode(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out, std::size_t outSize,
                       bool& ended) override
    {
        m_stream.next_in = const_cast<Bytef*>(in);
        m_stream.avail_in = static_cast<uInt>(std::min(inSize, MaxChunk));
        m_stream.next_out = out;
        m_stream.avail_out = static_cast<uInt>(std::min(outSize, MaxChunk));
        uInt before = m_stream.avail_in;
        uInt room = m_stream.avail_out;
        int rc = inflate(&m_stream, Z_NO_FLUSH);
        // Z_BUF_ERROR only means that no progress was possible, for example with no input left. It
        // returns 0 bytes with ended false, so the caller has to notice a stream that stops short.
        if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR)
            throw ZipException(ZipError::BadArchive, "deflate data is damaged");
        std::size_t used = before - m_stream.avail_in;
        in += used;
        inSize -= used;
        ended = rc == Z_STREAM_END;
        return room - m_stream.avail_out;
    }

private:
    z_stream m_stream{};
};

class Bzip2Decoder final : public ZipDecoder {
public:
    Bzip2Decoder()
    {
        if (BZ2_bzDecompressInit(&m_stream, 0, 0) != BZ_OK)
            throw ZipException(ZipError::Unsupported, "cannot start bzip2");
    }
    ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&m_stream); }

    std::size_t Decode(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out, std::size_t outSize,
                       bool& ended) override
    {
        m_stream.next_in = reinterpret_cast<char*>(const_cast<std::uint8_t*>(in));
        m_stream.avail_in = static_cast<unsigned>(std::min(inSize, MaxChunk));
        m_stream.next_out = reinterpret_cast<char*>(out);
        m_stream.avail_out = static_cast<unsigned>(std::min(outSize, MaxChunk));
        unsigned before = m_stream.avail_in;
        unsigned room = m_stream.avail_out;
        int rc = BZ2_bzDecompress(&m_stream);
        // Truncated input is not an error here either: bzip2 returns BZ_OK while it waits for more
        // bytes, and ended stays false.
        if (rc != BZ_OK && rc != BZ_STREAM_END)
            throw ZipException(ZipError::BadArchive, "bzip2 data is damaged");
        std::size_t used = before - m_stream.avail_in;
        in += used;
        inSize -= used;
        ended = rc == BZ_STREAM_END;
        return room - m_stream.avail_out;
    }

private:
    bz_stream m_stream{};
};

} // namespace

std::unique_ptr<ZipDecoder> ZipDecoder::Create(std::uint16_t method)
{
    switch (method) {
    case MethodStored: return std::make_unique<StoredDecoder>();
    case MethodDeflate: return std::make_unique<InflateDecoder>();
    case MethodBzip2: return std::make_unique<Bzip2Decoder>();
    default: throw ZipException(ZipError::Unsupported, "compression method not supported");
    }
}

namespace {

constexpr std::size_t Window = 32768;

// Makes one raw deflate piece with a zlib state of its own, so calls can run side by side. A zlib
// failure comes back as false, which Compress turns into an exception after the workers are
// joined.
bool DeflateBlock(int level, const std::vector<std::uint8_t>& dictionary, ZipBlockDeflater::Block& block, bool last)
{
    z_stream s{};
    if (deflateInit2(&s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    bool ok = dictionary.empty() ||
              deflateSetDictionary(&s, dictionary.data(), static_cast<uInt>(dictionary.size())) == Z_OK;
    block.output.resize(deflateBound(&s, static_cast<uLong>(block.size)) + 64);
    s.next_in = const_cast<Bytef*>(block.data);
    s.avail_in = static_cast<uInt>(block.size);
    s.next_out = block.output.data();
    s.avail_out = static_cast<uInt>(block.output.size());
    while (ok) {
        int rc = deflate(&s, last ? Z_FINISH : Z_SYNC_FLUSH);
        // A sync flush is complete only when all input is taken and output room remains; a full
        // buffer may still hide pending bytes. The final block instead runs until Z_STREAM_END.
        if (rc == Z_STREAM_END || (!last && rc == Z_OK && s.avail_in == 0 && s.avail_out > 0))
            break;
        if (rc != Z_OK && rc != Z_BUF_ERROR) {
            ok = false;
            break;
        }
        // The written count is taken before the resize, and next_out is set again after it because
        // growing may move the buffer.
        std::size_t used = block.output.size() - s.avail_out;
        block.output.resize(block.output.size() * 2);
        s.next_out = block.output.data() + used;
        s.avail_out = static_cast<uInt>(block.output.size() - used);
    }
    block.output.resize(block.output.size() - s.avail_out);
    deflateEnd(&s);
    return ok;
}

} // namespace

// A level outside 1 to 9, 0 included, becomes zlib's default, and 0 threads becomes 1.
ZipBlockDeflater::ZipBlockDeflater(int level, unsigned threads)
    : m_level(level < 1 || level > 9 ? Z_DEFAULT_COMPRESSION : level), m_threads(std::max(1u, threads))
{
}

void ZipBlockDeflater::Compress(std::vector<Block>& blocks, std::size_t count, bool last)
{
    if (count == 0) {
        if (!last)
            return;
        if (blocks.empty())
            blocks.resize(1);
        // An empty block still has to be deflated with Z_FINISH, since that writes the
        // end-of-stream marker.
        blocks[0].data = nullptr;
        blocks[0].size = 0;
        count = 1;
    }
    std::vector<std::vector<std::uint8_t>> dictionaries(count);
    for (std::size_t i = 0; i < count; ++i) {
        // Each dictionary is copied before any worker starts, so no block waits for another.
        // Matches refer to plain bytes, not to the previous block's output.
        dictionaries[i] = m_dictionary;
        m_dictionary.insert(m_dictionary.end(), blocks[i].data, blocks[i].data + blocks[i].size);
        // Deflate cannot refer back further than the window. With 32768 bytes held and a
        // 100000-byte block added, the first 100000 of 132768 are dropped.
        if (m_dictionary.size() > Window)
            m_dictionary.erase(m_dictionary.begin(),
                               m_dictionary.begin() + static_cast<std::ptrdiff_t>(m_dictionary.size() - Window));
    }
    // Workers write their own elements at the same time; vector<bool> would pack several results
    // into shared storage and make that a data race.
    std::vector<char> ok(count, 0);
    std::vector<std::thread> workers;
    auto run = [&](std::size_t i) { ok[i] = DeflateBlock(m_level, dictionaries[i], blocks[i], last && i + 1 == count); };
    std::size_t inline_from = count;
    // Block 0 is left for the calling thread, so count blocks need at most count - 1 workers.
    for (std::size_t i = 1; i < count && inline_from == count; ++i) {
        try {
            workers.emplace_back(run, i);
        } catch (const std::system_error&) {
            inline_from = i;   // no more threads: the rest runs here
        }
    }
    run(0);
    for (std::size_t i = inline_from; i < count; ++i)
        run(i);
    // The workers use this function's locals by reference, and their results may be read only
    // after the join.
    for (std::thread& worker : workers)
        worker.join();
    for (char result : ok)
        if (!result)
            throw ZipException(ZipError::Unsupported, "deflate failed");
}

} // namespace zip

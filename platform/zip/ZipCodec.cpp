#include "platform/zip/ZipCodec.h"

#include "platform/zip/ZipEntry.h"
#include "platform/zip/ZipException.h"

#define BZ_EXPORT
#include <bzlib.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <limits>

namespace zip {

namespace {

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

struct ZipDeflater::State {
    z_stream stream{};
};

ZipDeflater::ZipDeflater(int level) : m_state(std::make_unique<State>())
{
    if (level < -1 || level > 9 || level == 0)
        level = Z_DEFAULT_COMPRESSION;
    if (deflateInit2(&m_state->stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw ZipException(ZipError::Unsupported, "cannot start deflate");
}

ZipDeflater::~ZipDeflater()
{
    deflateEnd(&m_state->stream);
}

std::size_t ZipDeflater::Deflate(const std::uint8_t*& in, std::size_t& inSize, std::uint8_t* out,
                                 std::size_t outSize, bool finish, bool& done)
{
    z_stream& s = m_state->stream;
    s.next_in = const_cast<Bytef*>(in);
    s.avail_in = static_cast<uInt>(std::min(inSize, MaxChunk));
    s.next_out = out;
    s.avail_out = static_cast<uInt>(std::min(outSize, MaxChunk));
    uInt before = s.avail_in;
    uInt room = s.avail_out;
    bool last = finish && s.avail_in == inSize;
    int rc = deflate(&s, last ? Z_FINISH : Z_NO_FLUSH);
    if (rc == Z_STREAM_ERROR)
        throw ZipException(ZipError::BadArchive, "deflate failed");
    std::size_t used = before - s.avail_in;
    in += used;
    inSize -= used;
    done = rc == Z_STREAM_END;
    return room - s.avail_out;
}

} // namespace zip

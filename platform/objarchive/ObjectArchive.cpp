/*
 * Turns objects into a stream of tagged, length-prefixed fields and back. WriteObject emits a
 * class tag and calls the object's Store, which comes back for its fields and nested objects;
 * ReadObject mirrors this by picking a factory from the tag and calling Load. Both sides number
 * classes and objects in the same order, so a Load must read exactly what Store wrote, or the tags
 * that follow are misread. Bytes pass through sinks and sources, in memory or buffered over a
 * file; after the last write to a FileSink its Flush must be called.
 */
#include "platform/objarchive/ObjectArchive.h"

#include <algorithm>
#include <cstring>

namespace objarchive {

namespace {

constexpr WORD kNewClassTag = 0xFFFF;
constexpr WORD kClassTag = 0x8000;
// Class numbers from here on need the long form: 0x8000 | 0x7FFF would be 0xFFFF, which already
// means a new class.
constexpr WORD kBigObjectTag = 0x7FFF;
constexpr DWORD kBigClassTag = 0x80000000;
// The largest int, since MultiByteToWideChar takes its lengths as int.
constexpr std::uint64_t kMaxStringLength = 0x7FFFFFFF;

} // namespace

// Register everything before reading starts: readers keep pointers into m_entries, and growing the
// vector would leave them dangling. If a name and schema are registered twice, Find returns the
// first entry.
void ClassRegistry::Register(std::string name, WORD schema, Factory factory)
{
    m_entries.push_back({std::move(name), schema, std::move(factory)});
}

const ClassRegistry::Factory* ClassRegistry::Find(const std::string& name, WORD schema) const
{
    for (const Entry& entry : m_entries)
        if (entry.name == name && entry.schema == schema)
            return &entry.factory;
    return nullptr;
}

std::size_t MemorySource::Read(void* buffer, std::size_t size)
{
    const std::size_t count = std::min(size, m_bytes.size() - m_position);
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (count)
        std::memcpy(buffer, m_bytes.data() + m_position, count);
    m_position += count;
    return count;
}

void MemorySink::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), bytes, bytes + size);
}

FileSource::FileSource(HANDLE file) : m_file(file)
{
    // Moving by zero from the current position only reports it. The archive may start inside the
    // file: size 100 at position 40 leaves 60 bytes.
    LARGE_INTEGER size{}, position{}, zero{};
    if (!::GetFileSizeEx(file, &size) || !::SetFilePointerEx(file, zero, &position, FILE_CURRENT))
        throw ArchiveIoError("the archive's size is unknown", ::GetLastError());
    m_remaining = static_cast<std::uint64_t>(size.QuadPart - position.QuadPart);
}

// Refills the buffer only once it is used up and loops until the request is met, so a short count
// means the end of the file.
std::size_t FileSource::Read(void* buffer, std::size_t size)
{
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        if (m_begin == m_end) {
            DWORD got = 0;
            if (!::ReadFile(m_file, m_buffer, sizeof m_buffer, &got, nullptr))
                throw ArchiveIoError("reading the archive failed", ::GetLastError());
            if (got == 0)
                break;
            m_begin = 0;
            m_end = got;
        }
        const std::size_t count = std::min(size - done, m_end - m_begin);
        std::memcpy(out + done, m_buffer + m_begin, count);
        m_begin += count;
        done += count;
    }
    // Counts bytes handed out, not bytes buffered. The min keeps the unsigned count from wrapping
    // if the file has grown since its size was taken.
    m_remaining -= std::min<std::uint64_t>(m_remaining, done);
    return done;
}

void FileSink::Write(const void* data, std::size_t size)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (size) {
        // A full buffer is written only when more bytes follow, so up to 4096 bytes can be waiting
        // after Write returns.
        if (m_used == sizeof m_buffer)
            Flush();
        const std::size_t count = std::min(size, sizeof m_buffer - m_used);
        std::memcpy(m_buffer + m_used, bytes, count);
        m_used += count;
        bytes += count;
        size -= count;
    }
}

void FileSink::Flush()
{
    DWORD written = 0;
    // A short write counts as a failure too. It may leave no error code, and then
    // ERROR_WRITE_FAULT stands in so that the exception never carries 0 for it.
    if (m_used && (!::WriteFile(m_file, m_buffer, static_cast<DWORD>(m_used), &written, nullptr) || written != m_used))
        throw ArchiveIoError("writing the archive failed", written != m_used && ::GetLastError() == 0
                                                               ? ERROR_WRITE_FAULT
                                                               : ::GetLastError());
    m_used = 0;
}

void ArchiveWriter::WriteByte(std::uint8_t value)
{
    m_sink.Write(&value, 1);
}

void ArchiveWriter::WriteWord(WORD value)
{
    const std::uint8_t bytes[2] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
    m_sink.Write(bytes, 2);
}

void ArchiveWriter::WriteDword(DWORD value)
{
    WriteWord(static_cast<WORD>(value));
    WriteWord(static_cast<WORD>(value >> 16));
}

void ArchiveWriter::WriteQword(std::uint64_t value)
{
    WriteDword(static_cast<DWORD>(value));
    WriteDword(static_cast<DWORD>(value >> 32));
}

// Uses the shortest form, with all ones in one width announcing the next. 300 becomes FF 2C 01.
// 0xFFFE skips the word form, where it would look like the UTF-16 marker, and becomes FF FF FF FE
// FF 00 00.
void ArchiveWriter::WriteLength(std::uint64_t length)
{
    if (length < 0xFF) {
        WriteByte(static_cast<std::uint8_t>(length));
        return;
    }
    WriteByte(0xFF);
    if (length < 0xFFFE) {
        WriteWord(static_cast<WORD>(length));
        return;
    }
    WriteWord(0xFFFF);
    if (length < 0xFFFFFFFF) {
        WriteDword(static_cast<DWORD>(length));
        return;
    }
    WriteDword(0xFFFFFFFF);
    WriteQword(length);
}

// The count is in 16-bit units, not bytes: "AB" is written as FF FE FF 02 41 00 42 00.
void ArchiveWriter::WriteString(const std::wstring& text)
{
    WriteByte(0xFF);
    WriteWord(0xFFFE);
    WriteLength(text.size());
    std::vector<std::uint8_t> bytes;
    bytes.reserve(text.size() * 2);
    for (wchar_t c : text) {
        bytes.push_back(static_cast<std::uint8_t>(c));
        bytes.push_back(static_cast<std::uint8_t>(static_cast<WORD>(c) >> 8));
    }
    if (!bytes.empty())
        m_sink.Write(bytes.data(), bytes.size());
}

void ArchiveWriter::WriteObject(const Serializable& object, WORD schema)
{
    const std::string name = object.ClassName();
    auto known = std::find_if(m_classes.begin(), m_classes.end(), [&](const auto& c) { return c.first == name; });
    if (known == m_classes.end()) {
        WriteWord(kNewClassTag);
        WriteWord(schema);
        WriteWord(static_cast<WORD>(name.size()));
        m_sink.Write(name.data(), name.size());
        // The class takes a number of its own ahead of its object. The first object written gives
        // its class 1 and itself 2; a second one of that class is tagged 0x8001 and takes 3. The
        // schema goes out only with the description.
        m_classes.emplace_back(name, m_counter++);
    } else if (known->second < kBigObjectTag) {
        WriteWord(static_cast<WORD>(kClassTag | known->second));
    } else {
        WriteWord(kBigObjectTag);
        WriteDword(kBigClassTag | known->second);
    }
    // Counted before Store, so that nested objects get the numbers after this one, as ReadObject
    // expects.
    ++m_counter;
    object.Store(*this);
}

void ArchiveReader::ReadExact(void* buffer, std::size_t size)
{
    // Checking Remaining first refuses an oversized request before any byte is consumed; the
    // second test catches a source that gives less than it promised.
    if (size > m_source.Remaining() || m_source.Read(buffer, size) != size)
        throw ArchiveFormatError("the archive ends early");
}

std::uint8_t ArchiveReader::ReadByte()
{
    std::uint8_t value = 0;
    ReadExact(&value, 1);
    return value;
}

WORD ArchiveReader::ReadWord()
{
    std::uint8_t bytes[2];
    ReadExact(bytes, 2);
    return static_cast<WORD>(bytes[0] | bytes[1] << 8);
}

DWORD ArchiveReader::ReadDword()
{
    // The low half is read in its own statement because the operands of | have no fixed evaluation
    // order.
    const DWORD low = ReadWord();
    return low | static_cast<DWORD>(ReadWord()) << 16;
}

std::uint64_t ArchiveReader::ReadQword()
{
    const std::uint64_t low = ReadDword();
    return low | static_cast<std::uint64_t>(ReadDword()) << 32;
}

std::uint64_t ArchiveReader::ReadLength(bool& wide)
{
    wide = false;
    std::uint8_t byteLength = ReadByte();
    if (byteLength < 0xFF)
        return byteLength;
    WORD wordLength = ReadWord();
    // The marker counts only in the first word; after it the length starts afresh from a single
    // byte.
    if (wordLength == 0xFFFE) {
        wide = true;
        byteLength = ReadByte();
        if (byteLength < 0xFF)
            return byteLength;
        wordLength = ReadWord();
    }
    if (wordLength < 0xFFFF)
        return wordLength;
    const DWORD dwordLength = ReadDword();
    if (dwordLength < 0xFFFFFFFF)
        return dwordLength;
    return ReadQword();
}

std::wstring ArchiveReader::ReadString()
{
    bool wide = false;
    const std::uint64_t length = ReadLength(wide);
    if (length > kMaxStringLength)
        throw ArchiveFormatError("a string length is out of range");
    // Must come before the buffers below are allocated, so that a false length cannot ask for more
    // memory than the source could fill.
    CheckCount(length, wide ? 2 : 1);
    // MultiByteToWideChar treats a zero length as an error, so empty strings leave here.
    if (length == 0)
        return {};
    if (wide) {
        std::vector<std::uint8_t> bytes(length * 2);
        ReadExact(bytes.data(), bytes.size());
        std::wstring text(length, L'\0');
        for (std::size_t i = 0; i < length; ++i)
            text[i] = static_cast<wchar_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
        return text;
    }
    std::string bytes(length, '\0');
    ReadExact(bytes.data(), bytes.size());
    // The first call only measures: in a double-byte code page the text can have fewer characters
    // than bytes.
    const int count = ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length), nullptr, 0);
    std::wstring text(count, L'\0');
    if (count)
        ::MultiByteToWideChar(CP_ACP, 0, bytes.data(), static_cast<int>(length), text.data(), count);
    return text;
}

void ArchiveReader::CheckCount(std::uint64_t count, std::uint64_t minBytes) const
{
    // Dividing avoids the overflow that count * minBytes could have. With 10 bytes left and 4 per
    // item, 10 / 4 allows 2 items and a count of 3 throws. A minBytes of 0 switches the check off.
    if (minBytes && count > m_source.Remaining() / minBytes)
        throw ArchiveFormatError("a length or count exceeds the archive");
}

std::unique_ptr<Serializable> ArchiveReader::ReadObject()
{
    // The root is read at depth 0, so a limit of 256 admits the root and 256 levels below it.
    if (m_depth > m_maxDepth)
        throw ArchiveFormatError("objects nest too deep");
    const ClassRegistry::Factory* factory = nullptr;
    const WORD tag = ReadWord();
    if (tag == kNewClassTag) {
        const WORD schema = ReadWord();
        const WORD length = ReadWord();
        if (length > kMaxClassName)
            throw ArchiveFormatError("a class name is too long");
        std::string name(length, '\0');
        ReadExact(name.data(), length);
        factory = m_classes.Find(name, schema);
        if (!factory)
            throw ArchiveFormatError("an unknown class");
        // The index in m_numbers is the writer's counter value; slot 0 is filled from the start,
        // so the first class lands at 1.
        m_numbers.push_back(factory);
    } else {
        DWORD number = 0;
        if (tag == kBigObjectTag) {
            const DWORD big = ReadDword();
            if (!(big & kBigClassTag))
                throw ArchiveFormatError("an object reference where an object must be");
            number = big & ~kBigClassTag;
        } else if (tag & kClassTag) {
            number = tag & ~kClassTag;
        } else {
            throw ArchiveFormatError("an object reference where an object must be");
        }
        // After one object the table is null, factory, null: tag 0x8001 is valid, 0x8002 names an
        // object and 0x8003 lies past the end.
        if (number == 0 || number >= m_numbers.size() || m_numbers[number] == nullptr)
            throw ArchiveFormatError("a class tag refers to no class");
        factory = m_numbers[number];
    }
    // The object's slot is taken before Load, matching the writer, because nested objects append
    // theirs during it.
    m_numbers.push_back(nullptr);
    std::unique_ptr<Serializable> object = (*factory)();
    ++m_depth;
    try {
        object->Load(*this);
    } catch (...) {
        // Only the depth is restored on failure; the numbers and the source position stay where
        // the error left them.
        --m_depth;
        throw;
    }
    --m_depth;
    return object;
}

} // namespace objarchive

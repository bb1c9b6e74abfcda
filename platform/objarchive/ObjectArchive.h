#pragma once
// The class library's object archive: one root object with its nested
// objects, each introduced by a class tag. A class is described in full the
// first time it appears (0xFFFF, schema, name) and referred to by its number
// afterwards (0x8000 | number, or 0x7FFF and 0x80000000 | number from 0x7FFF
// on). One counter, starting at 1, numbers class descriptions and objects in
// the order they are written. Strings are counted, UTF-16 behind the marker
// FF FE FF; a reader also takes marker-less strings in the ANSI code page.
// All integers little-endian.
//
// Reading checks every length and count against the bytes still in the
// source and limits how deep objects nest, so a damaged or hostile file
// ends in ArchiveFormatError, never in a huge allocation or a deep stack.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace objarchive {

// The file is damaged: early end, bad tag, bad length, unknown class.
class ArchiveFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read or write of the underlying file failed; osError is the cause.
class ArchiveIoError : public std::runtime_error {
public:
    ArchiveIoError(const char* what, DWORD osError) : std::runtime_error(what), osError(osError) {}
    DWORD osError;
};

class ArchiveReader;
class ArchiveWriter;

// An object that the archive can carry. Stored objects name their class;
// readers create them by that name from a ClassRegistry.
class Serializable {
public:
    virtual ~Serializable() = default;
    virtual const char* ClassName() const = 0;
    // Writes the fields (nested objects through ArchiveWriter::WriteObject).
    // Throws ArchiveIoError.
    virtual void Store(ArchiveWriter& archive) const = 0;
    // Reads the fields. Throws ArchiveFormatError or ArchiveIoError.
    virtual void Load(ArchiveReader& archive) = 0;
};

// Names that a reader may create, each with its schema number.
class ClassRegistry {
public:
    using Factory = std::function<std::unique_ptr<Serializable>()>;
    void Register(std::string name, WORD schema, Factory factory);
    // Null when the name is unknown or the schema differs.
    const Factory* Find(const std::string& name, WORD schema) const;

private:
    struct Entry {
        std::string name;
        WORD schema;
        Factory factory;
    };
    std::vector<Entry> m_entries;
};

// Where a reader's bytes come from. Read answers how many bytes it gave,
// 0 at the end; Remaining is the count still to come.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t Read(void* buffer, std::size_t size) = 0;
    virtual std::uint64_t Remaining() const = 0;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Takes all bytes or throws ArchiveIoError.
    virtual void Write(const void* data, std::size_t size) = 0;
};

class MemorySource : public ByteSource {
public:
    explicit MemorySource(const std::vector<std::uint8_t>& bytes) : m_bytes(bytes) {}
    std::size_t Read(void* buffer, std::size_t size) override;
    std::uint64_t Remaining() const override { return m_bytes.size() - m_position; }

private:
    const std::vector<std::uint8_t>& m_bytes;
    std::size_t m_position = 0;
};

class MemorySink : public ByteSink {
public:
    void Write(const void* data, std::size_t size) override;
    std::vector<std::uint8_t>& Bytes() { return m_bytes; }

private:
    std::vector<std::uint8_t> m_bytes;
};

// An open file read through a 4096-byte buffer; the handle stays the caller's.
class FileSource : public ByteSource {
public:
    // Throws ArchiveIoError when the size cannot be had.
    explicit FileSource(HANDLE file);
    std::size_t Read(void* buffer, std::size_t size) override;
    std::uint64_t Remaining() const override { return m_remaining; }

private:
    HANDLE m_file;
    std::uint64_t m_remaining = 0;
    std::uint8_t m_buffer[4096];
    std::size_t m_begin = 0, m_end = 0;
};

// An open file written through a 4096-byte buffer; Flush writes the rest.
// The handle stays the caller's.
class FileSink : public ByteSink {
public:
    explicit FileSink(HANDLE file) : m_file(file) {}
    void Write(const void* data, std::size_t size) override;
    void Flush();

private:
    HANDLE m_file;
    std::uint8_t m_buffer[4096];
    std::size_t m_used = 0;
};

class ArchiveWriter {
public:
    explicit ArchiveWriter(ByteSink& sink) : m_sink(sink) {}

    void WriteByte(std::uint8_t value);
    void WriteWord(WORD value);
    void WriteDword(DWORD value);
    void WriteQword(std::uint64_t value);
    // Always in the UTF-16 form.
    void WriteString(const std::wstring& text);
    // Class tag, then the object's fields.
    void WriteObject(const Serializable& object, WORD schema = 1);

private:
    void WriteLength(std::uint64_t length);

    ByteSink& m_sink;
    DWORD m_counter = 1;
    std::vector<std::pair<std::string, DWORD>> m_classes;
};

class ArchiveReader {
public:
    // Objects may nest this deep below the root unless the format allows more.
    static constexpr int kMaxDepth = 256;
    static constexpr std::size_t kMaxClassName = 63;

    ArchiveReader(ByteSource& source, const ClassRegistry& classes, int maxDepth = kMaxDepth)
        : m_source(source), m_classes(classes), m_maxDepth(maxDepth)
    {
    }

    std::uint8_t ReadByte();
    WORD ReadWord();
    DWORD ReadDword();
    std::uint64_t ReadQword();
    std::wstring ReadString();
    // The next object, created by its class name; never null.
    std::unique_ptr<Serializable> ReadObject();
    // Throws ArchiveFormatError unless count items of at least minBytes
    // each can still follow.
    void CheckCount(std::uint64_t count, std::uint64_t minBytes) const;
    std::uint64_t Remaining() const { return m_source.Remaining(); }

private:
    void ReadExact(void* buffer, std::size_t size);
    std::uint64_t ReadLength(bool& wide);

    ByteSource& m_source;
    const ClassRegistry& m_classes;
    // Counter value -> the class's factory; objects (and 0) hold none.
    std::vector<const ClassRegistry::Factory*> m_numbers{nullptr};
    int m_maxDepth;
    int m_depth = 0;
};

} // namespace objarchive

/*
 * Drives the archive writer and reader through memory buffers, with a tree of Node objects as the
 * payload. Save turns a tree into bytes and Load builds a tree from bytes, with Registry supplying
 * the class names the reader accepts. Some tests compare exact bytes for the tag and length forms,
 * some check that a round trip gives the same data, and the rest feed damaged or deeply nested
 * streams built by hand and expect ArchiveFormatError.
 */
#include "platform/objarchive/ObjectArchive.h"

#include <gtest/gtest.h>

using namespace objarchive;

namespace {

// A node with one string and nested children, enough to drive every tag form.
class Node : public Serializable {
public:
    // Keeps the pointer, not a copy, so the name must outlive the node; the callers here pass
    // string literals.
    explicit Node(const char* name = "Node") : name(name) {}
    const char* ClassName() const override { return name; }
    void Store(ArchiveWriter& archive) const override
    {
        archive.WriteString(text);
        archive.WriteDword(static_cast<DWORD>(children.size()));
        for (const auto& child : children)
            archive.WriteObject(*child);
    }
    void Load(ArchiveReader& archive) override
    {
        // The reads follow the order of the writes in Store: text, count, children. Changing one
        // side alone shifts the bytes that follow.
        text = archive.ReadString();
        const DWORD count = archive.ReadDword();
        // Tested before the loop relies on it. A child takes at least the two bytes of its tag,
        // which is the minimum passed here.
        archive.CheckCount(count, 2);
        // The unchecked cast holds because both factories in Registry make a Node. Children are
        // appended, so Load expects a fresh node.
        for (DWORD i = 0; i < count; ++i)
            children.emplace_back(static_cast<Node*>(archive.ReadObject().release()));
    }
    const char* name;
    std::wstring text;
    std::vector<std::unique_ptr<Node>> children;
};

// Both names create the same C++ type and differ in the name it reports, which gives the stream
// two classes to number.
ClassRegistry Registry()
{
    ClassRegistry registry;
    registry.Register("Node", 1, [] { return std::make_unique<Node>("Node"); });
    registry.Register("Leaf", 1, [] { return std::make_unique<Node>("Leaf"); });
    return registry;
}

std::vector<std::uint8_t> Save(const Node& root)
{
    MemorySink sink;
    ArchiveWriter writer(sink);
    writer.WriteObject(root);
    return sink.Bytes();
}

std::unique_ptr<Node> Load(const std::vector<std::uint8_t>& bytes)
{
    const ClassRegistry registry = Registry();
    MemorySource source(bytes);
    ArchiveReader reader(source, registry);
    return std::unique_ptr<Node>(static_cast<Node*>(reader.ReadObject().release()));
}

// Takes ints so that hex values and characters can share one list; each is then converted to a
// byte.
std::vector<std::uint8_t> Bytes(std::initializer_list<int> values)
{
    return std::vector<std::uint8_t>(values.begin(), values.end());
}

} // namespace

TEST(ObjectArchiveTest, StringLengthFormsOnTheirBoundaries)
{
    // The prefix is the marker FF FE FF followed by the length: one byte up to 254, FF and a
    // little-endian word up to 0xFFFD, then FF FF FF and a DWORD. A length of 0xFFFE takes the
    // DWORD form because FF and the word FE FF would look like the marker itself.
    struct Case {
        std::size_t length;
        std::vector<std::uint8_t> prefix;
    } cases[] = {
        {0, Bytes({0xFF, 0xFE, 0xFF, 0x00})},
        {254, Bytes({0xFF, 0xFE, 0xFF, 0xFE})},
        {255, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0x00})},
        {0xFFFD, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFD, 0xFF})},
        {0xFFFE, Bytes({0xFF, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 0xFF, 0x00, 0x00})},
    };
    for (const Case& c : cases) {
        MemorySink sink;
        ArchiveWriter writer(sink);
        const std::wstring text(c.length, L'\x00E9');
        writer.WriteString(text);
        // Two bytes per character: length 254 gives 4 + 508 = 512 bytes. The assertion comes first
        // because the comparison below reads the whole prefix from the sink.
        ASSERT_EQ(sink.Bytes().size(), c.prefix.size() + 2 * c.length) << c.length;
        EXPECT_TRUE(std::equal(c.prefix.begin(), c.prefix.end(), sink.Bytes().begin())) << c.length;
        const ClassRegistry registry = Registry();
        MemorySource source(sink.Bytes());
        ArchiveReader reader(source, registry);
        EXPECT_EQ(reader.ReadString(), text) << c.length;
    }
}

TEST(ObjectArchiveTest, MarkerlessStringsReadAsAnsiInEveryLengthForm)
{
    const ClassRegistry registry = Registry();
    // Two strings without the marker, one byte per character: length byte 3 with "abc", then FF
    // and the word 0x0100, which is 256, for the x characters added below.
    std::vector<std::uint8_t> bytes = Bytes({3, 'a', 'b', 'c', 0xFF, 0x00, 0x01});
    bytes.resize(bytes.size() + 256, 'x');
    MemorySource source(bytes);
    ArchiveReader reader(source, registry);
    EXPECT_EQ(reader.ReadString(), L"abc");
    EXPECT_EQ(reader.ReadString(), std::wstring(256, L'x'));
}

TEST(ObjectArchiveTest, ClassesPastTheShortTagRangeUseTheLongForm)
{
    // 40,000 nodes, then the first leaf: its class number lies beyond 0x7FFF,
    // so the second leaf refers to it with 0x7FFF and a DWORD.
    Node root;
    for (int i = 0; i < 40000; ++i)
        root.children.push_back(std::make_unique<Node>("Node"));
    // The first leaf introduces its class in the stream; the second can refer back to it by
    // number.
    root.children.push_back(std::make_unique<Node>("Leaf"));
    root.children.push_back(std::make_unique<Node>("Leaf"));
    const std::vector<std::uint8_t> bytes = Save(root);
    // Root: class 1, object 2; nodes 3..40002; Leaf class 40003, object 40004.
    const std::vector<std::uint8_t> tail = {0xFF, 0x7F, 0x43, 0x9C, 0x00, 0x80};
    // An empty node stores four bytes of string prefix and a DWORD count of 0, so the last leaf's
    // tag ends eight bytes before the end. In that tag 0x80009C43 is the class bit plus 0x9C43,
    // which is 40003.
    const std::size_t emptyNode = 4 + 4;
    ASSERT_GE(bytes.size(), tail.size() + emptyNode);
    EXPECT_TRUE(std::equal(tail.begin(), tail.end(), bytes.end() - emptyNode - tail.size()));
    const auto loaded = Load(bytes);
    ASSERT_EQ(loaded->children.size(), 40002u);
    EXPECT_STREQ(loaded->children.back()->ClassName(), "Leaf");
    EXPECT_EQ(Save(*loaded), bytes);
}

TEST(ObjectArchiveTest, DamagedInputEndsInFormatError)
{
    const std::vector<std::uint8_t> good = Save(Node());
    // Replaces the zero child count of a good node with 1 and appends the tail as that child's
    // bytes. The root took class 1 and object 2, so tag 0x0002 names the root, 0x8002 asks for a
    // class under an object's number, and 0x8005 a number not yet given out.
    auto withTail = [&](std::initializer_list<int> tail) {
        std::vector<std::uint8_t> bytes(good.begin(), good.end() - 4);
        bytes.insert(bytes.end(), {1, 0, 0, 0});
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        return bytes;
    };
    // All 64 name bytes are present, so the error comes from the length of the name and not from
    // input that stops early.
    const std::vector<std::uint8_t> nameTooLong = [] {
        std::vector<std::uint8_t> bytes = Bytes({0xFF, 0xFF, 1, 0, 64, 0});
        bytes.resize(bytes.size() + 64, 'N');
        return bytes;
    }();
    // Eight bytes of the good stream end after "No", inside the class name. Dropping one byte from
    // the end leaves three of the count's four.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"cut in the name", std::vector<std::uint8_t>(good.begin(), good.begin() + 8)},
        {"cut before the count", std::vector<std::uint8_t>(good.begin(), good.end() - 1)},
        {"unknown class", Bytes({0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'p', 'e'})},
        {"wrong schema", Bytes({0xFF, 0xFF, 2, 0, 4, 0, 'N', 'o', 'd', 'e'})},
        {"name of 64 bytes", nameTooLong},
        {"null object tag", withTail({0x00, 0x00})},
        {"tag of an object read", withTail({0x02, 0x00})},
        {"class number not yet read", withTail({0x05, 0x80})},
        {"class tag naming an object", withTail({0x02, 0x80})},
        {"long tag without class bit", withTail({0xFF, 0x7F, 0x01, 0x00, 0x00, 0x00})},
        {"string length past the end", Bytes({0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'd', 'e', 0xFF, 0xFE, 0xFF, 0xFF,
                                              0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"string length above 2^31", Bytes({0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'd', 'e', 0xFF, 0xFF, 0xFF, 0xFF,
                                            0xFF, 0xFF, 0xFF, 0, 0, 0, 0x80, 0, 0, 0, 0})},
        {"child count past the end", Bytes({0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'd', 'e', 0, 0xFF, 0xFF, 0xFF, 0x7F})},
    };
    for (const auto& c : cases)
        EXPECT_THROW(Load(c.bytes), ArchiveFormatError) << c.what;
}

TEST(ObjectArchiveTest, NestingBeyondTheLimitIsDamageNotAStackOverflow)
{
    // Each level: a class reference, an empty string and a count of 1.
    auto nested = [](int depth) {
        // The header introduces Node as class 1, so each level below can refer to it with the
        // two-byte tag 0x8001.
        std::vector<std::uint8_t> bytes = Bytes({0xFF, 0xFF, 1, 0, 4, 0, 'N', 'o', 'd', 'e'});
        for (int level = 0; level < depth; ++level) {
            bytes.insert(bytes.end(), {0, 1, 0, 0, 0, 0x01, 0x80});
        }
        // Ends the innermost node with an empty string and no children.
        bytes.insert(bytes.end(), {0, 0, 0, 0, 0});
        return bytes;
    };
    // The root is not counted in depth: kMaxDepth levels below it still load, and one more is
    // refused.
    EXPECT_NO_THROW(Load(nested(ArchiveReader::kMaxDepth)));
    EXPECT_THROW(Load(nested(ArchiveReader::kMaxDepth + 1)), ArchiveFormatError);
    EXPECT_THROW(Load(nested(100000)), ArchiveFormatError);
}

#pragma once
// A small HTML document reader: the element tree a browser's document object
// gives for the pages the program reads (the Netscape bookmark file). Tags
// are upper case; attribute names are matched without regard to case;
// entities are decoded in text and attribute values. DT, DD and P close
// implicitly (a DL that follows "<DD>text" stays inside that DD); HEAD and
// BODY are always made, the page's content below BODY. No scripts, no
// styles, no error reporting: every input gives a tree, at most kMaxDepth
// elements deep below BODY (TooDeep tells when a page went deeper), so that
// building, walking and freeing it stay within a thread's stack. One thread
// at a time.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace html {

class Element {
public:
    explicit Element(std::wstring tag, Element* parent) : m_tag(std::move(tag)), m_parent(parent) {}
    Element(const Element&) = delete;
    Element& operator=(const Element&) = delete;

    const std::wstring& Tag() const { return m_tag; }
    Element* Parent() const { return m_parent; }
    // The child elements in document order (text between them is left out).
    std::vector<Element*> Children() const;
    // Every piece of text below this element, in document order.
    std::wstring InnerText() const;
    // The value of the attribute, name in any case; false when missing.
    bool GetAttribute(std::wstring_view name, std::wstring& value) const;

private:
    friend class Document;
    struct Node {
        std::wstring text;
        std::unique_ptr<Element> element;
    };
    void AppendInnerText(std::wstring& out) const;

    std::wstring m_tag;
    Element* m_parent;
    std::vector<std::pair<std::wstring, std::wstring>> m_attributes;
    std::vector<Node> m_content;
};

class Document {
public:
    // Parses UTF-8 bytes (invalid sequences become U+FFFD).
    static std::unique_ptr<Document> ParseUtf8(std::string_view bytes);
    static std::unique_ptr<Document> Parse(std::wstring_view text);

    // Elements nest this deep below BODY at most: one that would lie deeper
    // closes the deepest open one and takes its place beside it.
    static constexpr std::size_t kMaxDepth = 1024;

    Element& Root() const { return *m_root; }
    // The page nested deeper than kMaxDepth: the tree is not the page's.
    bool TooDeep() const { return m_tooDeep; }
    Element& Body() const { return *m_body; }
    // Every element in document order, the HTML root first.
    std::vector<Element*> AllElements() const;

private:
    Document();
    void Build(std::wstring_view text);

    std::unique_ptr<Element> m_root;
    Element* m_head = nullptr;
    Element* m_body = nullptr;
    bool m_tooDeep = false;
};

// Entities (named ones HTML pages use most, decimal and hexadecimal
// numbers) replaced by their characters; unknown ones stay as written.
std::wstring DecodeEntities(std::wstring_view text);

} // namespace html

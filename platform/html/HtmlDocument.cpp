/*
 * Turns HTML text into a tree of elements and reads text and attributes back from it. ParseUtf8
 * converts its bytes to UTF-16 for Parse, which makes a document with fixed HTML, HEAD and BODY
 * elements and has Build fill them in one forward pass. Each element owns its content, an ordered
 * mix of text and child elements; the pointers handed out are borrowed from the document.
 * Malformed markup is not reported but absorbed by simple rules. Tag and attribute names are
 * stored in upper case, and the comparisons depend on it.
 */
#include "platform/html/HtmlDocument.h"

#include <windows.h>

#include <algorithm>
#include <cwctype>

namespace html {
namespace {

// Changes ASCII letters only, so the result does not depend on the locale.
std::wstring Upper(std::wstring_view text)
{
    std::wstring out(text);
    for (wchar_t& c : out)
        if (c >= L'a' && c <= L'z')
            c = static_cast<wchar_t>(c - L'a' + L'A');
    return out;
}

// A no-break space is not counted, so it is content and starts the body.
bool IsSpace(wchar_t c)
{
    return c == L' ' || c == L'\t' || c == L'\r' || c == L'\n' || c == L'\f';
}

bool IsVoid(const std::wstring& tag)
{
    static const wchar_t* const kVoid[] = {L"HR", L"BR", L"META", L"LINK", L"IMG", L"INPUT", L"BASE", L"AREA",
                                           L"COL", L"PARAM", L"WBR", L"EMBED", L"SOURCE"};
    return std::any_of(std::begin(kVoid), std::end(kVoid), [&](const wchar_t* v) { return tag == v; });
}

bool BelongsInHead(const std::wstring& tag)
{
    return tag == L"META" || tag == L"TITLE" || tag == L"LINK" || tag == L"BASE" || tag == L"STYLE";
}

// Start tags that end an open paragraph.
bool ClosesParagraph(const std::wstring& tag)
{
    static const wchar_t* const kBlocks[] = {L"P",  L"DL", L"DT", L"DD", L"HR", L"DIV", L"UL", L"OL", L"TABLE",
                                             L"H1", L"H2", L"H3", L"H4", L"H5", L"H6", L"PRE", L"BLOCKQUOTE"};
    return std::any_of(std::begin(kBlocks), std::end(kBlocks), [&](const wchar_t* v) { return tag == v; });
}

void AppendCodePoint(std::wstring& out, unsigned long code)
{
    // Zero, surrogates and values past the Unicode range become the replacement character. This
    // also catches numbers too large for wcstoul, which returns its maximum.
    if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        code = 0xFFFD;
    if (code >= 0x10000) {
        // Splits the code into a surrogate pair: 0x1F600 less 0x10000 is 0xF600, whose upper part
        // 0x3D gives 0xD83D and whose low ten bits 0x200 give 0xDE00.
        code -= 0x10000;
        out += static_cast<wchar_t>(0xD800 + (code >> 10));
        out += static_cast<wchar_t>(0xDC00 + (code & 0x3FF));
    } else {
        out += static_cast<wchar_t>(code);
    }
}

} // namespace

std::wstring DecodeEntities(std::wstring_view text)
{
    static const std::pair<const wchar_t*, wchar_t> kNamed[] = {
        {L"amp", L'&'},     {L"lt", L'<'},      {L"gt", L'>'},      {L"quot", L'"'},   {L"apos", L'\''},
        {L"nbsp", 0x00A0},  {L"copy", 0x00A9},  {L"reg", 0x00AE},   {L"laquo", 0x00AB}, {L"raquo", 0x00BB},
        {L"ndash", 0x2013}, {L"mdash", 0x2014}, {L"hellip", 0x2026}};
    std::wstring out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] != L'&') {
            out += text[i++];
            continue;
        }
        const std::size_t semicolon = text.find(L';', i + 1);
        // The limit keeps a stray "&" from pairing with a distant semicolon. The longest form
        // needed without leading zeros, "&#x10FFFF;", has its semicolon 9 characters on.
        if (semicolon != std::wstring_view::npos && semicolon - i <= 10) {
            const std::wstring_view name = text.substr(i + 1, semicolon - i - 1);
            if (name.size() > 1 && name[0] == L'#') {
                const bool hex = name[1] == L'x' || name[1] == L'X';
                const std::wstring digits(name.substr(hex ? 2 : 1));
                wchar_t* end = nullptr;
                const unsigned long code = digits.empty() ? 0 : std::wcstoul(digits.c_str(), &end, hex ? 16 : 10);
                // The whole of the digits must convert: "&#x41;" becomes "A", while "&#12a;" and
                // "&#x;" stay as written.
                if (!digits.empty() && end && *end == L'\0') {
                    AppendCodePoint(out, code);
                    i = semicolon + 1;
                    continue;
                }
            } else {
                // Names are compared with case, so "&AMP;" stays text.
                const auto found = std::find_if(std::begin(kNamed), std::end(kNamed),
                                                [&](const auto& entry) { return name == entry.first; });
                if (found != std::end(kNamed)) {
                    out += found->second;
                    i = semicolon + 1;
                    continue;
                }
            }
        }
        // Only the "&" is copied, so an entity right after it is still decoded: "&&lt;" gives
        // "&<".
        out += text[i++];
    }
    return out;
}

std::vector<Element*> Element::Children() const
{
    std::vector<Element*> children;
    for (const Node& node : m_content)
        if (node.element)
            children.push_back(node.element.get());
    return children;
}

void Element::AppendInnerText(std::wstring& out) const
{
    // A node holds either an element or text, and the nodes are in document order. The recursion
    // goes as deep as the tree, which Build limits.
    for (const Node& node : m_content) {
        if (node.element)
            node.element->AppendInnerText(out);
        else
            out += node.text;
    }
}

std::wstring Element::InnerText() const
{
    std::wstring out;
    AppendInnerText(out);
    return out;
}

bool Element::GetAttribute(std::wstring_view name, std::wstring& value) const
{
    const std::wstring key = Upper(name);
    // An attribute written without a value is found with an empty string. When nothing is found,
    // value is left as it was.
    for (const auto& [attribute, text] : m_attributes)
        if (attribute == key) {
            value = text;
            return true;
        }
    return false;
}

Document::Document() : m_root(std::make_unique<Element>(L"HTML", nullptr))
{
    auto head = std::make_unique<Element>(L"HEAD", m_root.get());
    auto body = std::make_unique<Element>(L"BODY", m_root.get());
    // The plain pointers are taken before the moves below empty head and body. Both elements exist
    // even for empty input.
    m_head = head.get();
    m_body = body.get();
    m_root->m_content.push_back({{}, std::move(head)});
    m_root->m_content.push_back({{}, std::move(body)});
}

std::unique_ptr<Document> Document::ParseUtf8(std::string_view bytes)
{
    std::wstring text;
    // MultiByteToWideChar fails on a length of 0, so empty input skips it. The first call measures
    // and the second converts; with no flags set, invalid bytes are replaced rather than refused.
    if (!bytes.empty()) {
        const int size = static_cast<int>(std::min<std::size_t>(bytes.size(), 0x7FFFFFFF));
        const int length = ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, nullptr, 0);
        text.resize(static_cast<std::size_t>(length));
        ::MultiByteToWideChar(CP_UTF8, 0, bytes.data(), size, text.data(), length);
    }
    return Parse(text);
}

std::unique_ptr<Document> Document::Parse(std::wstring_view text)
{
    std::unique_ptr<Document> document(new Document());
    document->Build(text);
    return document;
}

void Document::Build(std::wstring_view text)
{
    // The open elements, BODY at the bottom; HEAD takes head elements until
    // the first content.
    std::vector<Element*> open{m_body};
    bool bodyStarted = false;

    const auto appendText = [&](std::wstring_view raw) {
        if (raw.empty())
            return;
        // White space before the first content is dropped, so a line break between head elements
        // does not start the body. Later white space is kept.
        if (!bodyStarted && std::all_of(raw.begin(), raw.end(), IsSpace))
            return;
        bodyStarted = true;
        Element* into = open.back();
        // Text joins a text node just before it, so "a", a comment and "b" give the single node
        // "ab".
        if (!into->m_content.empty() && !into->m_content.back().element)
            into->m_content.back().text += DecodeEntities(raw);
        else
            into->m_content.push_back({DecodeEntities(raw), nullptr});
    };
    // Searches from the innermost open element outwards and returns its index. BODY at index 0 is
    // not searched, so 0 can mean "not found"; an element named stopAt ends the search.
    const auto findOpen = [&](const std::wstring& tag, const std::wstring& stopAt) -> std::size_t {
        for (std::size_t i = open.size(); i-- > 1;) {
            if (open[i]->m_tag == tag)
                return i;
            if (!stopAt.empty() && open[i]->m_tag == stopAt)
                break;
        }
        return 0;
    };
    // Closes the element at index and everything open inside it. Index 0 does nothing, which keeps
    // BODY open.
    const auto closeFrom = [&](std::size_t index) {
        if (index > 0)
            open.resize(index);
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t lt = text.find(L'<', i);
        if (lt == std::wstring_view::npos) {
            appendText(text.substr(i));
            break;
        }
        appendText(text.substr(i, lt - i));
        i = lt;
        if (text.compare(i, 4, L"<!--") == 0) {
            const std::size_t end = text.find(L"-->", i + 4);
            // A comment that is not closed swallows the rest of the text.
            i = end == std::wstring_view::npos ? text.size() : end + 3;
            continue;
        }
        if (i + 1 < text.size() && (text[i + 1] == L'!' || text[i + 1] == L'?')) {
            const std::size_t end = text.find(L'>', i);
            i = end == std::wstring_view::npos ? text.size() : end + 1;
            continue;
        }
        const bool closing = i + 1 < text.size() && text[i + 1] == L'/';
        std::size_t p = i + (closing ? 2 : 1);
        const std::size_t nameStart = p;
        while (p < text.size() && (std::iswalnum(text[p]) || text[p] == L'-' || text[p] == L'_' || text[p] == L':'))
            ++p;
        if (p == nameStart) {
            // Not a tag: the "<" is text.
            appendText(text.substr(i, 1));
            ++i;
            continue;
        }
        const std::wstring tag = Upper(text.substr(nameStart, p - nameStart));
        std::vector<std::pair<std::wstring, std::wstring>> attributes;
        // Attributes up to the closing ">" (quoted values may hold ">").
        while (p < text.size() && text[p] != L'>') {
            // A slash is skipped like white space, so a self-closing slash has no effect: "<div/>"
            // opens a DIV.
            if (IsSpace(text[p]) || text[p] == L'/') {
                ++p;
                continue;
            }
            const std::size_t attrStart = p;
            while (p < text.size() && !IsSpace(text[p]) && text[p] != L'=' && text[p] != L'>' && text[p] != L'/')
                ++p;
            std::wstring name = Upper(text.substr(attrStart, p - attrStart));
            while (p < text.size() && IsSpace(text[p]))
                ++p;
            std::wstring value;
            // This also consumes an "=" with no name before it, so the loop moves on; the nameless
            // value is dropped below.
            if (p < text.size() && text[p] == L'=') {
                ++p;
                while (p < text.size() && IsSpace(text[p]))
                    ++p;
                if (p < text.size() && (text[p] == L'"' || text[p] == L'\'')) {
                    const wchar_t quote = text[p];
                    const std::size_t end = text.find(quote, p + 1);
                    // A missing end quote makes the value run to the end of the text.
                    const std::size_t stop = end == std::wstring_view::npos ? text.size() : end;
                    value = DecodeEntities(text.substr(p + 1, stop - p - 1));
                    p = end == std::wstring_view::npos ? text.size() : end + 1;
                } else {
                    const std::size_t valueStart = p;
                    // A slash does not end an unquoted value, so href=a/b is kept whole.
                    while (p < text.size() && !IsSpace(text[p]) && text[p] != L'>')
                        ++p;
                    value = DecodeEntities(text.substr(valueStart, p - valueStart));
                }
            }
            // When a name is repeated, the first value wins.
            if (!name.empty() && std::none_of(attributes.begin(), attributes.end(),
                                              [&](const auto& a) { return a.first == name; }))
                attributes.emplace_back(std::move(name), std::move(value));
        }
        i = p < text.size() ? p + 1 : text.size();

        // The constructor has made these three, so their tags change nothing and their attributes
        // are dropped. Text after a body end tag still goes where it would have gone.
        if (tag == L"HTML" || tag == L"HEAD" || tag == L"BODY")
            continue;
        if (closing) {
            // An end tag also closes what is open inside its element: in "<b><i></b>" both end.
            // One that matches nothing open is ignored.
            closeFrom(findOpen(tag, std::wstring()));
            continue;
        }
        Element* parent = nullptr;
        // Once content has begun, a head element such as META is placed in the body like any other
        // tag.
        if (!bodyStarted && BelongsInHead(tag)) {
            parent = m_head;
        } else {
            // A block ends an open P with all that is inside it, but the search stops at a DL, so
            // a paragraph around the list is not reached.
            bodyStarted = true;
            if (ClosesParagraph(tag))
                closeFrom(findOpen(L"P", L"DL"));
            if (tag == L"DT" || tag == L"DD") {
                const std::size_t dt = findOpen(L"DT", L"DL");
                const std::size_t dd = findOpen(L"DD", L"DL");
                // With both open, the outer one closes and takes the inner with it. With one open
                // the other index is 0, so the larger is right: 0 and 3 give 3. With neither, 0
                // closes nothing.
                closeFrom(dt && dd ? std::min(dt, dd) : std::max(dt, dd));
            }
            // BODY is open[0]: kMaxDepth elements are open below it, and
            // the deepest one closes for the newcomer beside it.
            if (open.size() > kMaxDepth) {
                open.pop_back();
                m_tooDeep = true;
            }
            parent = open.back();
        }
        auto element = std::make_unique<Element>(tag, parent);
        element->m_attributes = std::move(attributes);
        // Taken before the move below hands the element to its parent.
        Element* made = element.get();
        parent->m_content.push_back({{}, std::move(element)});
        if (parent == m_head) {
            if (tag == L"TITLE" || tag == L"STYLE") {
                // Their content is text up to the end tag.
                const std::wstring endTag = L"</" + tag;
                std::size_t end = i;
                while (end < text.size()) {
                    // Each "</" is tested without regard to case until the element's own end tag
                    // is found; other markup on the way, such as "<b>" in a title, stays text.
                    end = text.find(L"</", end);
                    if (end == std::wstring_view::npos || Upper(text.substr(end, endTag.size())) == endTag)
                        break;
                    end += 2;
                }
                if (end == std::wstring_view::npos)
                    end = text.size();
                made->m_content.push_back({DecodeEntities(text.substr(i, end - i)), nullptr});
                const std::size_t close = text.find(L'>', end);
                i = close == std::wstring_view::npos ? text.size() : close + 1;
            }
            // A head element is not put on the open stack, so it gets no children.
            continue;
        }
        // A void element has no end tag; left open, it would take in everything after it.
        if (!IsVoid(tag))
            open.push_back(made);
    }
}

std::vector<Element*> Document::AllElements() const
{
    std::vector<Element*> all;
    // An explicit stack replaces recursion. Children go on in reverse, so the first is taken next
    // and the result is in document order: HTML, HEAD and its contents, then BODY.
    std::vector<Element*> pending{m_root.get()};
    while (!pending.empty()) {
        Element* element = pending.back();
        pending.pop_back();
        all.push_back(element);
        const std::vector<Element*> children = element->Children();
        pending.insert(pending.end(), children.rbegin(), children.rend());
    }
    return all;
}

} // namespace html

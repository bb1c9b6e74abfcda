/*
 * Keeps address books as lines of text: a section header, a contact line with the id, and below it
 * one line for each property. LoadBook walks the whole file but parses only the lines of the
 * wanted section. SaveBook reads the file again, copies the other sections as text, appends the
 * given book and swaps the new file in. Section names are compared without regard to case, and
 * lines before the first header count as the section without a name.
 */
#include "hostsim/wab/WabStore.h"

#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace wabsim {
namespace {

// The conversion fails on a length of zero, hence the early return. The length is given, so the
// result has no terminator counted in.
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

// On failure, missing tells a file that does not exist from one that cannot be read, such as one
// another program holds open for writing. Text may then hold a part of the file.
bool ReadAll(const std::wstring& path, std::string& text, bool& missing)
{
    missing = false;
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        return false;
    }
    bool ok = true;
    char buffer[65536];
    for (;;) {
        DWORD done = 0;
        if (!ReadFile(file, buffer, sizeof(buffer), &done, nullptr)) {
            ok = false;
            break;
        }
        // A successful read of zero bytes marks the end of the file.
        if (done == 0)
            break;
        text.append(buffer, done);
    }
    CloseHandle(file);
    return ok;
}

// Accepts LF and CRLF endings. A last line without a line end is still delivered.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// "section" alone or "section <name>": the name, else false.
bool SectionName(const std::string& line, std::string& name)
{
    // The word has 7 characters, so the name starts at index 8: "section Ann" gives "Ann", while
    // "sections" is no header.
    if (line.rfind("section", 0) != 0 || (line.size() > 7 && line[7] != ' '))
        return false;
    name = line.size() > 8 ? line.substr(8) : std::string();
    return true;
}

// A lone dash stands for no bytes, because an empty field would vanish between the blanks of a
// line. "4F6B" gives the bytes 4F and 6B; an odd number of digits is refused.
bool ParseHex(const std::string& text, std::vector<BYTE>& bytes)
{
    bytes.clear();
    if (text == "-")
        return true;
    if (text.empty() || text.size() % 2)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        char pair[3] = {text[i], text[i + 1], 0};
        char* end = nullptr;
        const unsigned long value = std::strtoul(pair, &end, 16);
        // Conversion stops at the first character that is no hex digit, so "4G" ends one character
        // early and is refused.
        if (end != pair + 2)
            return false;
        bytes.push_back(static_cast<BYTE>(value));
    }
    return true;
}

std::string Hex(const std::vector<BYTE>& bytes)
{
    if (bytes.empty())
        return "-";
    std::string out;
    char pair[3];
    for (BYTE b : bytes) {
        std::snprintf(pair, sizeof(pair), "%02X", b);
        out += pair;
    }
    return out;
}

// "<tag> <hex>" or "<tag> *<count> <hex>..." (multi-valued).
bool ParseProperty(const std::string& line, StoredValue& value)
{
    std::istringstream in(line);
    std::string tag, first;
    if (!(in >> tag >> first) || tag.size() != 8)
        return false;
    char* end = nullptr;
    value.tag = static_cast<ULONG>(std::strtoul(tag.c_str(), &end, 16));
    if (*end)
        return false;
    const bool multi = (PROP_TYPE(value.tag) & MV_FLAG) != 0;
    value.items.clear();
    if (!multi) {
        value.items.emplace_back();
        // The second read must fail: anything behind the single value makes the line malformed.
        return ParseHex(first, value.items.back()) && !(in >> first);
    }
    if (first.size() < 2 || first[0] != '*')
        return false;
    const unsigned long count = std::strtoul(first.c_str() + 1, &end, 10);
    if (*end)
        return false;
    std::string item;
    while (in >> item) {
        value.items.emplace_back();
        if (!ParseHex(item, value.items.back()))
            return false;
    }
    // The stated count guards against truncated lines: "*2 41 42" passes, "*2 41" does not. "*0"
    // is a valid empty list.
    return value.items.size() == count;
}

// Must write just what ParseProperty reads: eight hex digits of tag, a star and count for lists
// only, then the items.
void WriteSection(std::string& out, const std::string& name, const Book& book)
{
    out += name.empty() ? "section\n" : "section " + name + "\n";
    for (const Contact& contact : book.contacts) {
        out += "contact " + std::to_string(contact.id) + "\n";
        for (const auto& [id, value] : contact.props) {
            char tag[9];
            std::snprintf(tag, sizeof(tag), "%08lX", static_cast<unsigned long>(value.tag));
            out += tag;
            if (PROP_TYPE(value.tag) & MV_FLAG)
                out += " *" + std::to_string(value.items.size());
            for (const auto& item : value.items)
                out += " " + Hex(item);
            out += "\n";
        }
    }
}

} // namespace

bool LoadBook(const std::wstring& path, const std::wstring& section, Book& book)
{
    book = Book{};
    std::string text;
    bool missing = false;
    // A missing file ends with true and an empty book, any other read failure with false.
    if (!ReadAll(path, text, missing))
        return missing;
    const std::string wanted = Utf8(section);
    std::string current;
    Contact* contact = nullptr;
    for (const std::string& line : Lines(text)) {
        if (line.empty() || line[0] == '#')
            continue;
        std::string name;
        if (SectionName(line, name)) {
            current = name;
            // Without this reset, a property line right below a new header would be added to the
            // last contact of an earlier section.
            contact = nullptr;
            continue;
        }
        // Skipped before any parsing, so a malformed line in another section does not stop this
        // one from loading.
        if (_stricmp(current.c_str(), wanted.c_str()) != 0)
            continue;
        if (line.rfind("contact ", 0) == 0) {
            char* end = nullptr;
            const unsigned long id = std::strtoul(line.c_str() + 8, &end, 10);
            if (*end || id == 0)
                return false;
            book.contacts.push_back(Contact{static_cast<ULONG>(id), {}});
            // The next push_back may move the contacts, but it is followed at once by a fresh
            // pointer.
            contact = &book.contacts.back();
            // Keeps nextId above every id read, whatever their order: contacts 7 and 3 leave it at
            // 8.
            if (id >= book.nextId)
                book.nextId = static_cast<ULONG>(id + 1);
            continue;
        }
        StoredValue value;
        // A property line before the section's first contact is malformed too. When the result is
        // false, the book may hold the contacts read so far.
        if (!contact || !ParseProperty(line, value))
            return false;
        contact->props[PROP_ID(value.tag)] = value;
    }
    return true;
}

bool SaveBook(const std::wstring& path, const std::wstring& section, const Book& book)
{
    std::string text;
    bool missing = false;
    // An existing file that cannot be read stops the save, because writing on would lose its other
    // sections. A missing file just starts empty.
    if (!ReadAll(path, text, missing) && !missing)
        return false;
    const std::string wanted = Utf8(section);
    std::string out = "# address book stand-in contacts\n";
    // Lines before the first section header belong to the unnamed book.
    bool keep = !wanted.empty();
    for (const std::string& line : Lines(text)) {
        std::string name;
        if (SectionName(line, name))
            keep = _stricmp(name.c_str(), wanted.c_str()) != 0;
        if (keep && !line.empty() && line[0] != '#')
            out += line + "\n";
    }
    // The saved section moves to the end of the file. Comments and blank lines of the old file are
    // not carried over.
    WriteSection(out, wanted, book);

    // Lies beside the target, so the move stays on one volume and is a rename.
    const std::wstring working = path + L".wabtmp";
    HANDLE file = CreateFileW(working.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    DWORD done = 0;
    // Everything must be written and flushed before the move, or a crash could leave a damaged
    // file under the real name.
    const bool written = WriteFile(file, out.data(), static_cast<DWORD>(out.size()), &done, nullptr) &&
                         done == out.size() && FlushFileBuffers(file);
    // Closed before the move, since the handle shares nothing and would block both renaming and
    // deleting.
    CloseHandle(file);
    if (!written || !MoveFileExW(working.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        DeleteFileW(working.c_str());
        return false;
    }
    return true;
}

} // namespace wabsim

/*
 * Turns registration script text into registry writes or deletions. RunRegistryScript first fills
 * in the markers, then parses the whole text into a tree of Key nodes under predefined roots, and
 * only then walks that tree with Register or Unregister. Both walks recurse through open parent
 * handles and stop at the first error; what was changed before it stays. LoadRegistryScript stands
 * apart and only fetches script text from a module's resources.
 */
#include "platform/com/RegistryScript.h"

#include <cwctype>
#include <memory>

namespace com {

namespace {

enum class Flag { None, NoRemove, ForceRemove };

struct Value {
    wchar_t type = 0;   // 0: none
    std::wstring text;
};

// One node of the parsed tree: either a registry key, with an optional default value in `value`
// and nested entries, or a named value of the key above it, which has no children.
struct Key {
    Flag flag = Flag::None;
    bool isValue = false;   // a "val" line
    std::wstring name;
    Value value;
    std::vector<Key> children;
};

struct Root {
    HKEY root;
    std::vector<Key> keys;
};

struct Token {
    enum Kind { End, Word, Quoted, Open, Close, Equals } kind;
    std::wstring text;
};

// Recursive descent over the text with one token of lookahead. It keeps a reference to the text,
// so the string must outlive the parser.
class Parser {
public:
    explicit Parser(const std::wstring& text) : m_text(text) {}

    bool Parse(std::vector<Root>& roots)
    {
        for (Token t = Next(); t.kind != Token::End; t = Next()) {
            Root root{RootKey(t), {}};
            if (!root.root || Next().kind != Token::Open || !Keys(root.keys))
                return false;
            roots.push_back(std::move(root));
        }
        // An open quote also ends in an End token, which at this level would pass for a normal end
        // of text; the flag tells them apart.
        return !m_failed;
    }

private:
    static HKEY RootKey(const Token& t)
    {
        if (t.kind != Token::Word)
            return nullptr;
        const std::wstring& w = t.text;
        if (w == L"HKCR" || w == L"HKEY_CLASSES_ROOT")
            return HKEY_CLASSES_ROOT;
        if (w == L"HKCU" || w == L"HKEY_CURRENT_USER")
            return HKEY_CURRENT_USER;
        if (w == L"HKLM" || w == L"HKEY_LOCAL_MACHINE")
            return HKEY_LOCAL_MACHINE;
        return nullptr;
    }

    // Keys up to and including the closing brace.
    bool Keys(std::vector<Key>& keys)
    {
        // End of text is neither Close nor a name, so a block left open fails at the name check
        // below.
        for (;;) {
            Token t = Next();
            if (t.kind == Token::Close)
                return true;
            Key key;
            if (t.kind == Token::Word && (t.text == L"NoRemove" || t.text == L"ForceRemove")) {
                key.flag = t.text == L"NoRemove" ? Flag::NoRemove : Flag::ForceRemove;
                t = Next();
            }
            // After a flag, val is an ordinary key name; a quoted 'val' is one too, since only
            // bare words are keywords.
            if (t.kind == Token::Word && t.text == L"val" && key.flag == Flag::None) {
                key.isValue = true;
                t = Next();
            }
            if (t.kind != Token::Word && t.kind != Token::Quoted)
                return false;
            key.name = t.text;
            t = Next();
            if (t.kind == Token::Equals) {
                if (!ReadValue(key.value))
                    return false;
                t = Next();
            } else if (key.isValue) {
                return false;
            }
            if (t.kind == Token::Open && !key.isValue) {
                if (!Keys(key.children))
                    return false;
            } else {
                // The token after an entry belongs to the next one. In "Programmable Sub {"
                // reading past Programmable yields Sub, which goes back so the next pass starts
                // with it. An Open after a val line is pushed back too and fails there as a name.
                Push(t);
            }
            keys.push_back(std::move(key));
        }
    }

    bool ReadValue(Value& value)
    {
        const Token type = Next();
        if (type.kind != Token::Word || type.text.size() != 1 || std::wstring(L"sdb").find(type.text[0]) == std::wstring::npos)
            return false;
        const Token text = Next();
        if (text.kind != Token::Word && text.kind != Token::Quoted)
            return false;
        value.type = type.text[0];
        value.text = text.text;
        return true;
    }

    void Push(Token t) { m_pushed = std::make_unique<Token>(std::move(t)); }

    Token Next()
    {
        if (m_pushed) {
            Token t = std::move(*m_pushed);
            m_pushed.reset();
            return t;
        }
        while (m_pos < m_text.size() && std::iswspace(m_text[m_pos]))
            ++m_pos;
        if (m_pos >= m_text.size())
            return {Token::End, {}};
        const wchar_t c = m_text[m_pos];
        if (c == L'{' || c == L'}' || c == L'=') {
            ++m_pos;
            return {c == L'{' ? Token::Open : c == L'}' ? Token::Close : Token::Equals, {}};
        }
        if (c == L'\'') {
            std::wstring text;
            for (++m_pos; m_pos < m_text.size(); ++m_pos) {
                if (m_text[m_pos] == L'\'') {
                    // Two quotes in a row stand for one: 'it''s' gives it's. The extra step skips
                    // the second quote, so it can't end the text.
                    if (m_pos + 1 < m_text.size() && m_text[m_pos + 1] == L'\'') {
                        text.push_back(L'\'');
                        ++m_pos;
                        continue;
                    }
                    ++m_pos;
                    return {Token::Quoted, text};
                }
                text.push_back(m_text[m_pos]);
            }
            m_failed = true;   // an unterminated quote
            return {Token::End, {}};
        }
        const size_t start = m_pos;
        // The first character is none of these stops, so a word has at least one character and the
        // position moves on.
        while (m_pos < m_text.size() && !std::iswspace(m_text[m_pos]) && m_text[m_pos] != L'{' &&
               m_text[m_pos] != L'}' && m_text[m_pos] != L'=' && m_text[m_pos] != L'\'')
            ++m_pos;
        return {Token::Word, m_text.substr(start, m_pos - start)};
    }

    const std::wstring& m_text;
    size_t m_pos = 0;
    bool m_failed = false;
    std::unique_ptr<Token> m_pushed;
};

bool Gone(LONG error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

LONG SetValue(HKEY key, const wchar_t* name, const Value& value)
{
    switch (value.type) {
    case L's':
        // REG_SZ sizes count bytes and include the closing null: 'Name' is 5 characters, 10 bytes.
        return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.text.c_str()),
                                static_cast<DWORD>((value.text.size() + 1) * sizeof(wchar_t)));
    case L'd': {
        // Base 0 reads the prefix: '42' is 42, '0x2a' is also 42 and '010' is 8.
        const DWORD number = static_cast<DWORD>(std::wcstoul(value.text.c_str(), nullptr, 0));
        return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    }
    case L'b': {
        std::vector<BYTE> bytes;
        // Two hex digits make a byte, so '0aff' gives 0a ff; the bound keeps each pair inside the
        // text, and '' gives no bytes.
        for (size_t i = 0; i + 1 < value.text.size(); i += 2)
            bytes.push_back(static_cast<BYTE>(std::wcstoul(value.text.substr(i, 2).c_str(), nullptr, 16)));
        return ::RegSetValueExW(key, name, 0, REG_BINARY, bytes.empty() ? nullptr : bytes.data(),
                                static_cast<DWORD>(bytes.size()));
    }
    default:
        return ERROR_SUCCESS;
    }
}

LONG Register(HKEY parent, const Key& key)
{
    if (key.isValue)
        return SetValue(parent, key.name.c_str(), key.value);
    if (key.flag == Flag::ForceRemove) {
        // Removing the old tree before creating the key is what drops its stale entries; a key
        // that isn't there yet is no error.
        const LONG error = ::RegDeleteTreeW(parent, key.name.c_str());
        if (error != ERROR_SUCCESS && !Gone(error))
            return error;
    }
    HKEY opened = nullptr;
    // Opens the key if it exists, leaving its other values and subkeys as they were.
    LONG error = ::RegCreateKeyExW(parent, key.name.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &opened, nullptr);
    if (error != ERROR_SUCCESS)
        return error;
    if (key.value.type)
        error = SetValue(opened, nullptr, key.value);
    for (size_t i = 0; i < key.children.size() && error == ERROR_SUCCESS; ++i)
        error = Register(opened, key.children[i]);
    ::RegCloseKey(opened);
    return error;
}

LONG Unregister(HKEY parent, const Key& key)
{
    if (key.isValue) {
        const LONG error = ::RegDeleteValueW(parent, key.name.c_str());
        return Gone(error) ? ERROR_SUCCESS : error;
    }
    // The whole tree goes at once, so the children aren't visited and entries the script never
    // named go too.
    if (key.flag == Flag::ForceRemove) {
        const LONG error = ::RegDeleteTreeW(parent, key.name.c_str());
        return Gone(error) ? ERROR_SUCCESS : error;
    }
    HKEY opened = nullptr;
    LONG error = ::RegOpenKeyExW(parent, key.name.c_str(), 0, KEY_ALL_ACCESS, &opened);
    if (Gone(error))
        return ERROR_SUCCESS;
    if (error != ERROR_SUCCESS)
        return error;
    // Children go first: only once they are gone can this key count as empty below.
    for (size_t i = 0; i < key.children.size() && error == ERROR_SUCCESS; ++i)
        error = Unregister(opened, key.children[i]);
    // The key's own value is the script's; what else it holds, subkeys or
    // values, belongs to someone else and keeps the key.
    if (error == ERROR_SUCCESS && key.value.type && key.flag == Flag::None) {
        error = ::RegDeleteValueW(opened, nullptr);
        if (Gone(error))
            error = ERROR_SUCCESS;
    }
    DWORD subkeys = 0;
    DWORD values = 0;
    // After an error, or when the query itself fails, the key counts as not empty and stays.
    const bool empty = error == ERROR_SUCCESS &&
                       ::RegQueryInfoKeyW(opened, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values,
                                          nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
                       subkeys == 0 && values == 0;
    ::RegCloseKey(opened);
    if (error == ERROR_SUCCESS && empty && key.flag == Flag::None) {
        error = ::RegDeleteKeyW(parent, key.name.c_str());
        if (Gone(error))
            error = ERROR_SUCCESS;
    }
    return error;
}

// Copies the script, swapping each %name% for its text. Inserted text is not searched again, the
// first matching replacement wins, and an unknown marker stays as written. A quote is doubled to
// survive the parser: C:\it's becomes C:\it''s, which a quoted token reads back as C:\it's.
std::wstring Replace(const std::wstring& script, const ScriptReplacements& replacements)
{
    std::wstring out;
    for (size_t i = 0; i < script.size();) {
        bool replaced = false;
        if (script[i] == L'%') {
            for (const auto& [name, text] : replacements) {
                const std::wstring marker = L"%" + name + L"%";
                if (script.compare(i, marker.size(), marker) == 0) {
                    // Inside a quoted name or value a quote is doubled.
                    for (wchar_t c : text) {
                        out.push_back(c);
                        if (c == L'\'')
                            out.push_back(c);
                    }
                    i += marker.size();
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced)
            out.push_back(script[i++]);
    }
    return out;
}

} // namespace

HRESULT RunRegistryScript(const std::wstring& script, const ScriptReplacements& replacements, bool registering)
{
    const std::wstring text = Replace(script, replacements);
    std::vector<Root> roots;
    if (!Parser(text).Parse(roots))
        return E_INVALIDARG;
    for (const Root& root : roots)
        for (const Key& key : root.keys) {
            const LONG error = registering ? Register(root.root, key) : Unregister(root.root, key);
            if (error != ERROR_SUCCESS)
                return HRESULT_FROM_WIN32(error);
        }
    return S_OK;
}

bool LoadRegistryScript(HMODULE module, UINT id, std::wstring& script)
{
    HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(id), L"REGISTRY");
    HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
    const auto* bytes = static_cast<const char*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!bytes)
        return false;
    const int size = static_cast<int>(::SizeofResource(module, found));
    // Resource data has no closing null to rely on, so its exact size is passed; the first call
    // only measures, giving the number of characters that the second fills in.
    const int chars = ::MultiByteToWideChar(CP_UTF8, 0, bytes, size, nullptr, 0);
    script.assign(static_cast<size_t>(chars), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, bytes, size, script.data(), chars);
    return true;
}

} // namespace com

/*
 * Reduces a host name to its registrable domain by matching its label tails against suffix rules.
 * Rules and hosts have to meet in one form, so the constructor lower-cases the rules, while
 * CanonicalHostName lower-cases the host, drops one final dot and decodes its "xn--" labels.
 * RegistrableDomain then finds the suffix and returns it with one label more. A host that cannot
 * be decoded or has an empty label gives an empty string. The embedded list is built once and then
 * shared read-only by the whole process.
 */
#include "sigilbox/PublicSuffix.h"

#include "sigilbox/SigilboxRes.h"
#include "sigilbox/StoreText.h"

#include <windows.h>

#include <cstdint>
#include <cwctype>
#include <vector>

namespace sigilbox {

namespace {

// RFC 3492 with the parameters of IDNA.
constexpr std::uint32_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
constexpr std::uint32_t kInitialBias = 72, kInitialN = 128, kMaxCodePoint = 0x10FFFF;

// Sets the bias for the next number from the size of the last one. The first delta is damped much
// harder, by 700 instead of 2: Adapt(745, 6, true) cuts 745 to 1, skips the loop and returns 36 *
// 1 / 39 = 0.
std::uint32_t Adapt(std::uint32_t delta, std::uint32_t points, bool first)
{
    delta = first ? delta / kDamp : delta / 2;
    delta += delta / points;
    std::uint32_t k = 0;
    while (delta > ((kBase - kTMin) * kTMax) / 2) {
        delta /= kBase - kTMin;
        k += kBase;
    }
    return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
}

// Returning kBase marks a character that is no digit; the caller has to test for it before using
// the value.
std::uint32_t DigitOf(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return static_cast<std::uint32_t>(c - L'0') + 26;
    if (c >= L'a' && c <= L'z')
        return static_cast<std::uint32_t>(c - L'a');
    if (c >= L'A' && c <= L'Z')
        return static_cast<std::uint32_t>(c - L'A');
    return kBase;
}

// The Unicode form of the part after "xn--"; false when it is no valid
// encoding.
bool DecodePunycode(const std::wstring& input, std::wstring& output)
{
    std::vector<std::uint32_t> points;
    // The last hyphen ends the literal part, so that part may itself hold hyphens. Without a
    // hyphen the whole input is encoded digits.
    const size_t delimiter = input.rfind(L'-');
    size_t pos = 0;
    if (delimiter != std::wstring::npos) {
        for (size_t j = 0; j < delimiter; ++j) {
            if (input[j] >= 0x80)
                return false;
            points.push_back(input[j]);
        }
        pos = delimiter + 1;
    }
    std::uint32_t n = kInitialN, i = 0, bias = kInitialBias;
    while (pos < input.size()) {
        const std::uint32_t oldI = i;
        std::uint32_t w = 1;
        // Reads one number of variable length; a digit below the threshold t is its last. For
        // "bcher-kva" the digits 10, 21 and 0 meet the thresholds 1, 1 and 26, so i becomes 10,
        // then 10 + 21 * 35 = 745, and the 0 ends the number.
        for (std::uint32_t k = kBase;; k += kBase) {
            if (pos >= input.size())
                return false;
            const std::uint32_t digit = DigitOf(input[pos++]);
            // Tested by division before the sum is made, because unsigned arithmetic would wrap
            // silently and yield a wrong name.
            if (digit >= kBase || digit > (UINT32_MAX - i) / w)
                return false;
            i += digit * w;
            const std::uint32_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
            if (digit < t)
                break;
            if (w > UINT32_MAX / (kBase - t))
                return false;
            w *= kBase - t;
        }
        const auto count = static_cast<std::uint32_t>(points.size() + 1);
        bias = Adapt(i - oldI, count, oldI == 0);
        // i carries both the code point and its position. With 6 points after the insertion, 745 /
        // 6 = 124 raises n from 128 to 252, and 745 % 6 = 1 is the index, which turns "bcher" into
        // "bücher".
        if (i / count > kMaxCodePoint - n)
            return false;
        n += i / count;
        i %= count;
        // Surrogate values are no characters by themselves and would corrupt the UTF-16 text built
        // below.
        if (n < 0x80 || (n >= 0xD800 && n <= 0xDFFF))
            return false;
        points.insert(points.begin() + i, n);
        // Steps past the inserted point, so the next delta counts from the position after it.
        ++i;
    }
    output.clear();
    for (std::uint32_t point : points) {
        // wchar_t has 16 bits on Windows, so 0x1F600 is written as the pair 0xD83D 0xDE00.
        if (point >= 0x10000) {
            point -= 0x10000;
            output += static_cast<wchar_t>(0xD800 + (point >> 10));
            output += static_cast<wchar_t>(0xDC00 + (point & 0x3FF));
        } else {
            output += static_cast<wchar_t>(point);
        }
    }
    return true;
}

std::wstring Lower(std::wstring text)
{
    if (!text.empty())
        ::CharLowerBuffW(text.data(), static_cast<DWORD>(text.size()));
    return text;
}

// Returns at least one label and keeps empty ones: "a..b" gives "a", "" and "b", which lets
// RegistrableDomain reject such a host.
std::vector<std::wstring> Labels(const std::wstring& name)
{
    std::vector<std::wstring> labels;
    size_t start = 0;
    for (;;) {
        const size_t dot = name.find(L'.', start);
        labels.push_back(name.substr(start, dot == std::wstring::npos ? std::wstring::npos : dot - start));
        if (dot == std::wstring::npos)
            return labels;
        start = dot + 1;
    }
}

// The labels from index `from` to the end, joined by dots.
std::wstring Join(const std::vector<std::wstring>& labels, size_t from)
{
    std::wstring joined;
    for (size_t i = from; i < labels.size(); ++i) {
        if (i > from)
            joined += L'.';
        joined += labels[i];
    }
    return joined;
}

bool IsDecimal(const std::wstring& text)
{
    if (text.empty())
        return false;
    for (wchar_t c : text)
        if (c < L'0' || c > L'9')
            return false;
    return true;
}

// A bare "0x" passes, as no further character is there to fail.
bool IsHexNumber(const std::wstring& text)
{
    if (text.size() < 2 || text[0] != L'0' || (text[1] != L'x' && text[1] != L'X'))
        return false;
    for (size_t i = 2; i < text.size(); ++i)
        if (!std::iswxdigit(text[i]))
            return false;
    return true;
}

} // namespace

PublicSuffixList::PublicSuffixList(std::string_view text)
{
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line.substr(first, 2) == "//")
            continue;
        line.remove_prefix(first);
        // Ends the rule at the first blank, which also removes the carriage return of a CRLF line.
        line = line.substr(0, line.find_first_of(" \t\r"));
        const std::wstring rule = Lower(FromUtf8(std::string(line)));
        if (rule.empty())
            continue;
        if (rule[0] == L'!')
            m_exceptions.insert(rule.substr(1));
        else if (rule.compare(0, 2, L"*.") == 0)
            m_wildcards.insert(rule.substr(2));
        else
            m_rules.insert(rule);
    }
}

std::wstring PublicSuffixList::RegistrableDomain(const std::wstring& hostName) const
{
    const std::wstring name = CanonicalHostName(hostName);
    if (empty() || name.empty() || IsIpLiteral(name))
        return {};
    const std::vector<std::wstring> labels = Labels(name);
    for (const std::wstring& label : labels)
        if (label.empty())
            return {};
    // The index of the first label of the public suffix: an exception rule
    // wins and gives up its first label; else the longest normal or
    // wildcard rule; else the last label alone.
    size_t suffix = labels.size() - 1;
    bool excepted = false;
    // With "*.x.y" and "!a.x.y", the host "b.a.x.y" matches the exception at index 1, the suffix
    // starts at 2 and "a.x.y" is returned.
    for (size_t i = 0; i < labels.size() && !excepted; ++i) {
        if (m_exceptions.count(Join(labels, i))) {
            suffix = i + 1;
            excepted = true;
        }
    }
    if (!excepted) {
        for (size_t i = 0; i < labels.size(); ++i) {
            const std::wstring tail = Join(labels, i);
            // A wildcard covers one label in front of its tail. At index 0 there is none, and i -
            // 1 would wrap.
            if (i > 0 && m_wildcards.count(tail)) {
                suffix = i - 1;
                break;
            }
            if (m_rules.count(tail)) {
                suffix = i;
                break;
            }
        }
    }
    // No label is left in front of the suffix, as for a single-label host.
    if (suffix == 0)
        return {};
    return Join(labels, suffix - 1);
}

const PublicSuffixList& EmbeddedPublicSuffixList()
{
    static const PublicSuffixList list = [] {
        // The address of this function finds the module holding this code even when another
        // program loaded it. The reference count stays unchanged, so no handle has to be released.
        HMODULE module = nullptr;
        ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&EmbeddedPublicSuffixList), &module);
        HRSRC found = module ? ::FindResourceW(module, MAKEINTRESOURCEW(IDR_PUBLIC_SUFFIX_LIST),
                                               MAKEINTRESOURCEW(10) /* RT_RCDATA */)
                             : nullptr;
        HGLOBAL loaded = found ? ::LoadResource(module, found) : nullptr;
        const void* data = loaded ? ::LockResource(loaded) : nullptr;
        if (!data)
            return PublicSuffixList();
        // Resource data carries no terminating null, so its length has to come from
        // SizeofResource.
        return PublicSuffixList(std::string_view(static_cast<const char*>(data), ::SizeofResource(module, found)));
    }();
    return list;
}

std::wstring CanonicalHostName(const std::wstring& hostName)
{
    std::wstring name = Lower(hostName);
    if (!name.empty() && name.back() == L'.')
        name.pop_back();
    // The text may also sit in the middle of a label, so the loop below tests the start of each
    // one.
    if (name.find(L"xn--") == std::wstring::npos)
        return name;
    std::vector<std::wstring> labels = Labels(name);
    for (std::wstring& label : labels) {
        if (label.compare(0, 4, L"xn--") != 0)
            continue;
        std::wstring decoded;
        if (!DecodePunycode(label.substr(4), decoded))
            return {};
        // Lowered again, since decoding can bring in capitals outside ASCII that the first pass
        // could not see.
        label = Lower(decoded);
    }
    return Join(labels, 0);
}

// The last label alone decides: "127.1" and "0x7f000001" are literals, "1.example" is not. A final
// dot is dropped here too, since the name need not have passed through CanonicalHostName.
bool IsIpLiteral(const std::wstring& hostName)
{
    if (!hostName.empty() && hostName[0] == L'[')
        return true;
    std::wstring name = hostName;
    if (!name.empty() && name.back() == L'.')
        name.pop_back();
    const size_t dot = name.rfind(L'.');
    const std::wstring last = dot == std::wstring::npos ? name : name.substr(dot + 1);
    return IsDecimal(last) || IsHexNumber(last);
}

} // namespace sigilbox

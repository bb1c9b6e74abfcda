#pragma once
// Registrable domains of host names by the Public Suffix List (normal,
// wildcard and exception rules, the private section included), so that a
// saved login is filled only into pages of the party that saved it. The
// list is the public_suffix_list.dat that the build embeds into the module
// as resource IDR_PUBLIC_SUFFIX_LIST (RCDATA); nothing is fetched at run
// time.
// Rules are compared in their Unicode form: a label of a host in its ASCII
// form ("xn--...") is decoded first.
#include <string>
#include <string_view>
#include <unordered_set>

namespace sigilbox {

class PublicSuffixList {
public:
    PublicSuffixList() = default;
    // Parses the list's UTF-8 text: one rule a line, "//" comments.
    explicit PublicSuffixList(std::string_view text);

    bool empty() const noexcept { return m_rules.empty() && m_wildcards.empty() && m_exceptions.empty(); }
    // The public suffix plus the one label before it, in lower case and
    // Unicode; empty for a host that is a public suffix itself, an IP
    // literal, a host with an empty label, or when the list is empty.
    std::wstring RegistrableDomain(const std::wstring& hostName) const;

private:
    std::unordered_set<std::wstring> m_rules;
    std::unordered_set<std::wstring> m_wildcards;   // "*.x.y" kept as "x.y"
    std::unordered_set<std::wstring> m_exceptions;  // "!a.x.y" kept as "a.x.y"
};

// The list embedded in the module that holds this code, parsed at its first
// use in the process; empty when the module carries none (the domain level
// then matches nothing). Thread-safe.
const PublicSuffixList& EmbeddedPublicSuffixList();

// A host name as the list compares it: lower case, without a final dot,
// "xn--" labels decoded; empty when a label does not decode.
std::wstring CanonicalHostName(const std::wstring& hostName);
// Dotted IPv4 (also the short and hex forms a browser accepts: the last
// label a number) or a bracketed IPv6 literal.
bool IsIpLiteral(const std::wstring& hostName);

} // namespace sigilbox

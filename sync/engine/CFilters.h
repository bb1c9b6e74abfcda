#pragma once
// The file-name extensions a folder pair leaves out, kept as one lower-case
// text of '.'-introduced extensions (".tmp.bak" lists tmp and bak). Only
// files are filtered, never folders.
#include <string>

class CFilters {
public:
    virtual ~CFilters() = default;

    // Stores the text in lower case.
    void SetFilters(const std::wstring& text);
    const std::wstring& GetFilters() const { return m_filters; }
    // True when the file is to be synchronised: the filter text is empty, the
    // name has no '.', or the text after its last '.' is not listed. The list
    // is read from the text's second character on, so a text written
    // without its leading '.' loses its first letter.
    bool Match(const std::wstring& fileName) const;

private:
    std::wstring m_filters;
};

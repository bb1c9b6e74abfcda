#pragma once
// The owner's Lost & Found details: nine texts kept in "Lost And Found.txt"
// (a UTF-16 private-profile file in the settings path) and written into the
// two pages a finder opens in a browser, the classic page and the StuffBak
// label page. Base of both Lost & Found pages; the security backup uses a
// stand-alone one to rewrite the pages. No window code; any thread.
#include <string>

class PageWriter;

// The StuffBak label service as its page shows it.
struct StuffBakService {
    std::wstring telephone = L"1-800-555-0199";
    std::wstring webAddress = L"http://www.stuffbak.com";  // the page links to it followed by "/sb/"
    std::wstring domain = L"stuffbak.com";                 // shown in capital letters
};

class LostAndFound {
public:
    enum PageKind { kClassicPage = 0, kServicePage = 1 };

    static constexpr wchar_t kTextFileName[] = L"Lost And Found.txt";
    static constexpr wchar_t kClassicPageName[] = L"Lost And Found.html";
    static constexpr wchar_t kServicePageName[] = L"StuffBak.html";
    static constexpr wchar_t kServiceLabelName[] = L"StuffBak label.gif";

    // Writes the seven contact keys and the note (CR LF as two tabs).
    bool WriteContactInfo(const std::wstring& txtPath) const;
    // Reads them back; a missing file gives empty texts and the default
    // note (string 28 of the current language).
    void ReadContactInfo(const std::wstring& txtPath);
    bool WriteServiceId(const std::wstring& txtPath) const;
    void ReadServiceId(const std::wstring& txtPath);
    // Creates or truncates the page and writes it; false for an empty path
    // or when a write failed. The file is opened by its wide name.
    bool WritePage(const std::wstring& htmlPath, PageKind kind) const;

    void SetService(const StuffBakService& service) { m_service = service; }

    // Note text as the pages show it before the owner wrote one.
    static std::wstring DefaultNote();

    std::wstring m_name;
    std::wstring m_zipCode;
    std::wstring m_city;
    std::wstring m_email;
    std::wstring m_country;
    std::wstring m_phone;
    std::wstring m_note;
    std::wstring m_address;
    std::wstring m_serviceId;

protected:
    bool WriteClassicPage(PageWriter& out) const;
    bool WriteServicePage(PageWriter& out) const;
    void WriteClassicRow(PageWriter& out, const wchar_t* label, const std::wstring& value) const;

    StuffBakService m_service;
};

// Writes "Lost And Found.html" and "StuffBak.html" into folder (with or
// without a trailing backslash) from the owner's details file; true when
// both were written. The security backup's page writer.
bool WriteLostAndFoundPages(const std::wstring& detailsFile, const std::wstring& folder);

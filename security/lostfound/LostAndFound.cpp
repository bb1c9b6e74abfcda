/*
 * Stores the owner's details in an INI-style text file and renders them as the classic or the
 * service HTML page. The Read methods fill the object's fields, and the Write methods for the text
 * file and WritePage work from those fields, so a caller loads or sets them first. WritePage opens
 * the file and passes a PageWriter to one of the two page methods; the writer escapes the owner's
 * texts and remembers any failed write. WriteLostAndFoundPages runs the whole path from text file
 * to both pages without a dialog.
 */
#include "security/lostfound/LostAndFound.h"

#include "core/language/CMultilangSupport.h"
#include "core/files/FileUtils.h"
#include "core/files/HtmlEscape.h"

#include <windows.h>

#include <cstdio>
#include <cwctype>

namespace {

constexpr wchar_t kContactSection[] = L"Useful Information";
// Holds the classic page's note as well as the service number. Changing a section or key name
// would cut off details already stored under the old one.
constexpr wchar_t kServiceSection[] = L"Useful Information StuffBak";
constexpr wchar_t kNoteKey[] = L"Comment";
constexpr wchar_t kServiceIdKey[] = L"Owner #";
// Counts the terminating null, so a value of up to 4095 characters is read whole and a longer one
// is cut there.
constexpr DWORD kValueChars = 4096;
constexpr UINT kStringDefaultNote = 28;

// Returns the fallback when the file, the section or the key is missing.
std::wstring ReadValue(const wchar_t* section, const wchar_t* key, const wchar_t* fallback, const std::wstring& path)
{
    std::wstring value(kValueChars, L'\0');
    const DWORD length = ::GetPrivateProfileStringW(section, key, fallback, value.data(), kValueChars, path.c_str());
    // The returned length leaves out the terminator, so this drops the unused rest of the buffer
    // along with it.
    value.resize(length);
    return value;
}

std::wstring ReplaceAll(std::wstring text, std::wstring_view from, std::wstring_view to)
{
    // The search goes on behind the inserted text, so a replacement is never itself replaced.
    // Three tabs searched for pairs thus give one line break and one tab left over. from must not
    // be empty: an empty string is found at every position and the loop would not end.
    for (size_t at = text.find(from); at != std::wstring::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

// The page file in text mode: every LF written reaches the file as CR LF.
class PageWriter {
public:
    // The file is only borrowed; WritePage opens and closes it.
    explicit PageWriter(std::FILE* file) : m_file(file) {}
    PageWriter& operator<<(const char* markup)
    {
        // Markup goes out as it stands, so owner texts belong in Text instead. The &= lets later
        // writes go ahead after a failure but never turns m_ok back to true, so one check at the
        // end covers the whole page.
        m_ok &= std::fputs(markup, m_file) >= 0;
        return *this;
    }
    // A text of the page: UTF-8, escaped; its CR LF pairs are written as the
    // LF that text mode turns into CR LF again.
    PageWriter& Text(const std::wstring& text)
    {
        // The pairs must be replaced before the lone CRs; the other way round a CR LF would become
        // two LFs and so two line breaks. A CR left in would reach the file as CR CR LF.
        m_ok &= WriteHtmlEscaped(m_file, WideToUtf8(ReplaceAll(ReplaceAll(text, L"\r\n", L"\n"), L"\r", L"\n")));
        return *this;
    }
    PageWriter& Tabs(int count)
    {
        // A count of zero or less writes nothing.
        while (count-- > 0)
            m_ok &= std::fputc('\t', m_file) != EOF;
        return *this;
    }
    bool Ok() const { return m_ok; }

private:
    std::FILE* m_file;
    bool m_ok = true;
};

std::wstring LostAndFound::DefaultNote()
{
    return CMultilangSupport::Instance().GetString(kStringDefaultNote);
}

bool LostAndFound::WriteContactInfo(const std::wstring& txtPath) const
{
    // The key names must match those in ReadContactInfo, or a detail would be written and never
    // found again.
    const std::pair<const wchar_t*, const std::wstring*> contact[] = {
        {L"Name", &m_name},     {L"Address", &m_address}, {L"ZIPCode", &m_zipCode}, {L"Country", &m_country},
        {L"City", &m_city},     {L"E-Mail", &m_email},    {L"Phone", &m_phone},
    };
    bool ok = true;
    // Does not stop at a failed key: the remaining details are still written, and the result is
    // true only if every write succeeded.
    for (const auto& [key, value] : contact)
        ok &= WriteIniString(kContactSection, key, value->c_str(), txtPath.c_str()) != FALSE;
    // An INI value has to fit on one line, so each line break of the note is stored as two tabs:
    // "a", CR LF, "b" becomes "a", two tabs, "b". ReadContactInfo turns the pairs back.
    const std::wstring note = ReplaceAll(m_note, L"\r\n", L"\t\t");
    ok &= WriteIniString(kServiceSection, kNoteKey, note.c_str(), txtPath.c_str()) != FALSE;
    return ok;
}

void LostAndFound::ReadContactInfo(const std::wstring& txtPath)
{
    const std::pair<const wchar_t*, std::wstring*> contact[] = {
        {L"Name", &m_name},     {L"Address", &m_address}, {L"ZIPCode", &m_zipCode}, {L"Country", &m_country},
        {L"City", &m_city},     {L"E-Mail", &m_email},    {L"Phone", &m_phone},
    };
    // A missing detail becomes an empty string, so reading again leaves nothing over from earlier
    // values.
    for (const auto& [key, value] : contact)
        *value = ReadValue(kContactSection, key, L"", txtPath);
    // Only a note whose key is missing gets the default text of the current language; a note
    // stored as empty is read back as empty.
    m_note = ReplaceAll(ReadValue(kServiceSection, kNoteKey, DefaultNote().c_str(), txtPath), L"\t\t", L"\r\n");
}

// Touches the number's key alone, so the contact details and the note in the same file are left to
// WriteContactInfo.
bool LostAndFound::WriteServiceId(const std::wstring& txtPath) const
{
    return WriteIniString(kServiceSection, kServiceIdKey, m_serviceId.c_str(), txtPath.c_str()) != FALSE;
}

void LostAndFound::ReadServiceId(const std::wstring& txtPath)
{
    m_serviceId = ReadValue(kServiceSection, kServiceIdKey, L"", txtPath);
}

bool LostAndFound::WritePage(const std::wstring& htmlPath, PageKind kind) const
{
    if (htmlPath.empty())
        return false;
    // Replaces an existing page. Text mode is what PageWriter counts on for its line ends; opened
    // in binary mode, the page would have bare LFs.
    std::FILE* file = ::_wfopen(htmlPath.c_str(), L"wt");
    if (!file)
        return false;
    PageWriter out(file);
    const bool written = kind == kServicePage ? WriteServicePage(out) : WriteClassicPage(out);
    // Flush and close are statements of their own so that both run even when the page could not be
    // written in full; joined with && into the return, a failed write would skip them and leave
    // the file open. Their results count too, because buffered output may fail only when it
    // reaches the disk.
    const bool flushed = std::fflush(file) == 0;
    const bool closed = std::fclose(file) == 0;
    return written && flushed && closed;
}

void LostAndFound::WriteClassicRow(PageWriter& out, const wchar_t* label, const std::wstring& value) const
{
    // The depth of 11 tabs continues the markup of WriteClassicPage, which opens the surrounding
    // table at 10.
    out.Tabs(11) << "<tr>\n";
    out.Tabs(12) << "<td valign=\"top\">\n";
    out.Tabs(13) << "<b>";
    out.Text(label) << " &nbsp;</b>\n";
    out.Tabs(12) << "</td>\n";
    out.Tabs(12) << "<td>";
    // The &nbsp; goes through operator<< because Text would escape its '&'. It also keeps the cell
    // from being empty when the owner left the detail blank.
    out.Text(value) << " &nbsp;</td>\n";
    out.Tabs(11) << "</tr>\n";
}

bool LostAndFound::WriteClassicPage(PageWriter& out) const
{
    // The charset declared here has to agree with the UTF-8 that PageWriter::Text produces.
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
           "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en-US\" lang=\"en-US\">\n"
           "<head profile=\"http://www.w3.org/2005/10/profile\">\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />\n"
           "<style type=\"text/css\">td {font-family: arial; font-size: small;}</style>\n"
           "<title>Zentavo - Lost and Found</title>\n"
           "</head>\n"
           "<body bgcolor=\"#ffffff\" topmargin=\"20\" marginwidth=\"0\" marginheight=\"0\">\n"
           "<center>\n"
           "\t<table width=\"609\" height=\"81\" style=\"border-width : 1px; border-style : solid; "
           "border-color: DarkGray;\" cellpadding=\"0\" cellspacing=\"0\" bgcolor=\"#ffffff\">\n"
           "\t\t<tr>\n"
           "\t\t\t<td bgcolor=\"#f4f7f9\">\n"
           "\t\t\t\t<table width=\"100%\" cellpadding=\"5\" cellspacing=\"5\" bgcolor=\"#ffffff\" border=\"0\" "
           "align=\"center\">\n"
           "\t\t\t\t\t<tr bgcolor=\"#cbd8de\">\n"
           "\t\t\t\t\t\t<td align=\"center\"><b>Lost &amp; Found</b></td>\n"
           "\t\t\t\t\t</tr>\n"
           "\t\t\t\t\t<tr bgcolor=\"#f4f7f9\">\n"
           "\t\t\t\t\t\t<td height=\"184\" valign=\"top\">\n"
           "\t\t\t\t\t\t\t<table width=\"100%\" cellpadding=\"0\" cellspacing=\"0\" border=\"0\">\n"
           "\t\t\t\t\t\t\t\t<tr>\n"
           "\t\t\t\t\t\t\t\t\t<td align=\"center\">\n"
           "\t\t\t\t\t\t\t\t\t\t<table cellpadding=\"5\" border=\"0\">\n";
    // The labels are fixed and do not pass through the language support, so a finder gets the same
    // ones whatever language the program runs in. The rows must stand between the opening of the
    // inner table above and its closing tag below.
    WriteClassicRow(out, L"Name", m_name);
    WriteClassicRow(out, L"Address", m_address);
    WriteClassicRow(out, L"ZIPCode", m_zipCode);
    WriteClassicRow(out, L"Country", m_country);
    WriteClassicRow(out, L"City", m_city);
    WriteClassicRow(out, L"E-Mail", m_email);
    WriteClassicRow(out, L"Phone", m_phone);
    out << "\t\t\t\t\t\t\t\t\t\t</table>\n"
           "\t\t\t\t\t\t\t\t\t</td>\n"
           "\t\t\t\t\t\t\t\t</tr>\n"
           "\t\t\t\t\t\t\t\t<tr>\n"
           "\t\t\t\t\t\t\t\t\t<td>&nbsp;</td>\n"
           "\t\t\t\t\t\t\t\t</tr>\n"
           "\t\t\t\t\t\t\t\t<tr>\n"
           "\t\t\t\t\t\t\t\t\t<td>\n"
           "\t\t\t\t\t\t\t\t\t\t<table>\n"
           "\t\t\t\t\t\t\t\t\t\t\t<tr>\n"
           "\t\t\t\t\t\t\t\t\t\t\t\t<td>";
    out.Text(m_note) << "</td>\n"
                        "\t\t\t\t\t\t\t\t\t\t\t</tr>\n"
                        "\t\t\t\t\t\t\t\t\t\t</table>\n"
                        "\t\t\t\t\t\t\t\t\t</td>\n"
                        "\t\t\t\t\t\t\t\t</tr>\n"
                        "\t\t\t\t\t\t\t</table>\n"
                        "\t\t\t\t\t\t</td>\n"
                        "\t\t\t\t\t</tr>\n"
                        "\t\t\t\t</table>\n"
                        "\t\t\t</td>\n"
                        "\t\t</tr>\n"
                        "\t</table>\n"
                        "</center>\n"
                        "</body>\n"
                        "</html>\n";
    return out.Ok();
}

bool LostAndFound::WriteServicePage(PageWriter& out) const
{
    // Works on a copy, so m_service keeps its own spelling. The capitals are for the visible link
    // text only; the link target is built from webAddress.
    std::wstring domain = m_service.domain;
    for (wchar_t& c : domain)
        c = static_cast<wchar_t>(std::towupper(c));
    out << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
           "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" "
           "\"http://www.w3.org/TR/html4/loose.dtd\">\n"
           "<html xmlns=\"http://www.w3.org/1999/xhtml\" xml:lang=\"en-US\" lang=\"en-US\">\n"
           "<head>\n"
           "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">\n"
           "<title>StuffBak</title>\n"
           "<style type=\"text/css\">\n"
           "<!--\n"
           ".style1 {font-size: 14px; font-family: Arial, Helvetica, sans-serif;}\n"
           "-->\n"
           "</style>\n"
           "</head>\n"
           "<body>\n"
           "<div align=\"center\">\n"
           "<table width=\"600\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" align=\"center\">\n"
           "  <tr>\n"
           "    <td width=\"107\" height=\"55\">&nbsp;</td>\n"
           "    <td width=\"400\">&nbsp;</td>\n"
           "    <td width=\"93\">&nbsp;</td>\n"
           "  </tr>\n"
           "  <tr>\n"
           "    <td height=\"126\">&nbsp;</td>\n"
           "    <td valign=\"top\"><table width=\"100%\" border=\"0\" cellpadding=\"0\" cellspacing=\"0\" "
           "background=\"";
    // A bare file name, which a browser looks up beside the page. Code that writes this page
    // therefore has to put the picture into the same folder, as CStuffBakDlg::OnApply does.
    out.Text(kServiceLabelName) << "\">\n"
                                   "      <tr>\n"
                                   "        <td width=\"220\" height=\"53\">&nbsp;</td>\n"
                                   "        <td width=\"160\">&nbsp;</td>\n"
                                   "        <td width=\"20\">&nbsp;</td>\n"
                                   "      </tr>\n"
                                   "      <tr>\n"
                                   "        <td height=\"24\">&nbsp;</td>\n"
                                   "        <td align=\"left\" valign=\"middle\" class=\"style1\">";
    // The number appears twice: here in the table that has the label picture as its background,
    // and again further down next to "Owner #".
    out.Text(m_serviceId) << "</td>\n"
                             "        <td>&nbsp;</td>\n"
                             "      </tr>\n"
                             "      <tr>\n"
                             "        <td height=\"49\">&nbsp;</td>\n"
                             "        <td>&nbsp;</td>\n"
                             "        <td>&nbsp;</td>\n"
                             "      </tr>\n"
                             "    </table></td>\n"
                             "    <td>&nbsp;</td>\n"
                             "  </tr>\n"
                             "  <tr>\n"
                             "    <td height=\"19\">&nbsp;</td>\n"
                             "    <td>&nbsp;</td>\n"
                             "    <td>&nbsp;</td>\n"
                             "  </tr>\n"
                             "  <tr>\n"
                             "    <td height=\"82\">&nbsp;</td>\n"
                             "    <td valign=\"top\"><table width=\"100%\" border=\"1\" cellpadding=\"0\" "
                             "cellspacing=\"0\">\n"
                             "      <tr>\n"
                             "        <td width=\"400\" height=\"82\" valign=\"top\"><table width=\"100%\" "
                             "border=\"0\" cellpadding=\"0\" cellspacing=\"0\">\n"
                             "          <tr align=\"center\" class=\"style1\">\n"
                             "            <td height=\"60\" colspan=\"3\"><p><strong>";
    out.Text(L"REWARD FOR RETURN!") << "<br>\n"
                                       "              ";
    out.Text(L"Report this item as found now!") << "</strong></p></td>\n"
                                                   "          </tr>\n"
                                                   "          <tr>\n"
                                                   "            <td height=\"26\" colspan=\"2\" align=\"right\" "
                                                   "class=\"style1\">";
    out.Text(L"Owner #") << "&nbsp;&nbsp;</td>\n"
                            "            <td width=\"179\" align=\"left\"><span class=\"style1\">";
    out.Text(m_serviceId) << "</span></td>\n"
                             "          </tr>\n"
                             "          <tr>\n"
                             "            <td width=\"165\" height=\"26\" align=\"center\" class=\"style1\">";
    out.Text(L"Call " + m_service.telephone) << "</td>\n"
                                                "            <td colspan=\"2\" align=\"center\" class=\"style1\">";
    out.Text(L"VISIT ") << "<a href=\"";
    // The path is simply appended, so webAddress is expected without a slash at its end.
    out.Text(m_service.webAddress + L"/sb/") << "\" target=\"_blank\">";
    out.Text(domain) << "</a></td>\n"
                        "          </tr>\n"
                        "          <tr>\n"
                        "            <td height=\"0\"></td>\n"
                        "            <td width=\"52\"></td>\n"
                        "            <td></td>\n"
                        "          </tr>\n"
                        "        </table></td>\n"
                        "      </tr>\n"
                        "    </table></td>\n"
                        "    <td>&nbsp;</td>\n"
                        "  </tr>\n"
                        "  <tr>\n"
                        "    <td height=\"36\">&nbsp;</td>\n"
                        "    <td>&nbsp;</td>\n"
                        "    <td>&nbsp;</td>\n"
                        "  </tr>\n"
                        "</table>\n"
                        "</div>\n"
                        "</body>\n"
                        "</html>\n";
    // Reports the state gathered over all writes above; WritePage still adds the results of flush
    // and close.
    return out.Ok();
}

bool WriteLostAndFoundPages(const std::wstring& detailsFile, const std::wstring& folder)
{
    LostAndFound details;
    // Both reads are needed: the classic page takes the contact details and the note, the service
    // page the number.
    details.ReadContactInfo(detailsFile);
    details.ReadServiceId(detailsFile);
    // Adds a backslash only where one is missing: "D:\Out" becomes "D:\Out\", while "D:\Out\"
    // stays. An empty folder stays empty, so the pages go to the current directory. The empty test
    // must come first because back() is undefined on an empty string.
    const std::wstring base = folder.empty() || folder.back() == L'\\' ? folder : folder + L'\\';
    // The service page is written only after the classic page succeeded, and true means that both
    // are in place.
    return details.WritePage(base + LostAndFound::kClassicPageName, LostAndFound::kClassicPage)
           && details.WritePage(base + LostAndFound::kServicePageName, LostAndFound::kServicePage);
}

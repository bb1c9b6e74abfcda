/*
 * Walks all elements of a page in document order and moves values between its input fields and the
 * store library. Both directions begin with ReadPage, which collects the element list, address and
 * title, and then test each element with ReadInput. Save turns the matching fields into records
 * with values and passes them on in one call. Fill first makes sure there is a password field,
 * lets the library pick a site, and then asks for one value per field. Buffers that held values
 * are overwritten along the way.
 */
#include "sigilboxie/PassKeeper.h"

#include "core/language/CMultilangSupport.h"
#include "platform/com/ComPtr.h"
#include "sigilbox/SigilboxLibrary.h"

#include <vector>

namespace sigilboxie {

namespace {

constexpr wchar_t kPasswordType[] = L"password";
constexpr wchar_t kTextType[] = L"text";
// Size of Fill's buffer in characters with the terminator, so a filled value has at most 4095.
constexpr int kValueChars = 4096;

// The title of every message box here; the three ids after it are the texts for Save's outcomes.
constexpr UINT kTextTitle = 749;
constexpr UINT kTextSaved = 762;
constexpr UINT kTextSaveFailed = 763;
constexpr UINT kTextNothingToSave = 764;

// Flags of 0 make the comparison case-sensitive, so "Password" does not match. A failed comparison
// returns 0, which counts as different.
bool SameType(const std::wstring& type, const wchar_t* wanted)
{
    return ::CompareStringW(LOCALE_USER_DEFAULT, 0, type.c_str(), static_cast<int>(type.size()), wanted, -1) ==
           CSTR_EQUAL;
}

// The characters are overwritten before clear(), which sets the length to zero but need not erase
// the buffer.
void Wipe(std::wstring& text)
{
    ::SecureZeroMemory(text.data(), text.size() * sizeof(wchar_t));
    text.clear();
}

void Tell(HWND owner, UINT text, UINT icon)
{
    const CMultilangSupport& language = CMultilangSupport::Instance();
    ::MessageBoxW(owner, language.GetString(text).c_str(), language.GetString(kTextTitle).c_str(), MB_OK | icon);
}

// One element of the page as an input field: its type (false when it is no
// input element or its type cannot be read).
struct InputField {
    com::ComPtr<IHTMLInputElement> input;
    std::wstring type;
};

bool ReadInput(IHTMLElementCollection* all, long index, InputField& field)
{
    // The first argument selects by position because it is a number; the second matters only for
    // lookups by name and stays 0. Plain integers own nothing, so neither variant has to be
    // cleared.
    VARIANT at;
    ::VariantInit(&at);
    at.vt = VT_I4;
    at.lVal = index;
    VARIANT none;
    ::VariantInit(&none);
    none.vt = VT_I4;
    none.lVal = 0;
    com::ComPtr<IDispatch> item;
    // A call may succeed and still return no element, for example when the page has shrunk since
    // its length was read.
    if (FAILED(all->item(at, none, item.Put())) || !item)
        return false;
    field.input = item.As<IHTMLInputElement>(IID_IHTMLInputElement);
    if (!field.input)
        return false;
    com::Bstr type;
    if (FAILED(field.input->get_type(type.Put())))
        return false;
    field.type = type.Text();
    return true;
}

// The record of a field: type, name, id (through its element interface) and
// the name of its form; the value only when asked for. valueGiven tells
// whether the browser returned a value string.
sigilbox::FormFieldRecord Record(const InputField& field, bool withValue, bool* valueGiven)
{
    sigilbox::FormFieldRecord record;
    record.item_type = field.type;
    com::Bstr name;
    if (SUCCEEDED(field.input->get_name(name.Put())))
        record.item_name = name.Text();
    if (auto element = field.input.As<IHTMLElement>(IID_IHTMLElement)) {
        com::Bstr id;
        if (SUCCEEDED(element->get_id(id.Put())))
            record.item_id = id.Text();
    }
    com::ComPtr<IHTMLFormElement> form;
    if (SUCCEEDED(field.input->get_form(form.Put())) && form) {
        com::Bstr formName;
        if (SUCCEEDED(form->get_name(formName.Put())))
            record.form_name = formName.Text();
    }
    if (withValue) {
        com::Bstr value;
        // A null string counts as not given even when the call succeeded. Save uses this to tell
        // whether there is anything to store.
        const bool given = SUCCEEDED(field.input->get_value(value.Put())) && !value.IsNull();
        if (given)
            record.item_value = value.Text();
        if (valueGiven)
            *valueGiven = given;
        // Overwrites the browser's string once its text is in the record; the copy in the record
        // is left to the caller to wipe.
        if (BSTR text = value.Get())
            ::SecureZeroMemory(text, ::SysStringLen(text) * sizeof(wchar_t));
    }
    return record;
}

} // namespace

bool IsLoginFieldType(const std::wstring& type)
{
    return SameType(type, kPasswordType) || SameType(type, kTextType);
}

// What one pass works on. The length is taken once, so later changes to the page do not move the
// end of the loop.
struct PassKeeper::Page {
    com::ComPtr<IHTMLElementCollection> all;
    long length = 0;
    std::wstring url;
    std::wstring title;
};

// Stops at the first failure and returns its code. The address and title are set last, so they are
// filled in only on success.
HRESULT PassKeeper::ReadPage(IWebBrowser2* browser, Page& page) const
{
    if (!browser)
        return E_POINTER;
    com::ComPtr<IDispatch> document;
    HRESULT hr = browser->get_Document(document.Put());
    if (FAILED(hr))
        return hr;
    com::Bstr title, url;
    if (FAILED(hr = browser->get_LocationName(title.Put())) || FAILED(hr = browser->get_LocationURL(url.Put())))
        return hr;
    // Other kinds of document, such as a viewer for another file format, do not offer this
    // interface and end here with E_FAIL.
    auto html = document.As<IHTMLDocument2>(IID_IHTMLDocument2);
    if (!html)
        return E_FAIL;
    if (FAILED(hr = html->get_all(page.all.Put())))
        return hr;
    if (!page.all)
        return E_FAIL;
    if (FAILED(hr = page.all->get_length(&page.length)))
        return hr;
    page.url = url.Text();
    page.title = title.Text();
    return S_OK;
}

HWND PassKeeper::BrowserWindow(IWebBrowser2* browser) const
{
    SHANDLE_PTR window = 0;
    // Without a window the result is null, and the message boxes then appear without an owner.
    if (FAILED(browser->get_HWND(&window)))
        return nullptr;
    return reinterpret_cast<HWND>(window);
}

HRESULT PassKeeper::Save(IWebBrowser2* browser)
{
    Page page;
    if (const HRESULT hr = ReadPage(browser, page); FAILED(hr))
        return hr;
    std::vector<sigilbox::FormFieldRecord> records;
    bool anyValue = false;
    for (long i = 0; i < page.length; ++i) {
        InputField field;
        if (!ReadInput(page.all.Get(), i, field) || !IsLoginFieldType(field.type))
            continue;
        bool given = false;
        records.push_back(Record(field, true, &given));
        // One returned value is enough to go on, and the records of the other fields are handed
        // over with it.
        anyValue = anyValue || given;
    }
    const HWND owner = BrowserWindow(browser);
    if (anyValue) {
        // Results other than these two, such as a cancelled dialog, are passed over without a
        // message.
        const int result = m_library.AddUrl(owner, page.url.c_str(), page.title.c_str(), records);
        if (result == sigilbox::kAddSaved)
            Tell(owner, kTextSaved, MB_ICONINFORMATION);
        else if (result == sigilbox::kAddDatabaseError)
            Tell(owner, kTextSaveFailed, MB_ICONEXCLAMATION);
    } else {
        Tell(owner, kTextNothingToSave, MB_ICONINFORMATION);
    }
    // Has to follow AddUrl, which reads these values.
    for (auto& record : records)
        Wipe(record.item_value);
    return S_OK;
}

HRESULT PassKeeper::Fill(IWebBrowser2* browser)
{
    // find_site's choice dialog runs a message loop in which later document
    // events arrive: they must not start fills (and dialogs) of their own.
    if (m_filling)
        return S_OK;
    m_filling = true;
    // Resets the flag on every way out, including the early returns below; otherwise one failed
    // fill would block all later ones.
    struct Done {
        bool& flag;
        ~Done() { flag = false; }
    } done{m_filling};

    Page page;
    if (const HRESULT hr = ReadPage(browser, page); FAILED(hr))
        return hr;
    bool hasPassword = false;
    // Stops at the first password field. This runs before FindSite so that pages without one never
    // bring up the choice dialog.
    for (long i = 0; i < page.length && !hasPassword; ++i) {
        InputField field;
        hasPassword = ReadInput(page.all.Get(), i, field) && SameType(field.type, kPasswordType);
    }
    if (!hasPassword)
        return S_OK;
    const HWND owner = BrowserWindow(browser);
    if (!m_library.HasFindSite())
        return S_OK;
    const int siteId = m_library.FindSite(owner, page.url.c_str());
    if (siteId == 0)
        return S_OK;
    // One buffer serves all fields and is overwritten as a whole after the loop.
    std::vector<wchar_t> value(kValueChars, L'\0');
    for (long i = 0; i < page.length; ++i) {
        InputField field;
        if (!ReadInput(page.all.Get(), i, field))
            continue;
        const sigilbox::FormFieldRecord record = Record(field, false, nullptr);
        if (!IsLoginFieldType(field.type))
            continue;
        // Cleared for each field, so that a lookup that writes nothing empties the field and does
        // not repeat the previous field's value.
        value[0] = L'\0';
        m_library.GetSiteItem(siteId, record, value.data(), kValueChars - 1);
        // Ends the text inside the buffer however much was written.
        value[kValueChars - 1] = L'\0';
        BSTR text = ::SysAllocString(value.data());
        if (!text)
            continue;
        // The result is not looked at: a field that refuses its value does not stop the others.
        // The string is overwritten while its length can still be read, then freed.
        field.input->put_value(text);
        ::SecureZeroMemory(text, ::SysStringLen(text) * sizeof(wchar_t));
        ::SysFreeString(text);
    }
    ::SecureZeroMemory(value.data(), value.size() * sizeof(wchar_t));
    return S_OK;
}

} // namespace sigilboxie

/*
 * Runs an encryption or decryption of a data area, a folder or a file on a worker thread while a
 * modal progress dialog is shown. The public calls set the path and direction and pass a kind
 * number to Run, which checks the password for decryptions, starts WorkRoutine and waits for it to
 * end. Failures are kept in m_result and m_errorPath, from which GetResultText builds the message.
 */
#include "storage/engine/CryptEngine.h"

#include "core/environment/AppEnvironment.h"
#include "core/language/CMultilangSupport.h"
#include "core/language/ErrorText.h"
#include "core/threads/ProgressWorker.h"
#include "storage/CryptResult.h"
#include "storage/filesystem/DataPasswordCheck.h"

#include <cstdio>
#include <cwctype>

namespace {

constexpr UINT kEncryptingVerb = 561;
constexpr UINT kDecryptingVerb = 562;

struct Operation {
    UINT title;
    unsigned steps;
};
// Titles and bar steps of kinds 0 to 11, the data areas.
constexpr Operation kAreas[] = {
    {548, 500}, {549, 500}, {550, 500}, {551, 500}, {552, 500}, {553, 500},
    {554, 500}, {555, 500}, {695, 500}, {696, 500}, {556, 500}, {557, 500},
};

std::wstring LastComponent(const std::wstring& path)
{
    std::wstring trimmed = path;
    while (!trimmed.empty() && trimmed.back() == L'\\')
        trimmed.pop_back();
    const std::size_t slash = trimmed.find_last_of(L'\\');
    return slash == std::wstring::npos ? trimmed : trimmed.substr(slash + 1);
}

std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

} // namespace

CryptEngine::CryptEngine(DialogFactory makeDialog, PasswordCheck checkPassword, bool useEncNames)
    : m_makeDialog(std::move(makeDialog)), m_checkPassword(std::move(checkPassword)),
      m_workFolder(GetAppEnvVariable(L"QVX_HOST_TEMP_PATH") + L"\\Encrypt"), m_useEncNames(useEncNames)
{
}

CryptEngine::~CryptEngine()
{
    ::SecureZeroMemory(m_password.data(), m_password.size() * sizeof(wchar_t));
}

std::wstring CryptEngine::Title(UINT verbId, const std::wstring& path) const
{
    return CMultilangSupport::Instance().GetString(verbId) + L" \"" + LastComponent(path) + L"\"...";
}

// A null filter keeps the one from an earlier call; an empty string clears it.
bool CryptEngine::EncryptFolder(LPCWSTR path, LPCWSTR password, LPCWSTR filter)
{
    m_path = path ? path : L"";
    if (filter)
        m_filter = filter;
    return Run(12, password, Title(kEncryptingVerb, m_path), 200);
}

bool CryptEngine::DecryptFolder(LPCWSTR path, LPCWSTR password)
{
    m_path = path ? path : L"";
    return Run(13, password, Title(kDecryptingVerb, m_path), 200);
}

// The state is set before the check because an already encrypted file returns true without
// reaching Run, and the result fields must not still describe an earlier operation.
bool CryptEngine::EncryptFile(LPCWSTR path, LPCWSTR password)
{
    m_path = path ? path : L"";
    m_password = password ? password : L"";
    m_result = S_OK;
    m_errorPath.clear();
    m_encrypting = true;
    if (IsFileEncrypted(m_path))
        return true;
    return Run(14, password, Title(kEncryptingVerb, m_path), 100);
}

bool CryptEngine::DecryptFile(LPCWSTR path, LPCWSTR password)
{
    const std::wstring given = path ? path : L"";
    m_password = password ? password : L"";
    m_result = S_OK;
    m_errorPath.clear();
    m_path = given;
    const DWORD attributes = ::GetFileAttributesW(given.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        if (!IsFileEncrypted(given))
            return SUCCEEDED(m_result);   // a store that does not open (a refused password) is no plain file
        // With .enc names in use, a path that does not exist as given is taken to mean its .enc
        // file: a.txt becomes a.txt.enc. The comparison is case-sensitive, and the title keeps the
        // name the caller gave.
        const bool endsInEnc = given.size() >= 4 && given.compare(given.size() - 4, 4, L".enc") == 0;
        if (m_useEncNames && !endsInEnc && attributes == INVALID_FILE_ATTRIBUTES)
            m_path = given + L".enc";
    }
    // Run leaves the direction of kind 14 alone, so it has to be set before the call.
    m_encrypting = false;
    return Run(14, password, Title(kDecryptingVerb, given), 100);
}

bool CryptEngine::Run(int kind, LPCWSTR password, const std::wstring& title, unsigned steps)
{
    m_kind = kind;
    // Data areas take title and steps from kAreas, ignoring those passed in, and even kinds
    // encrypt: 4 encrypts, 5 decrypts. The kind must not be negative, as it indexes the table.
    if (kind <= 11) {
        m_title = CMultilangSupport::Instance().GetString(kAreas[kind].title);
        steps = kAreas[kind].steps;
        m_encrypting = kind % 2 == 0;
    } else {
        m_title = title;
        if (kind == 12)
            m_encrypting = true;
        else if (kind == 13)
            m_encrypting = false;
    }
    m_password = password ? password : L"";
    m_result = S_OK;
    m_errorPath.clear();
    // A decryption under a password that is not the stored one would write
    // garbage over every file: refused before anything is touched.
    if (!m_encrypting && !PasswordAccepted()) {
        m_result = CryptResult::kPasswordMismatch;
        m_errorPath = kind >= 12 ? m_path : m_title;
        return false;
    }
    // Without a dialog or a thread the call fails but m_result stays S_OK, so GetResultText falls
    // back to its general sentence.
    std::unique_ptr<IProgressDlg> dialog = m_makeDialog ? m_makeDialog() : nullptr;
    if (!dialog)
        return false;
    dialog->SetTitle(m_title.c_str());
    m_progress = dialog.get();
    dialog->SetWaitForWindow();
    ProgressWorker worker(steps);
    std::unique_ptr<win32::Thread> thread = worker.Start(&CryptEngine::WorkRoutine, this, dialog.get());
    if (!thread) {
        m_progress = nullptr;
        return false;
    }
    dialog->RunModal(thread->Get(), FALSE);
    // The worker uses both this object and the dialog, so it must have ended before m_progress is
    // cleared and the dialog destroyed.
    thread->Wait();
    thread.reset();
    m_progress = nullptr;
    return !dialog->HasFailed();
}

bool CryptEngine::PasswordAccepted() const
{
    if (m_password.empty())
        return false;
    return m_checkPassword ? m_checkPassword(m_password.c_str()) : DataPasswordCheck::Accepts(m_password.c_str());
}

// Nothing may leave the worker thread by an exception.
unsigned CryptEngine::WorkRoutine(void* parameter)
{
    auto* self = static_cast<CryptEngine*>(parameter);
    try {
        return self->Work() ? 0 : static_cast<unsigned>(-1);
    } catch (...) {
        return static_cast<unsigned>(-1);
    }
}

// A Win32 code wrapped in an HRESULT is also put back as the thread's last error: 0x80070005 sets
// 5. Other facilities leave the last error alone.
void CryptEngine::Record(HRESULT code, const std::wstring& path)
{
    if (HRESULT_FACILITY(code) == FACILITY_WIN32)
        ::SetLastError(HRESULT_CODE(code));
    m_result = code;
    m_errorPath = path;
}

// A path recorded with a success code gives the message without an error line. The returned
// pointer is valid until the next call or the end of the engine.
LPCWSTR CryptEngine::GetResultText()
{
    if (FAILED(m_result) || !m_errorPath.empty()) {
        m_resultText = std::wstring(L"An error occurred while ") + (m_encrypting ? L"encrypting" : L"decrypting") +
                       L" data at:\n" + m_errorPath;
        if (FAILED(m_result)) {
            wchar_t line[64];
            std::swprintf(line, 64, L"\nError (0x%08lX): ", static_cast<unsigned long>(m_result));
            m_resultText += line;
            if (const wchar_t* text = CryptResult::Text(m_result)) {
                m_resultText += text;
            } else {
                ErrorText errors(&CMultilangSupport::Instance());
                const AppErrorCode code{0, static_cast<std::uint32_t>(m_result)};
                m_resultText += errors.FromError(&code);
            }
        }
    } else {
        m_resultText = L"Error occurred during a crypt operation.";
    }
    return m_resultText.c_str();
}

// The filter is a semicolon-separated list of extensions without dots, compared without regard to
// case. An empty filter excludes nothing, but with any other filter a name without an extension is
// excluded as well.
bool CryptEngine::IsExcluded(const std::wstring& path, const std::wstring& filter)
{
    if (filter.empty())
        return false;
    const std::size_t dot = path.find_last_of(L'.');
    const std::size_t slash = path.find_last_of(L'\\');
    // A dot before the last backslash belongs to a folder, as in C:\v1.0\readme, and a dot at the
    // very end has no extension after it.
    if (dot == std::wstring::npos || (slash != std::wstring::npos && dot < slash) || dot + 1 == path.size())
        return true;
    const std::wstring extension = Lower(path.substr(dot + 1));
    // Semicolons around both sides make only whole items match: with the filter txt;doc, b.TXT is
    // found as ;txt; while b.tx is not.
    const std::wstring items = L";" + Lower(filter) + L";";
    return items.find(L";" + extension + L";") != std::wstring::npos;
}

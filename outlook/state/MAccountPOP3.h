#pragma once
// One POP3/SMTP account of a profile: read from and written to the registry
// where Outlook keeps it (Outlook 2000, major version 9: the "OMI Account
// Manager" names; later versions: the MAPI profile's names) and stored in
// privpstg.ppi. No password is read, written or stored.
#include "outlook/state/MMPrivateStream.h"
#include "outlook/state/OlkAccount.h"

#include <cstdint>
#include <string>

struct Pop3AccountFields {
    std::wstring accountName;
    std::wstring displayName;
    std::wstring pop3Server;
    std::wstring smtpServer;
    std::wstring pop3User;
    std::wstring smtpUser;
    std::wstring emailAddress;
    std::wstring replyEmail;
    std::wstring organization;
    std::wstring decoratedName;   // Outlook 2000: account name + " (" + text + ")"
    std::int32_t smtpAuthMethod = 0;
    std::int32_t timeout = 0;
    std::int32_t leaveOnServer = 0;
    std::int32_t connectionFlags = 0;
    std::int32_t connectionType = 0;
    std::int32_t expireDays = 0;
    std::int32_t imapDirty = 0;
    std::int32_t pop3PromptPassword = 0;
    std::int32_t smtpPromptPassword = 0;
    std::int32_t pop3SkipAccount = 0;
    std::int32_t smtpTimeout = 0;
    std::int32_t removeWhenDeleted = 0;
    std::int32_t removeWhenExpired = 0;
    std::int32_t smtpSplitMessages = 0;
    std::int32_t smtpUseSpa = 0;
    bool smtpUseAuth = false;
    bool pop3UseSpa = false;
    bool pop3UseSsl = false;
    bool smtpUseSsl = false;
    WORD pop3Port = 0;
    WORD smtpPort = 0;
};

class MAccountPOP3 : public IQJOlkAccountPop3 {
public:
    static constexpr int kOutlook2000 = 9;

    MAccountPOP3(const wchar_t* accountName, int outlookVersion);

    int GetType() override { return 1; }
    // Outlook 2000: the decorated name when there is one.
    std::wstring GetName() override;
    IQJOlkAccount* Clone() override;
    void Release() override { delete this; }
    std::wstring GetDisplayName() override { return m_fields.displayName; }
    std::wstring GetEmailAddress() override { return m_fields.emailAddress; }
    std::wstring GetPop3Server() override { return m_fields.pop3Server; }
    std::wstring GetSmtpServer() override { return m_fields.smtpServer; }
    std::wstring GetPop3User() override { return m_fields.pop3User; }
    bool GetPop3UseSpa() override { return m_fields.pop3UseSpa; }
    bool GetPop3UseSsl() override { return m_fields.pop3UseSsl; }
    bool GetSmtpUseAuth() override { return m_fields.smtpUseAuth; }
    int GetSmtpAuthMethod() override { return m_fields.smtpAuthMethod; }
    std::wstring GetSmtpUser() override { return m_fields.smtpUser; }
    bool GetSmtpUseSpa() override { return m_fields.smtpUseSpa != 0; }
    bool GetSmtpUseSsl() override { return m_fields.smtpUseSsl; }
    std::wstring GetOrganization() override { return m_fields.organization; }
    WORD GetPop3Port() override { return m_fields.pop3Port; }
    WORD GetSmtpPort() override { return m_fields.smtpPort; }
    std::wstring GetReplyEmail() override { return m_fields.replyEmail; }
    int GetTimeout() override { return m_fields.timeout; }
    int GetLeaveOnServer() override { return m_fields.leaveOnServer; }
    ~MAccountPOP3() override = default;

    void SetDecoratedName(const std::wstring& text);
    int GetOutlookVersion() const { return m_outlookVersion; }
    Pop3AccountFields& Fields() { return m_fields; }

    // Reads every value of the version's form; missing values read as empty
    // or 0. Always 0.
    int ReadFromRegistry(HKEY key);
    // Writes in the version's form and order; values that are empty (or 0,
    // unless writeZeros) are passed over. 0, or -1 at the first failed write
    // (or, in the profile form, when nothing was written).
    int WriteToRegistry(HKEY key, bool writeZeros);

    // The POP3 account record of privpstg.ppi; items 19-30 from version 2.
    int Read(MMPrivateStream& stream);
    int Write(MMPrivateStream& stream) const;

private:
    void ReadProfileForm(HKEY key);
    void ReadOutlook2000Form(HKEY key);
    int WriteProfileForm(HKEY key, bool writeZeros);
    int WriteOutlook2000Form(HKEY key, bool writeZeros);

    Pop3AccountFields m_fields;
    int m_outlookVersion;
};

#pragma once
// The account interfaces every profile carries: an account, its POP3 form,
// and the list of a profile's accounts. Objects are deleted through Release.
#include <windows.h>

#include <string>

class IQJOlkAccount {
public:
    // 1: POP3, the only type there is.
    virtual int GetType() = 0;
    virtual std::wstring GetName() = 0;
    virtual IQJOlkAccount* Clone() = 0;
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkAccount() = default;
};

class IQJOlkAccountPop3 : public IQJOlkAccount {
public:
    virtual std::wstring GetDisplayName() = 0;
    virtual std::wstring GetEmailAddress() = 0;
    virtual std::wstring GetPop3Server() = 0;
    virtual std::wstring GetSmtpServer() = 0;
    virtual std::wstring GetPop3User() = 0;
    virtual bool GetPop3UseSpa() = 0;
    virtual bool GetPop3UseSsl() = 0;
    virtual bool GetSmtpUseAuth() = 0;
    virtual int GetSmtpAuthMethod() = 0;
    virtual std::wstring GetSmtpUser() = 0;
    virtual bool GetSmtpUseSpa() = 0;
    virtual bool GetSmtpUseSsl() = 0;
    virtual std::wstring GetOrganization() = 0;
    virtual WORD GetPop3Port() = 0;
    virtual WORD GetSmtpPort() = 0;
    virtual std::wstring GetReplyEmail() = 0;
    virtual int GetTimeout() = 0;
    virtual int GetLeaveOnServer() = 0;

protected:
    ~IQJOlkAccountPop3() override = default;
};

class IQJOlkAccountList {
public:
    // Takes the account over.
    virtual void Add(IQJOlkAccount* account) = 0;
    virtual int GetCount() = 0;
    // Null out of range; the account stays the list's.
    virtual IQJOlkAccount* GetAt(int index) = 0;
    // -1 when *item is not in the list; otherwise releases it, sets *item
    // to null and returns 0.
    virtual int Remove(IQJOlkAccount** item) = 0;
    // The account, out of the list and now the caller's; null out of range.
    virtual IQJOlkAccount* Detach(int index) = 0;
    virtual void Release() = 0;

protected:
    virtual ~IQJOlkAccountList() = default;
};

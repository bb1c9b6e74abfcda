/*
 * Keeps accounts as owning raw pointers and stores them as records in a stream. An account passed
 * to Add belongs to the list until Remove or Clear releases it, or Detach hands it to the caller.
 * Read replaces the whole list and expects the same order of items that Write puts out.
 */
#include "outlook/state/MAccountList.h"

#include "outlook/state/MAccountPOP3.h"

#include <algorithm>
#include <memory>

namespace {

// The smallest account record: an empty name and the type.
constexpr std::int64_t kMinAccountBytes = 6 + 4;
constexpr std::int32_t kPop3Type = 1;

} // namespace

void MAccountList::Add(IQJOlkAccount* account)
{
    if (account)
        m_accounts.push_back(account);
}

IQJOlkAccount* MAccountList::GetAt(int index)
{
    return index >= 0 && index < GetCount() ? m_accounts[static_cast<std::size_t>(index)] : nullptr;
}

int MAccountList::Remove(IQJOlkAccount** item)
{
    if (!item)
        return -1;
    auto it = std::find(m_accounts.begin(), m_accounts.end(), *item);
    if (!*item || it == m_accounts.end())
        return -1;
    m_accounts.erase(it);
    (*item)->Release();
    *item = nullptr;
    return 0;
}

// Takes the account out without releasing it, so the caller owns it from then on; null for an
// index out of range.
IQJOlkAccount* MAccountList::Detach(int index)
{
    IQJOlkAccount* account = GetAt(index);
    if (account)
        m_accounts.erase(m_accounts.begin() + index);
    return account;
}

void MAccountList::Clear()
{
    while (!m_accounts.empty()) {
        IQJOlkAccount* account = m_accounts.back();
        // Popped before its release, so the list never holds a pointer to a released account.
        m_accounts.pop_back();
        account->Release();
    }
}

int MAccountList::Read(MMPrivateStream& stream, int outlookVersion)
{
    Clear();
    std::int32_t count = 0;
    if (stream.ReadCount(&count, kMinAccountBytes) != 0)
        return -1;
    for (std::int32_t i = 0; i < count; ++i) {
        std::wstring name;
        std::int32_t type = 0;
        if (stream.ReadString(name) != 0 || stream.ReadInt32(&type) != 0)
            return -1;
        // Write gives such accounts type 0. Their name and type are consumed by now, so the next
        // record follows directly.
        if (type != kPop3Type)
            continue;   // no other type carries a body
        // Freed here if its record cannot be read; accounts read before it stay in the list.
        std::unique_ptr<MAccountPOP3> account(new MAccountPOP3(name.c_str(), outlookVersion));
        const int result = account->Read(stream);
        if (result != 0)
            return result;
        Add(account.release());
    }
    return 0;
}

int MAccountList::Write(MMPrivateStream& stream)
{
    if (stream.WriteInt32(GetCount()) != 0)
        return -1;
    for (IQJOlkAccount* account : m_accounts) {
        auto* pop3 = dynamic_cast<MAccountPOP3*>(account);
        const std::int32_t type = pop3 ? kPop3Type : 0;
        if (stream.WriteString(account->GetName()) != 0 || stream.WriteInt32(type) != 0)
            return -1;
        if (pop3) {
            const int result = pop3->Write(stream);
            if (result != 0)
                return result;
        }
    }
    return 0;
}

#pragma once
// The accounts of a profile, and their records in privpstg.ppi: a count,
// then per account its name, its type and, for a POP3 account, the POP3
// record at the stream's version.
#include "outlook/state/MMPrivateStream.h"
#include "outlook/state/OlkAccount.h"

#include <vector>

class MAccountList : public IQJOlkAccountList {
public:
    MAccountList() = default;
    MAccountList(const MAccountList&) = delete;
    MAccountList& operator=(const MAccountList&) = delete;

    void Add(IQJOlkAccount* account) override;
    int GetCount() override { return static_cast<int>(m_accounts.size()); }
    IQJOlkAccount* GetAt(int index) override;
    int Remove(IQJOlkAccount** item) override;
    IQJOlkAccount* Detach(int index) override;
    void Release() override { delete this; }
    ~MAccountList() override { Clear(); }

    // Releases every account, last first.
    void Clear();

    int Read(MMPrivateStream& stream, int outlookVersion);
    int Write(MMPrivateStream& stream);

private:
    std::vector<IQJOlkAccount*> m_accounts;
};

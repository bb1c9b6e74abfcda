// IMAPISession of the stand-in: a logon to one profile, recorded so that a
// deleted profile stays until its last session ends.
#include "hostsim/mapi/Objects.h"
#include "hostsim/mapi/ProfileStore.h"
#include "hostsim/mapi/Services.h"
#include "hostsim/mapi/StoreObjects.h"
#include "hostsim/mapi/Table.h"

namespace hostsim::mapi {

namespace {

// The object can outlive its logon: after Logoff it stays valid until released, but the methods
// that need the profile answer MAPI_E_END_OF_SESSION.
class Session final : public ComObject<IMAPISession> {
public:
    // Relies on m_profile being declared before m_token: members are initialized in the order of
    // declaration, and AddSession must see the name already moved into place.
    explicit Session(std::wstring profile)
        : ComObject(kIidMapiSession), m_profile(std::move(profile)), m_token(store::AddSession(m_profile))
    {
    }
    ~Session() override
    {
        // A release can come outside any method of the session, so the lock is taken here. The
        // mutex is recursive, so a thread that already holds it may release the session too.
        std::lock_guard<std::recursive_mutex> guard(Lock());
        End();
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetMsgStoresTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMAPISession::GetMsgStoresTable", flags, true, [&]() -> HRESULT {
            if (m_ended)
                return MAPI_E_END_OF_SESSION;
            std::vector<ULONG> columns;
            for (ULONG tag : {PR_INSTANCE_KEY, PR_ENTRYID, PR_RECORD_KEY, PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY,
                              PR_RESOURCE_FLAGS, PR_MDB_PROVIDER, PR_OBJECT_TYPE})
                columns.push_back(WidthTag(tag, flags));
            // The rows are built from the profile at this moment, with the default store already
            // marked by StoreRows.
            return NewTable(StoreRows(m_profile), columns, (flags & MAPI_UNICODE) != 0, table);
        });
    }
    STDMETHODIMP OpenMsgStore(ULONG_PTR, ULONG size, LPENTRYID entry, LPCIID iid, ULONG flags, LPMDB* store) override
    {
        return Run("IMAPISession::OpenMsgStore", flags, false, [&]() -> HRESULT {
            // Bad arguments are reported before an ended session. From here on the result is null
            // on every failure.
            if (!store || !entry || !size)
                return MAPI_E_INVALID_PARAMETER;
            *store = nullptr;
            if (m_ended)
                return MAPI_E_END_OF_SESSION;
            // No interface id is accepted as well; the object returned is a message store in each
            // case.
            if (iid && !IsEqualIID(*iid, kIidMsgStore) && !IsEqualIID(*iid, kIidMapiProp))
                return MAPI_E_INTERFACE_NOT_SUPPORTED;
            // The identifier is only compared, byte for byte, and the path comes from the matching
            // row. One from before a change of path finds no row and ends in MAPI_E_NOT_FOUND.
            for (const Row& row : StoreRows(m_profile)) {
                const Prop* id = FindProp(row, PR_ENTRYID);
                const Prop* path = FindProp(row, PR_PST_PATH_W);
                if (id && path && id->bytes.size() == size && memcmp(id->bytes.data(), entry, size) == 0)
                    return OpenStore(path->text, row, flags, store);
            }
            return MAPI_E_NOT_FOUND;
        });
    }
    STDMETHODIMP OpenAddressBook(ULONG_PTR, LPCIID, ULONG, LPADRBOOK*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetStatusTable(ULONG, LPMAPITABLE*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenEntry(ULONG, LPENTRYID, LPCIID, ULONG, ULONG*, LPUNKNOWN*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CompareEntryIDs(ULONG, LPENTRYID, ULONG, LPENTRYID, ULONG, ULONG*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP Advise(ULONG, LPENTRYID, ULONG, LPMAPIADVISESINK, ULONG*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP Unadvise(ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP MessageOptions(ULONG_PTR, ULONG, LPTSTR, LPMESSAGE) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryDefaultMessageOpt(LPTSTR, ULONG, ULONG*, LPSPropValue*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP EnumAdrTypes(ULONG, ULONG*, LPTSTR**) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP QueryIdentity(ULONG*, LPENTRYID*) override { return MAPI_E_NO_SUPPORT; }
    // A second Logoff also succeeds, because End does its work only once.
    STDMETHODIMP Logoff(ULONG_PTR, ULONG flags, ULONG) override
    {
        return Run("IMAPISession::Logoff", flags, false, [&]() -> HRESULT {
            End();
            return S_OK;
        });
    }
    // flags is compared as a whole, so a combination with other bits is refused too. The choice is
    // written to the profile and outlasts this session.
    STDMETHODIMP SetDefaultStore(ULONG flags, ULONG size, LPENTRYID entry) override
    {
        return Run("IMAPISession::SetDefaultStore", flags, false, [&]() -> HRESULT {
            if (m_ended)
                return MAPI_E_END_OF_SESSION;
            // The primary and secondary store of a user are another
            // messaging system's; a personal folders profile knows only its
            // default store.
            if (flags != MAPI_DEFAULT_STORE && flags != MAPI_SIMPLE_DEFAULT)
                return MAPI_E_NO_SUPPORT;
            if (!entry || !size)
                return MAPI_E_INVALID_PARAMETER;
            // The full name is needed: inside the class the plain one would find this method
            // instead of the function in Services.
            return hostsim::mapi::SetDefaultStore(m_profile, entry, size);
        });
    }
    STDMETHODIMP AdminServices(ULONG flags, LPSERVICEADMIN* admin) override
    {
        // Only the opening needs a live session; the admin object receives the profile's name, not
        // the session.
        return Run("IMAPISession::AdminServices", flags, true, [&]() -> HRESULT {
            if (!admin)
                return MAPI_E_INVALID_PARAMETER;
            *admin = nullptr;
            if (m_ended)
                return MAPI_E_END_OF_SESSION;
            *admin = NewServiceAdmin(m_profile);
            return S_OK;
        });
    }
    STDMETHODIMP ShowForm(ULONG_PTR, LPMDB, LPMAPIFOLDER, LPCIID, ULONG, LPMESSAGE, ULONG, ULONG, ULONG, ULONG,
                          LPSTR) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP PrepareForm(LPCIID, LPMESSAGE, ULONG*) override { return MAPI_E_NO_SUPPORT; }

private:
    // Reached from Logoff and from the destructor. The flag makes sure that the token is handed
    // back once, however the two combine. The caller holds the lock.
    void End()
    {
        if (m_ended)
            return;
        m_ended = true;
        store::EndSession(m_profile, m_token);
    }

    std::wstring m_profile;
    // What AddSession returned for this logon; EndSession needs it together with the profile's
    // name.
    ULONG m_token;
    // Set by End and never cleared: a session cannot be logged on again.
    bool m_ended = false;
};

}  // namespace

// The logon is recorded as soon as the object is constructed, so the profile counts as in use
// before the caller makes a first call.
IMAPISession* NewSession(const std::wstring& profile)
{
    return new Session(profile);
}

}  // namespace hostsim::mapi

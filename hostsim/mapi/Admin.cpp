// IProfAdmin, IMsgServiceAdmin and IProviderAdmin of the stand-in.
#include "hostsim/mapi/Objects.h"
#include "hostsim/mapi/Services.h"
#include "hostsim/mapi/Table.h"

namespace hostsim::mapi {

namespace {

// Builds a table's default columns in the order given, passing each tag through WidthTag with the
// caller's flags. The callers derive NewTable's Unicode argument from the same flags, and the two
// must agree, or the columns and the table would differ in string width.
std::vector<ULONG> Columns(std::initializer_list<ULONG> tags, ULONG flags)
{
    std::vector<ULONG> columns;
    for (ULONG tag : tags)
        columns.push_back(WidthTag(tag, flags));
    return columns;
}

// Bound to one service of one profile. It keeps its own copies of the profile name and the service
// UID, so it does not depend on the ServiceAdmin that made it staying alive. Only the provider
// table is supported; the other methods answer MAPI_E_NO_SUPPORT and leave their output arguments
// untouched.
class ProviderAdmin final : public ComObject<IProviderAdmin> {
public:
    ProviderAdmin(std::wstring profile, const MAPIUID& service)
        : ComObject(kIidProviderAdmin), m_profile(std::move(profile)), m_service(service)
    {
    }

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetProviderTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IProviderAdmin::GetProviderTable", flags, true, [&]() -> HRESULT {
            // The object holds a name and not an open profile, so the profile may have been
            // deleted since the object was made. Each table call therefore asks again.
            if (!store::KeyExists(m_profile))
                return MAPI_E_NOT_FOUND;
            // Passing the service's UID limits the rows to its own providers;
            // ServiceAdmin::GetProviderTable passes null there to get those of the whole profile.
            return NewTable(ProviderRows(m_profile, &m_service),
                            Columns({PR_INSTANCE_KEY, PR_PROVIDER_UID, PR_SERVICE_UID, PR_SERVICE_NAME,
                                     PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY, PR_RESOURCE_TYPE},
                                    flags),
                            (flags & MAPI_UNICODE) != 0, table);
        });
    }
    STDMETHODIMP CreateProvider(LPTSTR, ULONG, LPSPropValue, ULONG, ULONG, MAPIUID*) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP DeleteProvider(LPMAPIUID) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override { return MAPI_E_NO_SUPPORT; }

private:
    std::wstring m_profile;
    MAPIUID m_service;
};

// Keeps nothing but the profile's name and caches no services, so each call works on what the
// store holds at that moment. Two objects for the same profile therefore see each other's changes.
class ServiceAdmin final : public ComObject<IMsgServiceAdmin> {
public:
    explicit ServiceAdmin(std::wstring profile) : ComObject(kIidMsgServiceAdmin), m_profile(std::move(profile)) {}

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetMsgServiceTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMsgServiceAdmin::GetMsgServiceTable", flags, true, [&]() -> HRESULT {
            if (!store::KeyExists(m_profile))
                return MAPI_E_NOT_FOUND;
            return NewTable(ServiceRows(m_profile),
                            Columns({PR_INSTANCE_KEY, PR_SERVICE_UID, PR_SERVICE_NAME, PR_DISPLAY_NAME,
                                     PR_RESOURCE_FLAGS},
                                    flags),
                            (flags & MAPI_UNICODE) != 0, table);
        });
    }
    STDMETHODIMP CreateMsgService(LPTSTR service, LPTSTR display, ULONG_PTR, ULONG flags) override
    {
        return Run("IMsgServiceAdmin::CreateMsgService", flags, true, [&]() -> HRESULT {
            if (!service)
                return MAPI_E_INVALID_PARAMETER;
            if (!store::KeyExists(m_profile))
                return MAPI_E_NOT_FOUND;
            // The null stands where the new service's UID could be returned, as this interface has
            // no argument for it. A caller that needs the UID looks it up in the message service
            // table afterwards.
            return CreateService(m_profile, ParamText(service, flags), ParamText(display, flags), nullptr);
        });
    }
    STDMETHODIMP DeleteMsgService(LPMAPIUID uid) override
    {
        return Run("IMsgServiceAdmin::DeleteMsgService", 0, false, [&]() -> HRESULT {
            if (!uid)
                return MAPI_E_INVALID_PARAMETER;
            return DeleteService(m_profile, *uid);
        });
    }
    STDMETHODIMP CopyMsgService(LPMAPIUID, LPTSTR, LPCIID, LPCIID, LPVOID, ULONG_PTR, ULONG) override
    {
        return MAPI_E_NO_SUPPORT;
    }
    STDMETHODIMP RenameMsgService(LPMAPIUID, ULONG, LPTSTR) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP ConfigureMsgService(LPMAPIUID uid, ULONG_PTR, ULONG flags, ULONG count, LPSPropValue values) override
    {
        return Run("IMsgServiceAdmin::ConfigureMsgService", flags, true, [&]() -> HRESULT {
            // No values at all is a valid request, even with a null array; the array is required
            // only when count is above zero.
            if (!uid || (count && !values))
                return MAPI_E_INVALID_PARAMETER;
            Row props;
            for (ULONG i = 0; i < count; ++i) {
                Prop prop;
                // A value that cannot be converted is left out and the rest still go on, so one
                // odd property does not fail the whole configuration. ConfigureService gets the
                // complete set in one call.
                if (FromSPropValue(values[i], prop))
                    SetProp(props, prop);
            }
            return ConfigureService(m_profile, *uid, props);
        });
    }
    STDMETHODIMP OpenProfileSection(LPMAPIUID, LPCIID, ULONG, LPPROFSECT*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP MsgServiceTransportOrder(ULONG, LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP AdminProviders(LPMAPIUID uid, ULONG flags, LPPROVIDERADMIN* admin) override
    {
        return Run("IMsgServiceAdmin::AdminProviders", flags, true, [&]() -> HRESULT {
            if (!uid || !admin)
                return MAPI_E_INVALID_PARAMETER;
            *admin = nullptr;
            // The output was cleared just before, so a caller that passes an unknown UID gets a
            // null pointer with the error. On success the caller owns the new object and must
            // release it.
            if (!ServiceExists(m_profile, *uid))
                return MAPI_E_NOT_FOUND;
            *admin = NewProviderAdmin(m_profile, *uid);
            return S_OK;
        });
    }
    STDMETHODIMP SetPrimaryIdentity(LPMAPIUID, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetProviderTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IMsgServiceAdmin::GetProviderTable", flags, true, [&]() -> HRESULT {
            if (!store::KeyExists(m_profile))
                return MAPI_E_NOT_FOUND;
            return NewTable(ProviderRows(m_profile, nullptr),
                            Columns({PR_INSTANCE_KEY, PR_PROVIDER_UID, PR_SERVICE_UID, PR_SERVICE_NAME,
                                     PR_DISPLAY_NAME, PR_PROVIDER_DISPLAY, PR_RESOURCE_TYPE},
                                    flags),
                            (flags & MAPI_UNICODE) != 0, table);
        });
    }

private:
    std::wstring m_profile;
};

// Has no state of its own: profiles are named in each call and looked up in the store, so any
// number of these objects can be used side by side.
class ProfAdmin final : public ComObject<IProfAdmin> {
public:
    ProfAdmin() : ComObject(kIidProfAdmin) {}

    STDMETHODIMP GetLastError(HRESULT, ULONG, LPMAPIERROR*) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP GetProfileTable(ULONG flags, LPMAPITABLE* table) override
    {
        return Run("IProfAdmin::GetProfileTable", flags, true, [&]() -> HRESULT {
            return NewTable(ProfileRows(), Columns({PR_DISPLAY_NAME, PR_DEFAULT_PROFILE}, flags),
                            (flags & MAPI_UNICODE) != 0, table);
        });
    }
    STDMETHODIMP CreateProfile(LPTSTR name, LPTSTR, ULONG_PTR, ULONG flags) override
    {
        // Only the name goes to the store, whose result is returned as it is. The password
        // argument is ignored.
        return Run("IProfAdmin::CreateProfile", flags, true,
                   [&]() -> HRESULT { return store::CreateProfile(ParamText(name, flags)); });
    }
    STDMETHODIMP DeleteProfile(LPTSTR name, ULONG flags) override
    {
        return Run("IProfAdmin::DeleteProfile", flags, true,
                   [&]() -> HRESULT { return store::DeleteProfile(ParamText(name, flags)); });
    }
    STDMETHODIMP ChangeProfilePassword(LPTSTR, LPTSTR, LPTSTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP CopyProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP RenameProfile(LPTSTR, LPTSTR, LPTSTR, ULONG_PTR, ULONG) override { return MAPI_E_NO_SUPPORT; }
    STDMETHODIMP SetDefaultProfile(LPTSTR name, ULONG flags) override
    {
        return Run("IProfAdmin::SetDefaultProfile", flags, true, [&]() -> HRESULT {
            std::wstring profile = ParamText(name, flags);
            // An empty name skips the visibility test and goes to the store as it is, since in
            // MAPI a call without a name clears the default. A name that is given must belong to a
            // visible profile: with only "Work" visible, "Home" gives MAPI_E_NOT_FOUND and the
            // default stays unchanged.
            if (!profile.empty() && !store::IsVisible(profile))
                return MAPI_E_NOT_FOUND;
            return store::SetDefaultProfile(profile) ? S_OK : MAPI_E_NO_ACCESS;
        });
    }
    STDMETHODIMP AdminServices(LPTSTR name, LPTSTR, ULONG_PTR, ULONG flags, LPSERVICEADMIN* admin) override
    {
        return Run("IProfAdmin::AdminServices", flags, true, [&]() -> HRESULT {
            if (!admin)
                return MAPI_E_INVALID_PARAMETER;
            *admin = nullptr;
            std::wstring profile = ParamText(name, flags);
            // Visibility is tested here only, when the object is handed out. The ServiceAdmin
            // itself later asks no more than whether the profile's key exists.
            if (!store::IsVisible(profile))
                return MAPI_E_NOT_FOUND;
            *admin = NewServiceAdmin(profile);
            return S_OK;
        });
    }
};

}  // namespace

IProfAdmin* NewProfAdmin()
{
    return new ProfAdmin();
}

// Does not check that the profile exists; AdminServices does so before it calls this, and other
// callers must do the same or expect MAPI_E_NOT_FOUND from the object's table calls.
IMsgServiceAdmin* NewServiceAdmin(const std::wstring& profile)
{
    return new ServiceAdmin(profile);
}

// As with NewServiceAdmin, the check is the caller's: AdminProviders first makes sure that the
// service exists in the profile.
IProviderAdmin* NewProviderAdmin(const std::wstring& profile, const MAPIUID& service)
{
    return new ProviderAdmin(profile, service);
}

}  // namespace hostsim::mapi

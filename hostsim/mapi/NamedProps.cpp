/*
 * Carries named properties from one store to another, where the same name may have a different id.
 * NamesOf is run first and looks up the names behind the ids in the source file; RetagNamedProps
 * then asks the target for its own ids for those names and rewrites the tags. The other two
 * functions deal with ids that have no name in a file: one collects them, the other turns a set of
 * ids into a MAPI problem array.
 */
#include "hostsim/mapi/NamedProps.h"

#include <string>

namespace hostsim::mapi {

namespace {

bool IsNamed(ULONG tag)
{
    return PROP_ID(tag) > kFirstNamedId && PROP_ID(tag) <= 0xFFFE;
}

}  // namespace

PropNames NamesOf(pst::File& file, const std::vector<const Row*>& rows)
{
    PropNames names;
    for (const Row* row : rows)
        for (const Prop& prop : *row) {
            const ULONG id = PROP_ID(prop.tag);
            if (!IsNamed(prop.tag) || names.count(id))
                continue;
            PropName name;
            if (file.NameOf(id, name.guid, name.kind, name.name))
                names.emplace(id, std::move(name));
        }
    return names;
}

// A tag 0x8005001F whose name has id 0x8012 in the target becomes 0x8012001F: the type stays, the
// id changes. Named properties without a known name or target id are dropped. On failure the row
// is left untouched.
HRESULT RetagNamedProps(const PropNames& names, IMAPIProp* target, Row& row)
{
    std::vector<ULONG> ids;
    for (const Prop& prop : row)
        if (IsNamed(prop.tag) && names.count(PROP_ID(prop.tag)))
            ids.push_back(PROP_ID(prop.tag));
    std::vector<MAPINAMEID> asked(ids.size());
    std::vector<LPMAPINAMEID> pointers(ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
        const PropName& name = names.at(ids[i]);
        asked[i].lpguid = const_cast<GUID*>(&name.guid);
        asked[i].ulKind = name.kind;
        // The entries borrow their pointers from names, which must outlive the call. Numeric names
        // are held as decimal text, so "34049" is turned back into the number 34049.
        if (name.kind == MNID_STRING)
            asked[i].Kind.lpwstrName = const_cast<wchar_t*>(name.name.c_str());
        else
            asked[i].Kind.lID = static_cast<LONG>(std::wcstoul(name.name.c_str(), nullptr, 10));
        pointers[i] = &asked[i];
    }
    std::map<ULONG, ULONG> targetIds;
    if (!ids.empty()) {
        LPSPropTagArray tags = nullptr;
        const HRESULT hr = target->GetIDsFromNames(static_cast<ULONG>(ids.size()), pointers.data(), MAPI_CREATE, &tags);
        if (FAILED(hr))
            return hr;
        // Answers come in the order of the question. Names the target could not map have type
        // PT_ERROR and are skipped.
        for (ULONG i = 0; tags && i < tags->cValues && i < ids.size(); ++i)
            if (PROP_TYPE(tags->aulPropTag[i]) != PT_ERROR && PROP_ID(tags->aulPropTag[i]) != 0)
                targetIds[ids[i]] = PROP_ID(tags->aulPropTag[i]);
        MAPIFreeBuffer(tags);
    }
    Row mapped;
    for (const Prop& prop : row) {
        if (!IsNamed(prop.tag)) {
            mapped.push_back(prop);
            continue;
        }
        auto found = targetIds.find(PROP_ID(prop.tag));
        if (found == targetIds.end())
            continue;
        Prop moved = prop;
        moved.tag = PROP_TAG(PROP_TYPE(prop.tag), found->second);
        mapped.push_back(std::move(moved));
    }
    row = std::move(mapped);
    return S_OK;
}

std::set<ULONG> UnknownNamedIds(pst::File& file, ULONG count, const SPropValue* values)
{
    std::set<ULONG> unknown;
    for (ULONG i = 0; values && i < count; ++i) {
        const ULONG tag = values[i].ulPropTag;
        if (!IsNamed(tag) || unknown.count(PROP_ID(tag)))
            continue;
        PropName name;
        if (!file.NameOf(PROP_ID(tag), name.guid, name.kind, name.name))
            unknown.insert(PROP_ID(tag));
    }
    return unknown;
}

HRESULT UnexpectedIdProblems(const std::set<ULONG>& ids, ULONG count, const SPropValue* values,
                             LPSPropProblemArray* problems)
{
    if (!problems)
        return S_OK;
    *problems = nullptr;
    std::vector<ULONG> at;
    // Each position is reported, even for a repeated id: matches at 1 and 3 give two problems with
    // those indexes. Without a match the result stays null.
    for (ULONG i = 0; values && i < count; ++i)
        if (ids.count(PROP_ID(values[i].ulPropTag)))
            at.push_back(i);
    if (at.empty())
        return S_OK;
    LPSPropProblemArray array = nullptr;
    if (MAPIAllocateBuffer(CbNewSPropProblemArray(at.size()), reinterpret_cast<void**>(&array)) != S_OK)
        return MAPI_E_NOT_ENOUGH_MEMORY;
    array->cProblem = static_cast<ULONG>(at.size());
    for (size_t i = 0; i < at.size(); ++i) {
        array->aProblem[i].ulIndex = at[i];
        array->aProblem[i].ulPropTag = values[at[i]].ulPropTag;
        array->aProblem[i].scode = MAPI_E_UNEXPECTED_ID;
    }
    *problems = array;
    return S_OK;
}

}  // namespace hostsim::mapi

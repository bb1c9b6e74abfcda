/*
 * Decides from a path's first character and its volume's ACL support whether an object gets the
 * NULL DACL, either at creation through shared attributes or later by a call on the existing
 * object.
 */
#include "core/security/DeviceSecurity.h"

#include <aclapi.h>

#include <string>

DeviceSecurity& DeviceSecurity::Instance()
{
    static DeviceSecurity instance;
    return instance;
}

DeviceSecurity::DeviceSecurity()
{
    m_attributes.nLength = sizeof(m_attributes);
    m_attributes.lpSecurityDescriptor = &m_descriptor;
    m_attributes.bInheritHandle = TRUE;
    // The first TRUE marks the DACL as present; without it the null pointer would be ignored and
    // default security would apply.
    m_valid = InitializeSecurityDescriptor(&m_descriptor, SECURITY_DESCRIPTOR_REVISION)
              && SetSecurityDescriptorDacl(&m_descriptor, TRUE, nullptr, FALSE)
              && SetSecurityDescriptorGroup(&m_descriptor, nullptr, FALSE)
              && SetSecurityDescriptorSacl(&m_descriptor, FALSE, nullptr, FALSE);
}

bool DeviceSecurity::IsAclVolume(const wchar_t* path)
{
    if (!path || !path[0])
        return false;
    const std::wstring root = std::wstring(1, path[0]) + L":\\";
    DWORD flags = 0;
    // A volume that cannot be queried, such as an empty drive, counts as having no ACLs.
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, &flags, nullptr, 0))
        return false;
    return (flags & FILE_PERSISTENT_ACLS) != 0;
}

bool DeviceSecurity::IsOnDevice(const wchar_t* path) const
{
    // The initial letter '_' starts no drive path, so nothing matches until a letter is set.
    return path && path[0] && (path[0] == m_programDriveLetter || path[0] == m_dataDriveLetter);
}

SECURITY_ATTRIBUTES* DeviceSecurity::GetAttributes(const wchar_t* path)
{
    if (!m_valid || !IsOnDevice(path) || !IsAclVolume(path))
        return nullptr;
    return &m_attributes;
}

DWORD DeviceSecurity::ApplyNullDacl(const wchar_t* path) const
{
    if (!IsOnDevice(path) || !IsAclVolume(path))
        return ERROR_SUCCESS;
    return SetNamedSecurityInfoW(const_cast<wchar_t*>(path), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                 nullptr, nullptr, nullptr, nullptr);
}

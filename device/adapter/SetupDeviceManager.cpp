/*
 * Walks the present device interfaces and finds the USB device above a volume, and asks such a
 * device to restart. Enumeration and the lookup by path both select an interface in m_interface,
 * and ReadDetail then fills m_detail with its path and m_device with its device node. The parent,
 * name and restart steps build on that selection, so they must follow it. A later lookup replaces
 * the selection, which is why the restart works on a copy.
 */
#include "device/adapter/SetupDeviceManager.h"

#include <cwchar>
#include <new>

namespace {

// {53F5630D-B6BF-11D0-94F2-00A0C91EFB8B}
constexpr GUID kVolumeInterface = {0x53F5630D, 0xB6BF, 0x11D0, {0x94, 0xF2, 0x00, 0xA0, 0xC9, 0x1E, 0xFB, 0x8B}};

constexpr size_t kMaxUsbIdLength = 259;
constexpr size_t kMaxDeviceNameLength = 260;  // exclusive

bool IsStoragePath(const wchar_t* path)
{
    // Both prefixes are 11 characters long: the four of "\\?\" and seven letters.
    return _wcsnicmp(path, L"\\\\?\\Storage", 11) == 0 || _wcsnicmp(path, L"\\\\?\\Usbstor", 11) == 0;
}

} // namespace

SetupDeviceManager::SetupDeviceManager(IDeviceDiscovery& discovery, const GUID* interfaceClass)
    : m_discovery(discovery), m_class(interfaceClass ? *interfaceClass : kVolumeInterface)
{
    // SetupAPI checks cbSize to recognise the structure's layout, so it is set here and again
    // before each call that fills one.
    m_interface.cbSize = sizeof(m_interface);
    m_device.cbSize = sizeof(m_device);
    ::SetLastError(0);
    m_set = m_discovery.GetClassDevs(&m_class);
    m_error = m_set == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
}

SetupDeviceManager::~SetupDeviceManager()
{
    if (m_set != INVALID_HANDLE_VALUE)
        m_discovery.DestroyDeviceInfoList(m_set);
}

// Expects m_interface to be selected already. The first try uses the buffer as it stands; when it
// is too small, the second uses the size the first one reported.
bool SetupDeviceManager::ReadDetail()
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_detail.size() < kInterfaceDetailSize + sizeof(wchar_t))
            m_detail.assign(kInterfaceDetailSize + sizeof(wchar_t), 0);
        auto* detail = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(m_detail.data());
        // cbSize is the size of the structure's fixed part, not of the buffer; the buffer's size
        // travels as a separate argument.
        detail->cbSize = kInterfaceDetailSize;
        DWORD required = 0;
        if (m_discovery.GetDeviceInterfaceDetailAndDevice(m_set, &m_interface, detail,
                                                          static_cast<DWORD>(m_detail.size()), &required, &m_device))
            return true;
        // A required size that already fits cannot explain the failure, so there is nothing to
        // gain from a second try.
        if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || required <= m_detail.size())
            return false;
        try {
            m_detail.assign(required, 0);
        } catch (const std::bad_alloc&) {
            return false;
        }
    }
    return false;
}

bool SetupDeviceManager::NextStorageVolume(std::wstring& usbId, std::wstring& interfacePath,
                                           std::wstring& physicalName)
{
    if (m_set == INVALID_HANDLE_VALUE)
        return false;
    for (;;) {
        m_interface.cbSize = sizeof(m_interface);
        // A failing enumeration call is how the end of the set shows, so it ends the walk.
        if (!m_discovery.EnumDeviceInterfaces(m_set, nullptr, &m_class, m_index, &m_interface))
            return false;
        m_device.cbSize = sizeof(m_device);
        if (!ReadDetail())
            return false;
        // The index moves on before the path is judged, so an interface that is skipped is not met
        // again in this walk.
        ++m_index;
        // A volume without a USB device above it still needs a key for its record: node 1234 gives
        // "1234".
        if (std::optional<std::wstring> parent = GetUsbParentId(m_device.DevInst))
            usbId = *parent;
        else
            usbId = std::to_wstring(m_device.DevInst);
        // Reads the registry property of m_device, so it has to come after ReadDetail has filled
        // it.
        physicalName = GetPhysicalDeviceName().value_or(std::wstring());
        interfacePath = reinterpret_cast<const SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(m_detail.data())->DevicePath;
        if (IsStoragePath(interfacePath.c_str()))
            return true;
    }
}

std::optional<std::wstring> SetupDeviceManager::GetUsbIdOfVolume(const std::wstring& volumeInterfacePath)
{
    if (m_set == INVALID_HANDLE_VALUE || volumeInterfacePath.size() < 16)
        return std::nullopt;
    std::wstring path = volumeInterfacePath;
    path[1] = L'\\';
    m_interface.cbSize = sizeof(m_interface);
    if (!m_discovery.OpenDeviceInterface(m_set, path.c_str(), &m_interface))
        return std::nullopt;
    m_device.cbSize = sizeof(m_device);
    if (!ReadDetail())
        return std::nullopt;
    return GetUsbParentId(m_device.DevInst);
}

// Two levels are tried because a disk sits directly below its USB device, while a volume can have
// the disk in between.
std::optional<std::wstring> SetupDeviceManager::GetUsbParentId(DEVINST node)
{
    DEVINST parent = 0;
    if (m_discovery.GetParent(&parent, node) != CR_SUCCESS)
        return std::nullopt;
    if (std::optional<std::wstring> id = GetUsbDeviceId(parent))
        return id;
    DEVINST grandparent = 0;
    if (m_discovery.GetParent(&grandparent, parent) != CR_SUCCESS)
        return std::nullopt;
    return GetUsbDeviceId(grandparent);
}

std::optional<std::wstring> SetupDeviceManager::GetUsbDeviceId(DEVINST node)
{
    if (node == 0)
        return std::nullopt;
    ULONG length = 0;
    // The length excludes the terminating null, so a 259-character id needs a buffer of 260.
    if (m_discovery.GetDeviceIdSize(&length, node) != CR_SUCCESS || length > kMaxUsbIdLength)
        return std::nullopt;
    std::wstring id(length + 1, L'\0');
    if (m_discovery.GetDeviceId(node, id.data(), length + 1) != CR_SUCCESS)
        return std::nullopt;
    id.resize(wcsnlen(id.c_str(), length));
    if (id.size() > kMaxUsbIdLength || id.compare(0, 4, L"USB\\") != 0)
        return std::nullopt;
    return id;
}

std::optional<std::wstring> SetupDeviceManager::GetPhysicalDeviceName()
{
    if (m_set == INVALID_HANDLE_VALUE)
        return std::nullopt;
    DWORD required = 0;
    // The first call passes no buffer and is made for the size alone, so failing with an
    // insufficient buffer is the expected outcome.
    if (!m_discovery.GetDeviceRegistryProperty(m_set, &m_device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME, nullptr, 0,
                                               &required) &&
        ::GetLastError() != ERROR_INSUFFICIENT_BUFFER)
        return std::nullopt;
    if (required == 0 || required / sizeof(wchar_t) > kMaxDeviceNameLength)
        return std::nullopt;
    // The size is in bytes. "\Device\HarddiskVolume3" with its null takes 48, which gives 25
    // characters here: one spare that stays null even if the property came unterminated.
    std::wstring name(required / sizeof(wchar_t) + 1, L'\0');
    if (!m_discovery.GetDeviceRegistryProperty(m_set, &m_device, SPDRP_PHYSICAL_DEVICE_OBJECT_NAME,
                                               reinterpret_cast<BYTE*>(name.data()), required, nullptr))
        return std::nullopt;
    name.resize(wcsnlen(name.c_str(), name.size()));
    if (name.size() >= kMaxDeviceNameLength)
        return std::nullopt;
    return name;
}

bool SetupDeviceManager::RestartDevice(const std::wstring& instanceId)
{
    if (m_set == INVALID_HANDLE_VALUE)
        return false;
    m_device.cbSize = sizeof(m_device);
    // Selects the device by its instance id in m_device, which RestartSelected then copies.
    if (!m_discovery.OpenDeviceInfo(m_set, instanceId.c_str(), &m_device))
        return false;
    return RestartSelected();
}

bool SetupDeviceManager::RestartSelected()
{
    if (m_set == INVALID_HANDLE_VALUE)
        return false;
    // The selected device is read once: a volume event that arrives during
    // the restart may ask this manager about another device meanwhile.
    SP_DEVINFO_DATA device = m_device;
    SP_PROPCHANGE_PARAMS params{};
    params.ClassInstallHeader.cbSize = sizeof(SP_CLASSINSTALL_HEADER);
    params.ClassInstallHeader.InstallFunction = DIF_PROPERTYCHANGE;
    params.StateChange = DICS_PROPCHANGE;
    params.Scope = DICS_FLAG_GLOBAL;
    params.HwProfile = 0;
    // The parameters must be stored for the device first, because ChangeState acts on what is
    // stored there.
    if (!m_discovery.SetClassInstallParams(m_set, &device, &params.ClassInstallHeader, sizeof(params)))
        return false;
    if (!m_discovery.ChangeState(m_set, &device))
        return false;
    // A change that Windows can finish only after a reboot counts as not done.
    return !DeviceNeedsReboot(device);
}

bool SetupDeviceManager::NeedsReboot()
{
    // Asks about whichever device was selected last, so another lookup in between changes the
    // subject.
    SP_DEVINFO_DATA device = m_device;
    return DeviceNeedsReboot(device);
}

bool SetupDeviceManager::DeviceNeedsReboot(SP_DEVINFO_DATA& device)
{
    if (m_set == INVALID_HANDLE_VALUE)
        return false;
    SP_DEVINSTALL_PARAMS_W params{};
    params.cbSize = sizeof(params);
    // Parameters that cannot be read may hide a reboot: the restart is not
    // reported as done.
    if (!m_discovery.GetDeviceInstallParams(m_set, &device, &params))
        return true;
    return (params.Flags & (DI_NEEDREBOOT | DI_NEEDRESTART)) != 0;
}

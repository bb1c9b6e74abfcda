/*
 * Keeps one current selection (device, disk, volume and letter) over the enumerator's snapshot and
 * answers queries from it. The three pointers lead into that snapshot, so they are cleared before
 * a refresh and then looked up again by letter. Watcher events lead to a refresh with retries, and
 * callers can refresh or list letters through EnumerateDevices. References are counted: an
 * AcquireInstance needs its own Release, and the last Release deletes the object.
 */
#include "device/light/UsbAdapterLight.h"

#include "device/facade/DeviceNotification.h"

#include <cwctype>

namespace {
UsbAdapterLight* g_instance = nullptr;
}

UsbAdapterLight* UsbAdapterLight::AcquireInstance()
{
    if (!g_instance)
        g_instance = new UsbAdapterLight();
    ++g_instance->m_references;
    return g_instance;
}

void UsbAdapterLight::Release()
{
    if (--m_references > 0)
        return;
    if (g_instance == this)
        g_instance = nullptr;
    delete this;
}

UsbAdapterLight::UsbAdapterLight()
{
    m_watcher.Create();
    m_watcher.Subscribe(this);
}

UsbAdapterLight::~UsbAdapterLight()
{
    m_watcher.Unsubscribe(this);
}

void UsbAdapterLight::AddSubscriber(DeviceNotification* subscriber)
{
    m_watcher.Subscribe(subscriber);
}

void UsbAdapterLight::RemoveSubscriber(DeviceNotification* subscriber)
{
    m_watcher.Unsubscribe(subscriber);
}

void UsbAdapterLight::RefreshWithRetries()
{
    // The pause comes before the second to fifth attempts, so a first success costs no wait and
    // five failures sleep 4 x 500 ms = 2 s.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0)
            Sleep(500);
        if (EnumerateDevices(true, nullptr))
            return;
    }
}

void UsbAdapterLight::OnDeviceArrived(DeviceHandle)
{
    RefreshWithRetries();
}

void UsbAdapterLight::OnDeviceRemoved(DeviceHandle letter)
{
    // Forgetting the removed letter lets the refresh choose afresh. Otherwise the first attempt
    // would look up the letter that is gone, fail and cost a pause.
    if (m_device && std::towupper(static_cast<wchar_t>(letter)) == std::towupper(m_letter)) {
        ClearCurrent();
        m_letter = 0;
    }
    RefreshWithRetries();
}

void UsbAdapterLight::ClearCurrent()
{
    m_device = nullptr;
    m_disk = nullptr;
    m_volume = nullptr;
}

bool UsbAdapterLight::EnumerateDevices(bool refresh, IDeviceNotification* target)
{
    bool result = true;
    if (refresh) {
        ClearCurrent();
        if (!m_enumerator.Refresh())
            return false;
        // A remembered letter goes first. If it is no longer found, SelectDevice zeroes it, so a
        // repeated call takes the automatic choice below.
        if (m_letter) {
            // The automatic choice needs exactly one device and looks at its first disk: the
            // disk's own letter when it has no volumes, else its first volume that is not a
            // CD-ROM. With several devices nothing is selected, and that still counts as success.
            result = SelectDevice(m_letter);
        } else if (m_enumerator.Devices().size() == 1) {
            UsbDeviceEntry& device = m_enumerator.Devices().front();
            if (!device.disks.empty()) {
                DiskEntry& disk = device.disks.front();
                if (disk.volumes.empty()) {
                    result = SelectDevice(disk.ownInfo.letter);
                } else {
                    for (VolumeEntry& volume : disk.volumes) {
                        if (volume.info.driveType != DRIVE_CDROM) {
                            result = SelectDevice(volume.info.letter);
                            break;
                        }
                    }
                }
            }
        }
        if (!result)
            return false;
    }
    if (target) {
        for (UsbDeviceEntry& device : m_enumerator.Devices())
            for (wchar_t letter : m_enumerator.DeviceLetters(device))
                target->OnDeviceArrived(letter);
    }
    return result;
}

bool UsbAdapterLight::SelectDevice(DeviceHandle handle)
{
    // Handle 0 is not looked up. A failed lookup also drops the former selection and its letter.
    const wchar_t letter = static_cast<wchar_t>(std::towupper(static_cast<wchar_t>(handle)));
    DiskEntry* disk = nullptr;
    VolumeEntry* volume = nullptr;
    UsbDeviceEntry* device = handle ? m_enumerator.FindByLetter(letter, &disk, &volume) : nullptr;
    if (!device) {
        ClearCurrent();
        m_letter = 0;
        return false;
    }
    m_device = device;
    m_disk = disk;
    m_volume = volume;
    m_letter = letter;
    return true;
}

int UsbAdapterLight::GetPartitionState()
{
    if (!m_device)
        return 0;
    int count = 0;
    // A disk without volumes counts as one partition, so a disk with two volumes beside a bare one
    // gives 3.
    for (const DiskEntry& disk : m_device->disks)
        count += disk.volumes.empty() ? 1 : static_cast<int>(disk.volumes.size());
    return count;
}

uint32_t UsbAdapterLight::GetSecurityFlags()
{
    if (!m_device)
        return 0;
    for (const DiskEntry& disk : m_device->disks)
        if (disk.ownInfo.driveType == DRIVE_CDROM)
            return kSecPublicArea | kSecHasCdRom;
    return kSecPublicArea;
}

uint64_t UsbAdapterLight::GetCapacity()
{
    if (!m_device)
        return 0;
    uint64_t total = 0;
    for (const DiskEntry& disk : m_device->disks)
        total += m_enumerator.DiskTotalSize(disk);
    return total;
}

uint64_t UsbAdapterLight::GetPublicAreaSize()
{
    return m_disk ? m_enumerator.DiskTotalSize(*m_disk) : 0;
}

bool UsbAdapterLight::IsWriteProtected(uint16_t* state)
{
    uint16_t value = 0;
    if (m_disk && (m_disk->ownInfo.driveType == DRIVE_CDROM || (m_volume && m_volume->info.driveType == DRIVE_CDROM)))
        value = 2;
    if (state)
        *state = value;
    return true;
}

int UsbAdapterLight::GetDriveLetters(wchar_t* out, uint32_t count)
{
    if (!m_device)
        return 0;
    const std::wstring letters = m_enumerator.DeviceLetters(*m_device);
    if (out) {
        // The answer is the full number of letters even when out is shorter: EFG with count 2
        // stores E and F and answers 3.
        for (uint32_t i = 0; i < count; ++i)
            out[i] = i < letters.size() ? letters[i] : L'\0';
    }
    return static_cast<int>(letters.size());
}

// Empties out and then refills it with the texts of the selected device and disk, skipping empty
// ones, so the positions in the list are not fixed.
void UsbAdapterLight::ClearStringList(std::vector<std::wstring>& out)
{
    out.clear();
    auto add = [&](const std::wstring& text) {
        if (!text.empty())
            out.push_back(text);
    };
    if (m_device) {
        add(m_device->friendlyName);
        add(m_device->location);
    }
    if (m_disk) {
        add(m_disk->friendlyName);
        add(m_disk->location);
        add(m_disk->product);
        add(m_disk->vendor);
    }
}

bool UsbAdapterLight::ReadHiddenData(void*, int* length)
{
    if (length)
        *length = 0;
    return false;
}

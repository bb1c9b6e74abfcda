/*
 * Keeps one record per device instance id, each with a numeric handle, and tracks which drive
 * letters belong to it. AddVolume creates a record or adds a letter to it, RemoveVolume takes
 * letters away and finally drops the record. The map owns the records, so pointers handed out stay
 * valid only until that record is erased.
 */
#include "device/adapter/DeviceRecordMap.h"

// Answers 1 for a new record, 2 when a known record gained a new letter, and 0 when nothing
// changed. With letter 0 it also answers 0, but leaves record unset.
int DeviceRecordMap::AddVolume(const std::wstring& instanceId, const std::wstring& volumePath, wchar_t letter,
                               USBDeviceRecord*& record)
{
    if (letter == 0)
        return 0;
    int answer = 0;
    auto it = m_records.find(instanceId);
    if (it == m_records.end()) {
        Entry entry{std::make_unique<USBDeviceRecord>(), m_nextHandle++};
        // 0 is skipped when the counter wraps, because FindRecord and HandleOf use it for "no
        // device".
        if (m_nextHandle == 0)
            m_nextHandle = 1;
        entry.record->SetInstanceId(instanceId);
        it = m_records.emplace(instanceId, std::move(entry)).first;
        answer = 1;
    }
    record = it->second.record.get();
    const bool newLetter = record->SetLetterName(volumePath, letter);
    if (answer == 0 && newLetter)
        answer = 2;
    return answer;
}

int DeviceRecordMap::RemoveVolume(wchar_t letter, DeviceHandle& device)
{
    for (auto it = m_records.begin(); it != m_records.end(); ++it) {
        USBDeviceRecord& record = *it->second.record;
        if (!record.InstanceIdIfHasLetter(letter))
            continue;
        // Copied before the erase below. The caller gets the handle both with 2, where the record
        // stays, and with 3, where it is gone.
        device = it->second.handle;
        if (record.RemoveLetter(letter) == 1)
            return 2;
        m_records.erase(it);
        return 3;
    }
    return 0;
}

std::optional<std::wstring> DeviceRecordMap::FindInstanceIdByVolume(wchar_t letter) const
{
    for (const auto& [id, entry] : m_records)
        if (entry.record->InstanceIdIfHasLetter(letter))
            return id;
    return std::nullopt;
}

void DeviceRecordMap::ResetCursor()
{
    m_cursor = m_records.empty() ? std::nullopt : std::optional<std::wstring>(m_records.begin()->first);
}

USBDeviceRecord* DeviceRecordMap::NextRecord()
{
    if (!m_cursor)
        return nullptr;
    // The cursor is an id and not an iterator, so records may be erased between calls: if it names
    // B and B is gone, lower_bound goes on with C.
    auto it = m_records.lower_bound(*m_cursor);
    if (it == m_records.end()) {
        m_cursor.reset();
        return nullptr;
    }
    auto next = std::next(it);
    // After the last record the cursor is empty, and NextRecord answers null until ResetCursor is
    // called.
    m_cursor = next == m_records.end() ? std::nullopt : std::optional<std::wstring>(next->first);
    return it->second.record.get();
}

USBDeviceRecord* DeviceRecordMap::FindRecord(DeviceHandle device) const
{
    if (device == 0)
        return nullptr;
    for (const auto& [id, entry] : m_records)
        if (entry.handle == device)
            return entry.record.get();
    return nullptr;
}

DeviceHandle DeviceRecordMap::HandleOf(const USBDeviceRecord* record) const
{
    for (const auto& [id, entry] : m_records)
        if (entry.record.get() == record)
            return entry.handle;
    return 0;
}

bool DeviceRecordMap::SetRecordIdentity(DeviceHandle device, int controllerType, const std::wstring& vendor,
                                        const std::wstring& product)
{
    USBDeviceRecord* record = FindRecord(device);
    if (!record)
        return false;
    record->SetControllerType(controllerType);
    record->SetProduct(product);
    record->SetVendor(vendor);
    // The name has no leading space when the vendor is empty: "V" and "P" give "V P", an empty
    // vendor gives "P".
    record->SetDeviceName(vendor.empty() ? product : vendor + L" " + product);
    return true;
}

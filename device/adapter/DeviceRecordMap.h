#pragma once
// The full adapter's attached devices: one USBDeviceRecord per USB instance
// id (ordinal order), with the drive letters of its volumes. A record is
// named to callers by a DeviceHandle that the map gives it when it is made
// and never gives again, so a handle that outlives its record (the removal
// events of the current device carry one) finds nothing instead of freed
// memory. Used on the thread that calls the adapter.
#include "device/facade/DeviceNotify.h"
#include "device/facade/USBDeviceRecord.h"

#include <map>
#include <memory>
#include <optional>
#include <string>

class DeviceRecordMap {
public:
    // Enters the letter's volume under the instance id. Answers 0 for letter
    // 0 (nothing changes, record untouched) and for a known record whose
    // letter was known; 1 when the record was made; 2 when a known record
    // got a new letter. record is the instance id's record unless letter 0.
    int AddVolume(const std::wstring& instanceId, const std::wstring& volumePath, wchar_t letter,
                  USBDeviceRecord*& record);
    // The first record (map order) holding the letter loses it. Answers 0
    // when none held it; 2 when it keeps other letters; 3 when that was its
    // last letter: the record is deleted and device carries the handle it had.
    int RemoveVolume(wchar_t letter, DeviceHandle& device);
    std::optional<std::wstring> FindInstanceIdByVolume(wchar_t letter) const;

    void ResetCursor();
    // The next record in map order; null at the end. Records deleted
    // meanwhile are skipped.
    USBDeviceRecord* NextRecord();

    // The record a handle names; null for 0, a value never given or a record deleted since.
    USBDeviceRecord* FindRecord(DeviceHandle device) const;
    // The handle of a record of this map; 0 for any other pointer.
    DeviceHandle HandleOf(const USBDeviceRecord* record) const;
    size_t Count() const { return m_records.size(); }

    // After identification: controller type, product, vendor and the display
    // name (vendor, a blank and product, or product alone without a vendor).
    // False when the handle names no record.
    bool SetRecordIdentity(DeviceHandle device, int controllerType, const std::wstring& vendor,
                           const std::wstring& product);

private:
    struct Entry {
        std::unique_ptr<USBDeviceRecord> record;
        DeviceHandle handle = 0;
    };

    std::map<std::wstring, Entry> m_records;
    std::optional<std::wstring> m_cursor;  // the key the next record is at or after
    DeviceHandle m_nextHandle = 1;
};

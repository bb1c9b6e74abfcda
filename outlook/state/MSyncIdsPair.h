#pragma once
// One entry of the working list of a folder pair during a synchronisation:
// the two items matched so far (either may be missing) and their states.
#include "outlook/state/MEntryID.h"

#include <cstdint>
#include <memory>

class MSyncIdsPair {
public:
    // The remembered partner on the other side is gone.
    static constexpr std::int32_t kPartnerGone = 3;

    MSyncIdsPair() = default;
    virtual ~MSyncIdsPair() = default;

    MEntryID* GetComputerItem() const { return m_computerItem.get(); }
    MEntryID* GetDeviceItem() const { return m_deviceItem.get(); }
    void SetComputerItem(std::unique_ptr<MEntryID> id) { m_computerItem = std::move(id); }
    void SetDeviceItem(std::unique_ptr<MEntryID> id) { m_deviceItem = std::move(id); }
    std::int32_t GetComputerState() const { return m_computerState; }
    std::int32_t GetDeviceState() const { return m_deviceState; }
    void SetComputerState(std::int32_t state) { m_computerState = state; }
    void SetDeviceState(std::int32_t state) { m_deviceState = state; }

private:
    std::unique_ptr<MEntryID> m_computerItem;
    std::unique_ptr<MEntryID> m_deviceItem;
    std::int32_t m_computerState = 0;
    std::int32_t m_deviceState = 0;
};

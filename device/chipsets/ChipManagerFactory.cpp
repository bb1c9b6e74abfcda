/*
 * Turns a controller type into a live chip manager by looking it up in two tables: the
 * constructors here and the family traits. Both must know the type. The new manager is given the
 * device handle and then asked whether it accepts the volume; the one slot keeps it or is emptied.
 * Callers get a reference to that slot, so the next creation changes what they see through it.
 */
#include "device/chipsets/ChipManagerFactory.h"

#include "device/chipsets/SpecificUSBChipsetLexar.h"
#include "device/chipsets/SpecificUSBChipsetSM.h"
#include "device/chipsets/SpecificUSBChipsetST.h"
#include "device/chipsets/SpecificUSBChipsetSkymedi.h"
#include "device/chipsets/SpecificUSBChipsetKTC.h"
#include "device/chipsets/SpecificUSBChipsetOTI.h"
#include "device/chipsets/SpecificUSBChipsetPhison.h"
#include "device/chipsets/SpecificUSBChipsetUSBest.h"
#include "device/chipsets/UnknownUSBChipset.h"
#include "device/fingerprint/SpecificUSBGuestLTT.h"
#include "device/scsi/InfoManager.h"

namespace {

using Maker = ChipManagerSlot (*)(const ChipTraits&, IDeviceIoPort&, ISleeper&);

// Gives each family's constructor the same plain function signature, so that the table can hold it
// as a pointer. The traits come from a static table, so the reference outlives the manager.
template <class Family>
ChipManagerSlot Make(const ChipTraits& traits, IDeviceIoPort& port, ISleeper& sleeper)
{
    return std::make_unique<Family>(traits, port, sleeper);
}

// One row per family built; a family joins with its row.
struct FamilyRow {
    int type;
    Maker make;
};

const FamilyRow kBuilt[] = {
    {controller_type::kUnknown, &Make<UnknownUSBChipset>},
    {controller_type::kSm, &Make<SpecificUSBChipsetSM>},
    {controller_type::kLexar, &Make<SpecificUSBChipsetLexar>},
    {controller_type::kSkymedi, &Make<SpecificUSBChipsetSkymedi>},
    {controller_type::kPhison, &Make<SpecificUSBChipsetPhison>},
    {controller_type::kKtc, &Make<SpecificUSBChipsetKTC>},
    {controller_type::kSt, &Make<SpecificUSBChipsetST>},
    {controller_type::kOti, &Make<SpecificUSBChipsetOTI>},
    {controller_type::kUsbest, &Make<SpecificUSBChipsetUSBest>},
    {controller_type::kUsbestLttGuest, &Make<SpecificUSBGuestUSBestLTT>},
    {controller_type::kUsbestLttGuestS501, &Make<SpecificUSBGuestUSBestLTT_S501>},
    {controller_type::kSmLttGuest, &Make<SpecificUSBGuestSMLTT>},
    {controller_type::kJmLttGuest, &Make<SpecificUSBGuestJMLTT>},
};

Maker FindMaker(int type)
{
    for (const FamilyRow& row : kBuilt)
        if (row.type == type)
            return row.make;
    return nullptr;
}

}  // namespace

bool ChipManagerFactory::IsBuilt(int type)
{
    return FindMaker(type) && FindChipTraits(type);
}

ChipManagerSlot& ChipManagerFactory::CreateChipManager(int type, HANDLE* holder)
{
    // The old manager goes before the lookup, so an unknown type also leaves the slot empty.
    m_slot.reset();
    const Maker make = FindMaker(type);
    const ChipTraits* traits = FindChipTraits(type);
    if (!make || !traits)
        return m_slot;
    m_slot = make(*traits, m_port, m_sleeper);
    // The handle is attached before IsPartitioned is asked, so the check has the device at hand.
    m_slot->AttachDeviceHandle(holder);
    if (!m_slot->IsPartitioned())
        m_slot.reset();
    return m_slot;
}

// The family models by the names a tree's family= takes.
#include "hostsim/flash/families/FamilyMakers.h"

namespace hostsim {

// Names are compared exactly, case included: "st" finds its family and "ST" none. The caller owns
// the model returned.
std::unique_ptr<FlashFamily> MakeFlashFamily(const std::wstring& name)
{
    using Maker = std::unique_ptr<FlashFamily> (*)();
    // A row holds just a literal and a function pointer, so no model exists until its maker is
    // called.
    static const struct {
        const wchar_t* name;
        Maker make;
    } kFamilies[] = {
        {L"generic", &MakeGenericFamily},   {L"oti", &MakeOtiFamily},
        {L"lexar", &MakeLexarFamily},       {L"st", &MakeStFamily},
        {L"sm", &MakeSmFamily},             {L"phison", &MakePhisonFamily},
        {L"skymedi", &MakeSkymediFamily},   {L"usbest", &MakeUsbestFamily},
        {L"usbestltt", &MakeUsbestLttFamily}, {L"usbestguest", &MakeUsbestGuestFamily},
        {L"ktc", &MakeKtcFamily},
    };
    for (const auto& family : kFamilies)
        if (name == family.name)
            return family.make();
    return nullptr;
}

}  // namespace hostsim

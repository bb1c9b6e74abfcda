/*
 * Defines the identifiers by which callers ask an object for an interface; they differ only in
 * their first field.
 */
#include "hostsim/mapi/MapiCore.h"
#include "hostsim/mapi/StoreObjects.h"

namespace hostsim::mapi {

// The published identifiers of the MAPI interfaces, all of the form
// {000203xx-0000-0000-C000-000000000046}.
namespace {
// For example, MapiIid(0x00020303) gives {00020303-0000-0000-C000-000000000046}.
constexpr IID MapiIid(unsigned long first)
{
    return {first, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
}
}  // namespace

// This one belongs to COM itself; its first field is zero, outside the 000203xx range, so it is
// spelled out in full.
const IID kIidUnknown = {0x00000000, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidMapiSession = MapiIid(0x00020300);
const IID kIidMapiTable = MapiIid(0x00020301);
const IID kIidProfAdmin = MapiIid(0x0002031C);
const IID kIidMsgServiceAdmin = MapiIid(0x0002031D);
const IID kIidProviderAdmin = MapiIid(0x00020325);

}  // namespace hostsim::mapi

namespace hostsim::mapi {

const IID kIidMapiProp = MapiIid(0x00020303);
const IID kIidMsgStore = MapiIid(0x00020306);
const IID kIidMessage = MapiIid(0x00020307);
const IID kIidAttach = MapiIid(0x00020308);
const IID kIidMapiContainer = MapiIid(0x0002030B);
const IID kIidMapiFolder = MapiIid(0x0002030C);
// Another COM identifier outside that range.
const IID kIidStream = {0x0000000C, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
const IID kIidStreamDocfile = MapiIid(MAPI_IID_ISTREAMDOCFILE_FIRST);

}  // namespace hostsim::mapi

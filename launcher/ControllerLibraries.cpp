/*
 * Fills the shared table by position, so keep the struct's member order.
 */
#include "launcher/ControllerLibraries.h"

const ControllerLibraryCalls kControllerLibraryCalls = {PL2571EnumDevice, PL2571CloseDevice, X507EnumDevice,
                                                        X507CloseDevice};

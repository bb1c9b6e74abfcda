#include "core/app/NeighbourServices.h"

bool DeskboltController::Initialize(bool)
{
    return false;
}

void RecoverNoTraceBrowsing() {}

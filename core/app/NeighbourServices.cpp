#include "core/app/NeighbourServices.h"

void RecoverNoTraceBrowsing() {}

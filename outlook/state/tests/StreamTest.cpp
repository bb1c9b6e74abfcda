#include "outlook/state/MMPrivateStream.h"

#include <gtest/gtest.h>

#include <gtest/gtest.h>

#include "dnp3/enums.h"

using namespace dnp3;

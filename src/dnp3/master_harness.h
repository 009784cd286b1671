// SPDX-License-Identifier: Apache-2.0
#pragma once
// The one way past a Master's privacy, for tests and benchmarks that fill its point tables the way
// its measurement handler would, without a stack.
#include "dnp3/outstation_master.h"

struct MasterHarness {
  static const std::shared_ptr<PointTables>& tables(Master& master) { return master.tables; }
};

// SPDX-License-Identifier: Apache-2.0
#pragma once
// Read entries of one group of points from the master's tables, as "read" gives them.
#include <string>
#include <vector>

#include "dnp3/outstation_master.h"
#include "server/json.h"

// The object of index text -> read entry, in request order, as reply text; `extended` adds each
// entry's time.
json::Raw read_points(const Master& master, dnp3::PointKind kind, const std::vector<std::string>& indexes,
                      bool extended);

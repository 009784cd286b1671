#pragma once
// Everything an application of the DNP3 master stack needs.
#include "dnp3/commands.h"
#include "dnp3/config.h"
#include "dnp3/console.h"
#include "dnp3/enums.h"
#include "dnp3/log.h"
#include "dnp3/manager.h"
#include "dnp3/master.h"
#include "dnp3/measurements.h"
#include "dnp3/soe_handler.h"

// SPDX-License-Identifier: Apache-2.0
#pragma once
// Everything an application of the DNP3 master stack needs.
#include "dnp3stack/commands.h"
#include "dnp3stack/config.h"
#include "dnp3stack/enums.h"
#include "dnp3stack/events.h"
#include "dnp3stack/log.h"
#include "dnp3stack/manager.h"
#include "dnp3stack/master.h"
#include "dnp3stack/measurements.h"
#include "dnp3stack/soe_handler.h"
#include "dnp3stack/tls.h"

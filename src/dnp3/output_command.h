// SPDX-License-Identifier: Apache-2.0
#pragma once
// How "write" hears of a command sent without answer (DIRECT_OPERATE_NO_ACK).
#include "dnp3stack/commands.h"

// A callback that sees such a command, once it left, as if it had been echoed: every point
// SUCCESS. A command that did not leave reaches `callback` as the stack reported it.
dnp3::CommandCallbackT sent_as_echoed(dnp3::CommandCallbackT callback);

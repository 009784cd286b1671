// SPDX-License-Identifier: Apache-2.0
#pragma once
// SIGTERM and SIGINT as a request to stop: blocked everywhere but in the control server's wait, so
// that they arrive only there, between two passes of its loop, and never in the DNP3 worker.
#include <signal.h>

namespace stop_signals {

// Blocks both signals in the calling thread, and in every thread it starts afterwards, and
// installs their handler. Call before any other thread exists.
void install();
// The signal mask for the server's wait: both let through; null when install() was not called.
const sigset_t* wait_mask();
// Whether one of them arrived since the last call.
bool take();

}  // namespace stop_signals

// SPDX-License-Identifier: Apache-2.0
#include "server/stop_signals.h"

#include <atomic>

namespace stop_signals {

namespace {

// Turns SIGTERM and SIGINT into one flag for a loop to poll. install() blocks both and prepares
// the mask that wait_mask() hands out for the wait. take() reads and clears the flag in one step,
// so several signals between two calls count once.
std::atomic<bool> arrived{false};
sigset_t waiting_mask;
bool installed = false;

void on_signal(int) { arrived.store(true); }

}  // namespace

void install() {
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGTERM);
  sigaddset(&stop_set, SIGINT);
  // Saves the caller's earlier mask, so signals it had already blocked, other than these two, stay
  // blocked during the wait.
  pthread_sigmask(SIG_BLOCK, &stop_set, &waiting_mask);
  sigdelset(&waiting_mask, SIGTERM);
  sigdelset(&waiting_mask, SIGINT);
  struct sigaction action {};
  action.sa_handler = on_signal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGINT, &action, nullptr);
  installed = true;
}

const sigset_t* wait_mask() { return installed ? &waiting_mask : nullptr; }

bool take() { return arrived.exchange(false); }

}  // namespace stop_signals

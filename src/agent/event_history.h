// SPDX-License-Identifier: Apache-2.0
#pragma once
// What "events" and the push read: the records in memory, and with -events FILE the file's for
// the seqs memory no longer holds (let go by its budget, or kept by an earlier run of the agent).
// Control thread only (it uses the file's reading connection).
#include <cstddef>
#include <cstdint>

#include "dnp3/durable_events.h"
#include "dnp3/event_store.h"

// As EventStore::read: up to `limit` records of `oid` with seq greater than `after`, oldest
// first, `dropped` counting the seqs asked for that neither memory nor the file holds any more.
EventSlice read_history(const EventStore& store, DurableEvents* durable, int64_t oid, uint64_t after, size_t limit);

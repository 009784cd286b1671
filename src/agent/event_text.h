// SPDX-License-Identifier: Apache-2.0
#pragma once
// Event records as reply text: the entries of "events" and the frames pushed to subscribers.
#include <cstdint>
#include <string>

#include "records/event_store.h"

// The kind's name in replies: the point group keys of "read", and "lost".
const char* event_kind_text(StoredEvent::Kind kind);
// "synchronized", "unsynchronized" or "none".
const char* time_quality_text(dnp3::EventTimeQuality quality);

// One record as a JSON object, written at the end of `out`. With `oid` (a frame), the record also
// names its outstation and the agent's epoch.
void write_event(const StoredEvent& record, uint64_t seq, std::string& out);
void write_event_frame(const StoredEvent& record, uint64_t seq, int64_t oid, uint64_t epoch, std::string& out);
// The records of a slice as a JSON list, written at the end of `out`; returns the seq after the last.
uint64_t write_event_list(const EventSlice& slice, std::string& out);
// {"lost": {"oid": N, "after": SEQ}}: records after SEQ were not pushed.
void write_lost_frame(int64_t oid, uint64_t after, std::string& out);

// A little more than the text of one record with a time (about 170 bytes), for reserving a
// reply's room at once.
inline constexpr size_t EVENT_TEXT_SIZE = 192;

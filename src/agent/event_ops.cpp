// SPDX-License-Identifier: Apache-2.0
// Event records: "events" (history), "subscribe" and "unsubscribe" (push). None of them waits.
#include <map>
#include <string>

#include "agent/event_push.h"
#include "agent/event_text.h"
#include "agent/op_call.h"
#include "agent/request_members.h"

namespace {

// Serves the retained event records of outstations, either as a page of history or as a
// subscription that is pushed later. History is read by sequence number: the reply's "next" is
// what the client sends as "after" to go on. Subscribing works out a start for each outstation
// from the same store and hands the set to EventPush, which does the sending. Numbers from the
// request are checked before they are used, since the store takes them as unsigned.
constexpr int64_t DEFAULT_LIMIT = 1000;
constexpr int64_t MAX_LIMIT = 10000;

constexpr const char* BAD_AFTER = "The parameter \"after\" must be a whole number of at least 0";
constexpr const char* BAD_LIMIT = "The parameter \"limit\" must be a whole number from 1 to 10000";
constexpr const char* BAD_OIDS = "The parameter \"oids\" must be \"all\" or an array of outstation numbers";
constexpr const char* BAD_STARTS =
    "The parameter \"after\" must be an object of outstation numbers to whole numbers of at least 0";
constexpr const char* NO_CLIENT = "Only a client connection can subscribe";

// A whole number of at least 0 (1.0 counts as 1); absent: `fallback`.
std::optional<int64_t> whole_number(const json::Value* value, int64_t fallback) {
  if (!value) return fallback;
  if (auto i = value->get_int()) return *i >= 0 ? i : std::nullopt;
  // The bound of 2^62 is tested before the cast, because converting a double that does not fit in
  // int64_t is undefined. NaN fails the first comparison. The round trip refuses fractions: 1.5
  // becomes 1, which is not equal to 1.5.
  if (value->is_double() && value->as_double() >= 0 && value->as_double() < 0x1p62 &&
      static_cast<double>(static_cast<int64_t>(value->as_double())) == value->as_double()) {
    return static_cast<int64_t>(value->as_double());
  }
  return std::nullopt;
}

// Reads object keys, which JSON has only as strings. Eighteen digits are at most
// 999,999,999,999,999,999, which fits in int64_t, so the sum cannot overflow. Signs and spaces are
// refused, while leading zeros are accepted: "007" is 7.
std::optional<int64_t> decimal(const std::string& text) {
  if (text.empty() || text.size() > 18) return std::nullopt;
  int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + (c - '0');
  }
  return v;
}

}  // namespace

Task op_events(OpCall call) {
  const OpContext& ctx = call.ctx;
  const int64_t oid = *call.oid;
  const auto after = whole_number(call.params.find("after"), 0);
  if (!after) return call.failed(BAD_AFTER);
  const auto limit = whole_number(call.params.find("limit"), DEFAULT_LIMIT);
  if (!limit || *limit < 1 || *limit > MAX_LIMIT) return call.failed(BAD_LIMIT);

  const EventSlice slice = ctx.records.read(oid, static_cast<uint64_t>(*after), static_cast<size_t>(*limit));
  // Written as one text: a node per record would cost allocations each.
  json::Raw listed;
  const uint64_t seq = write_event_list(slice, listed.text);
  // With nothing returned, "next" still passes over what retention let go, so that asking again
  // from it does not count the same loss twice.
  const uint64_t next = slice.records.empty() ? static_cast<uint64_t>(*after) + slice.dropped : seq - 1;
  json::Object reply;
  reply.append("epoch", ctx.records.epoch());
  reply.append("events", std::move(listed));
  reply.append("next", next);
  reply.append("lost", slice.dropped);
  return Reply::success(std::move(reply));
}

Task op_subscribe(OpCall call) {
  const OpContext& ctx = call.ctx;
  if (!call.request.client) return call.failed(NO_CLIENT);
  const json::Value& oids = member(call.params, "oids");
  const bool all = oids.is_string() && oids.as_string() == "all";
  if (!all && !oids.is_array()) return call.failed(BAD_OIDS);

  // Each followed outstation: its given start, or the newest seq now (only records to come).
  std::map<int64_t, uint64_t> starts;
  if (all) {
    for (const auto& [oid, entry] : ctx.outstations) starts.emplace(oid, ctx.records.last_seq(oid));
  } else {
    for (const json::Value& listed : oids.as_array()) {
      if (!listed.is_number()) return call.failed(BAD_OIDS);
      const auto oid = ctx.outstations.find(&listed);
      if (!oid) return call.failed("Outstation " + json::write(listed) + " is not connected");
      starts.emplace(*oid, ctx.records.last_seq(*oid));
    }
  }
  const json::Value& given = member(call.params, "after");
  if (!given.is_null()) {
    if (!given.is_object()) return call.failed(BAD_STARTS);
    for (const auto& [name, seq] : given.as_object()) {
      const auto oid = decimal(name);
      const auto after = whole_number(&seq, 0);
      if (!oid || !after) return call.failed(BAD_STARTS);
      // Starts of outstations not followed are of no use; they are passed over.
      const auto it = starts.find(*oid);
      if (it != starts.end()) it->second = static_cast<uint64_t>(*after);
    }
  }
  ctx.push.subscribe(*call.request.client, starts, all);

  json::Array subscribed;
  subscribed.reserve(starts.size());
  for (const auto& [oid, start] : starts) subscribed.emplace_back(oid);
  json::Object reply;
  reply.append("subscribed", std::move(subscribed));
  reply.append("epoch", ctx.records.epoch());
  return Reply::success(std::move(reply));
}

Task op_unsubscribe(OpCall call) {
  if (call.request.client) call.ctx.push.unsubscribe(call.request.client);
  return Reply::success();
}

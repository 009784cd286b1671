// SPDX-License-Identifier: Apache-2.0
#pragma once
// The Prometheus text exposition (format 0.0.4) of the agent and its outstations.
#include <chrono>
#include <cstdint>
#include <string>

#include "monitor/control_metrics.h"
#include "monitor/registry_feed.h"

struct MetricsSources {
  const RegistryView& outstations;
  const ControlMetrics& control;
  std::chrono::steady_clock::time_point now;  // the clock of the outstations' ages
  int64_t start_time_s = 0;                   // process start, seconds since the Unix epoch
};

// Appends every series under "dnp3_agent_", each family with its HELP and TYPE lines.
void write_metrics(std::string& out, const MetricsSources& sources);

// A label value as the exposition format quotes it: backslash, double quote and line feed escaped.
void append_label_value(std::string& out, std::string_view value);

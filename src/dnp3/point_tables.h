#pragma once
// The eight point tables of one master and the one lock that guards them: written by the DNP3
// worker thread, read by the control thread.
#include <mutex>

#include "dnp3/point_table.h"

struct PointTables {
  std::mutex lock;
  PointTable<bool> binary;
  PointTable<bool> binary_output_status;
  PointTable<double> analog;
  PointTable<double> analog_output_status;
  PointTable<uint32_t> counter;
  PointTable<uint32_t> frozen_counter;
  PointTable<dnp3::DoubleBit> double_bit_binary;
  PointTable<TimeInterval> time_and_interval;
};

// SPDX-License-Identifier: Apache-2.0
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

  // Adds COMM_LOST to the flags of every stored point, its other bits kept; the caller holds `lock`.
  void mark_comm_lost() {
    const auto mark = [](auto& record) {
      if (record.flags) *record.flags |= COMM_LOST;
    };
    binary.change_all(mark);
    binary_output_status.change_all(mark);
    analog.change_all(mark);
    analog_output_status.change_all(mark);
    counter.change_all(mark);
    frozen_counter.change_all(mark);
    double_bit_binary.change_all(mark);
  }
};

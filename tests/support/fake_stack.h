// SPDX-License-Identifier: Apache-2.0
#pragma once
// A master stack that records what the agent asks of it and completes commands as a test scripts.
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "dnp3stack/master.h"

// Stands in for the master stack, so that tests see the agent's calls as recorded data and decide
// their outcome through public fields. A command enters at Operate, which turns it into an entry
// in `operated` and then answers its callback through complete; device functions are logged in
// `device_calls` and go through answer. Both paths run the callback inside the agent's own call
// unless `silent` or `device_waits` holds it back, so a test sets the outcome fields before it
// triggers the call. Scans do no polling: their handles count demands and note removal.
class FakeScan final : public dnp3::IMasterScan {
 public:
  void Demand() override { ++demands; }
  void Remove() override { removed = true; }
  int demands = 0;
  bool removed = false;
};

// A command result with the given items.
class FakeCommandResult final : public dnp3::ICommandTaskResult {
 public:
  // Inside the initializer `items` names the parameter, so the list is moved into the member of
  // the same name; the summary goes to the base class.
  FakeCommandResult(dnp3::TaskCompletion summary, std::vector<dnp3::CommandPointResult> items)
      : ICommandTaskResult(summary), items(std::move(items)) {}
  size_t Count() const override { return items.size(); }
  void Foreach(dnp3::IVisitor<dnp3::CommandPointResult>& visitor) const override {
    for (const auto& item : items) visitor.OnValue(item);
  }
  std::vector<dnp3::CommandPointResult> items;
};

class FakeStack final : public dnp3::IMaster {
 public:
  struct Operated {
    std::string command;  // "LATCH_ON", "LATCH_OFF" or "AO32"
    uint16_t index;
    int32_t value;  // the analog value
    // Other commands and modes than today's direct latches and 32-bit values, e.g.
    // "select TRIP_PULSE_ON count=1 on=1000 off=0" or "direct_no_ack AO16 -7".
    std::string form = "";
    // Compares all four members, so an expected {"LATCH_ON", 3, 0} matches only an entry whose
    // `form` is empty.
    bool operator==(const Operated&) const = default;
  };
  // A handle that records its withdrawal; a command already sent cannot be withdrawn.
  struct Handle final : dnp3::ICommandHandle {
    bool withdrawn = false;
    bool sent = false;
    bool Withdraw() override {
      if (sent) return false;
      withdrawn = true;
      return true;
    }
  };
  std::vector<std::shared_ptr<Handle>> handles;
  // Commands count as handed to the link at once (else they wait to be sent until withdrawn).
  bool leaves = false;

  // Completes every command at once with this outcome; silent leaves the callback pending.
  bool silent = false;
  // Read when a command completes, so a change affects later commands only. The task summary stays
  // SUCCESS whatever these two say: a scripted failure shows in the point's result.
  dnp3::CommandPointState state = dnp3::CommandPointState::SUCCESS;
  dnp3::CommandStatus status = dnp3::CommandStatus::SUCCESS;

  std::vector<Operated> operated;
  // Callbacks of commands issued while `silent` was set. Clearing the flag does not release them;
  // the test has to invoke them itself.
  std::vector<dnp3::CommandCallbackT> pending;
  // Group and variation of each one-off ScanAllObjects call; periodic scans from AddAllObjectsScan
  // are not entered here.
  std::vector<std::pair<int, int>> all_objects_scans;
  int disables = 0;

  bool Enable() override { return true; }
  bool Disable() override {
    ++disables;
    return true;
  }
  void Shutdown() override {}
  void SetLogFilters(uint32_t) override {}
  // Every change asked for, in order.
  std::vector<dnp3::MasterChanges> reconfigured;
  void Reconfigure(const dnp3::MasterChanges& changes) override { reconfigured.push_back(changes); }
  // What GetStatistics reports; tests set it.
  dnp3::MasterStatistics statistics;
  dnp3::MasterStatistics GetStatistics() const override { return statistics; }
  // Reads `statistics` as the test sets them: the fake lives as long as the test.
  StatisticsReader GetStatisticsReader() const override {
    // Copies `statistics` at each call of the reader, so values set after the reader was handed
    // out are still seen.
    return [this] { return statistics; };
  }
  // Every class scan added: its classes, period and handle.
  struct ClassScan {
    uint8_t classes;
    int64_t period_ms;
    std::shared_ptr<FakeScan> scan;
  };
  std::vector<ClassScan> class_scans;
  std::shared_ptr<dnp3::IMasterScan> AddClassScan(const dnp3::ClassField& field, dnp3::TimeDuration period,
                                                  const dnp3::TaskConfig&) override {
    // The record and the caller share one scan object, which lets a test see later Demand and
    // Remove calls through `class_scans`.
    class_scans.push_back({field.bitfield, period.GetMilliseconds(), std::make_shared<FakeScan>()});
    return class_scans.back().scan;
  }
  std::shared_ptr<dnp3::IMasterScan> AddAllObjectsScan(dnp3::GroupVariationID, dnp3::TimeDuration,
                                                       const dnp3::TaskConfig&) override {
    return std::make_shared<FakeScan>();
  }
  void ScanClasses(const dnp3::ClassField&, const dnp3::TaskConfig&) override {}
  void ScanAllObjects(dnp3::GroupVariationID gv, const dnp3::TaskConfig&) override {
    all_objects_scans.emplace_back(gv.group, gv.variation);
  }
  void ScanRange(dnp3::GroupVariationID, uint16_t, uint16_t, const dnp3::TaskConfig&) override {}

  void DirectOperate(const dnp3::ControlRelayOutputBlock& command, uint16_t index, dnp3::CommandCallbackT callback,
                     const dnp3::TaskConfig&) override {
    operated.push_back({dnp3::ControlCodeToString(command.functionCode), index, 0});
    complete(index, std::move(callback));
  }
  void DirectOperate(const dnp3::AnalogOutputInt32& command, uint16_t index, dnp3::CommandCallbackT callback,
                     const dnp3::TaskConfig&) override {
    operated.push_back({"AO32", index, command.value});
    complete(index, std::move(callback));
  }
  void DirectOperate(const dnp3::AnalogOutputInt16&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}
  void DirectOperate(const dnp3::AnalogOutputFloat32&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}
  void DirectOperate(const dnp3::AnalogOutputDouble64&, uint16_t, dnp3::CommandCallbackT,
                     const dnp3::TaskConfig&) override {}
  std::shared_ptr<dnp3::ICommandHandle> Operate(const dnp3::CommandObject& command, uint16_t index,
                                                dnp3::OperateType type, dnp3::CommandCallbackT callback,
                                                const dnp3::TaskConfig& config) override {
    handles.push_back(std::make_shared<Handle>());
    handles.back()->sent = leaves;
    const std::string form = describe(command, type);
    if (form.empty()) {
      std::visit([&](const auto& c) { DirectOperate(c, index, std::move(callback), config); }, command);
    } else {
      operated.push_back({"", index, 0, form});
      complete(index, std::move(callback),
               type == dnp3::OperateType::DIRECT_OPERATE_NO_ACK ? dnp3::CommandPointState::INIT : state);
    }
    return handles.back();
  }

  // Device functions: each call recorded ("timesync 2", "freeze 0", "restart 1": the enum's number)
  // and answered with `device_result` once the agent has waited `device_waits` times (0: at once).
  dnp3::TaskCompletion device_result = dnp3::TaskCompletion::SUCCESS;
  int64_t device_delay_ms = 0;  // a non-LAN sync's delay, a restart's delay
  // Only compared with zero here and never counted down: whoever simulates the waits must count
  // them and then call `device_answer`.
  int device_waits = 0;
  std::vector<std::string> device_calls;
  std::function<void()> device_answer;  // the answer held back until the waits are done

  void SyncTime(dnp3::TimeSyncMode method, dnp3::TimeSyncCallbackT callback, const dnp3::TaskConfig&) override {
    device_calls.push_back("timesync " + std::to_string(static_cast<int>(method)));
    const std::optional<int64_t> delay =
        method == dnp3::TimeSyncMode::NonLAN ? std::optional<int64_t>(device_delay_ms) : std::nullopt;
    // `delay` is fixed when the call is made, while `device_result` is read through `this` when
    // the answer runs, so a test can still change the result of a held-back answer.
    answer([=, this] { callback(dnp3::TimeSyncResult{device_result, method, delay}); });
  }
  void Freeze(dnp3::FreezeType type, dnp3::FreezeCallbackT callback, const dnp3::TaskConfig&) override {
    device_calls.push_back("freeze " + std::to_string(static_cast<int>(type)));
    answer([=, this] { callback(device_result); });
  }
  void Restart(dnp3::RestartType type, dnp3::RestartCallbackT callback, const dnp3::TaskConfig&) override {
    device_calls.push_back("restart " + std::to_string(static_cast<int>(type)));
    answer([=, this] {
      callback(dnp3::RestartResult{device_result, dnp3::TimeDuration::Milliseconds(device_delay_ms)});
    });
  }

 private:
  void answer(std::function<void()> reply) {
    if (device_waits == 0) return reply();
    // There is a single slot: a second held-back call replaces the first answer.
    device_answer = std::move(reply);
  }

  void complete(uint16_t index, dnp3::CommandCallbackT callback) { complete(index, std::move(callback), state); }
  void complete(uint16_t index, dnp3::CommandCallbackT callback, dnp3::CommandPointState point_state) {
    if (silent) {
      pending.push_back(std::move(callback));
      return;
    }
    // The result is a temporary that lives only until the callback returns, so the callback must
    // copy what it wants to keep.
    callback(FakeCommandResult(dnp3::TaskCompletion::SUCCESS, {{0, index, point_state, status}}));
  }
  // Empty for today's forms: a direct latch with the default count and times, a direct int32.
  static std::string describe(const dnp3::CommandObject& command, dnp3::OperateType type) {
    const char* mode = type == dnp3::OperateType::DIRECT_OPERATE          ? "direct"
                       : type == dnp3::OperateType::SELECT_BEFORE_OPERATE ? "select"
                                                                          : "direct_no_ack";
    std::string text;
    if (const auto* crob = std::get_if<dnp3::ControlRelayOutputBlock>(&command)) {
      const bool latch =
          crob->functionCode == dnp3::ControlCode::LATCH_ON || crob->functionCode == dnp3::ControlCode::LATCH_OFF;
      // Only this exact combination counts as the plain form. A direct LATCH_ON with count 1 and
      // 100/100 ms gives "", but with count 2 it becomes "direct LATCH_ON count=2 on=100 off=100".
      if (type == dnp3::OperateType::DIRECT_OPERATE && latch && crob->count == 1 && crob->onTimeMS == 100 &&
          crob->offTimeMS == 100)
        return {};
      return std::string(mode) + " " + dnp3::ControlCodeToString(crob->functionCode) +
             " count=" + std::to_string(crob->count) + " on=" + std::to_string(crob->onTimeMS) +
             " off=" + std::to_string(crob->offTimeMS);
    }
    if (std::holds_alternative<dnp3::AnalogOutputInt32>(command) && type == dnp3::OperateType::DIRECT_OPERATE)
      return {};
    std::visit(
        [&](const auto& c) {
          using T = std::decay_t<decltype(c)>;
          // Relay blocks have returned above; the compile-time test keeps `c.value` from being
          // compiled for that type.
          if constexpr (!std::is_same_v<T, dnp3::ControlRelayOutputBlock>) {
            const char* kind = std::is_same_v<T, dnp3::AnalogOutputInt32>     ? "AO32"
                               : std::is_same_v<T, dnp3::AnalogOutputInt16>   ? "AO16"
                               : std::is_same_v<T, dnp3::AnalogOutputFloat32> ? "AOF"
                                                                              : "AOD";
            std::ostringstream value;
            // Seventeen significant digits tell any two doubles apart: 1.5 prints as "1.5", but
            // 0.1 as "0.10000000000000001", which expected strings must match.
            value.precision(17);
            value << c.value;
            text = std::string(mode) + " " + kind + " " + value.str();
          }
        },
        command);
    return text;
  }
};

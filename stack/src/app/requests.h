// SPDX-License-Identifier: Apache-2.0
#pragma once
// Builders of every request APDU the master sends: reads, commands, confirms, unsolicited
// enable/disable and the restart IIN clear. Each returns the whole APDU ([ctrl][func] + objects).
#include <cstdint>
#include <optional>
#include <span>
#include <variant>
#include <vector>

#include "app/app_header.h"
#include "dnp3stack/commands.h"
#include "dnp3stack/config.h"

namespace dnp3::app {

// READ of the classes in `classes`, in the order 1, 2, 3, 0 (g60v2, v3, v4, v1, qualifier 0x06).
// An empty field gives a READ with no object headers.
std::vector<uint8_t> class_read(uint8_t seq, ClassField classes);
// READ of all objects of one group/variation (qualifier 0x06).
std::vector<uint8_t> all_objects_read(uint8_t seq, GroupVariationID gv);
// `function` (e.g. IMMED_FREEZE) on all objects of one group/variation (qualifier 0x06).
std::vector<uint8_t> all_objects_request(uint8_t seq, FunctionCode function, GroupVariationID gv);
// READ of one group/variation over start..stop (qualifier 0x01, always 16-bit).
std::vector<uint8_t> range_read(uint8_t seq, GroupVariationID gv, uint16_t start, uint16_t stop);

// ENABLE_UNSOLICITED / DISABLE_UNSOLICITED for the event classes in `classes` (class 0 ignored).
std::vector<uint8_t> enable_unsolicited(uint8_t seq, ClassField classes);
std::vector<uint8_t> disable_unsolicited(uint8_t seq, ClassField classes);

// WRITE g80v1 qualifier 0x00 start 7 stop 7 value 0: clears IIN1.7 DEVICE_RESTART.
std::vector<uint8_t> clear_restart(uint8_t seq);

// A request with no objects: COLD_RESTART, WARM_RESTART, DELAY_MEASURE, RECORD_CURRENT_TIME...
std::vector<uint8_t> function_request(uint8_t seq, FunctionCode function);
// WRITE g50v1 qualifier 0x07 count 1: the outstation's clock (non-LAN time sync).
std::vector<uint8_t> write_absolute_time(uint8_t seq, uint64_t epoch_ms);
// WRITE g50v3 qualifier 0x07 count 1: the time the request was sent (LAN time sync).
std::vector<uint8_t> write_last_recorded_time(uint8_t seq, uint64_t epoch_ms);

// [0xC0|seq][00] for a response, [0xD0|seq][00] for an unsolicited response.
std::vector<uint8_t> confirm(uint8_t seq, bool unsolicited);

template <class T>
struct IndexedCommand {
  T command;
  uint16_t index = 0;
};

// One object header of a command request: all of its points are of one type.
using CommandHeader =
    std::variant<std::vector<IndexedCommand<ControlRelayOutputBlock>>, std::vector<IndexedCommand<AnalogOutputInt32>>,
                 std::vector<IndexedCommand<AnalogOutputInt16>>, std::vector<IndexedCommand<AnalogOutputFloat32>>,
                 std::vector<IndexedCommand<AnalogOutputDouble64>>>;

class ObjectWriter;
// One command object as a request carries it (without its index): the value fields, then the status.
void write_command_object(ObjectWriter& w, const ControlRelayOutputBlock& c);
void write_command_object(ObjectWriter& w, const AnalogOutputInt32& c);
void write_command_object(ObjectWriter& w, const AnalogOutputInt16& c);
void write_command_object(ObjectWriter& w, const AnalogOutputFloat32& c);
void write_command_object(ObjectWriter& w, const AnalogOutputDouble64& c);

// The (group, variation) of a command type: g12v1, g41v1..v4.
GroupVariationID command_group_variation(const CommandHeader& header);

// The qualifier a header is sent with: 0x17 in allow_one_byte mode when every index (and the
// count) is <= 255,
// otherwise 0x28.
QualifierCode command_qualifier(const CommandHeader& header, IndexQualifierMode mode);

// A command request (DIRECT_OPERATE, SELECT, OPERATE, DIRECT_OPERATE_NR) with one object header per
// CommandHeader, in order. Nothing if a header has no points or more than 65535.
std::optional<std::vector<uint8_t>> command_request(uint8_t seq, FunctionCode function,
                                                    std::span<const CommandHeader> headers, IndexQualifierMode mode);

// DIRECT_OPERATE of one point.
template <class T>
std::vector<uint8_t> DirectOperate(uint8_t seq, const T& command, uint16_t index,
                                   IndexQualifierMode mode = IndexQualifierMode::always_two_bytes) {
  const CommandHeader header{std::vector<IndexedCommand<T>>{{command, index}}};
  return *command_request(seq, FunctionCode::DIRECT_OPERATE, std::span(&header, 1), mode);
}

}  // namespace dnp3::app

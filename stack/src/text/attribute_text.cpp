// SPDX-License-Identifier: Apache-2.0
#include <iterator>

#include "dnp3stack/object_requests.h"

namespace dnp3 {
namespace {

// Turns attribute type codes and set 0 variations into fixed names, and checks that an object
// header's range or count fits its qualifier. Unknown input is answered in two ways: an unknown
// type code still yields a printable text, an unknown variation yields a null pointer. The
// functions keep no state, and the names are string literals, so callers may hold the pointers and
// must not free them.
struct NamedAttribute {
  uint8_t variation;
  const char* name;
};

// The standard attributes of set 0, by variation.
constexpr NamedAttribute STANDARD_ATTRIBUTES[] = {
    {196, "config_id"},
    {197, "config_version"},
    {198, "config_build_date"},
    {199, "config_last_change_date"},
    {200, "config_digest"},
    {201, "config_digest_algorithm"},
    {202, "master_resource_id"},
    {203, "device_altitude"},
    {204, "device_longitude"},
    {205, "device_latitude"},
    {206, "user_assigned_secondary_operator_name"},
    {207, "user_assigned_primary_operator_name"},
    {208, "user_assigned_system_name"},
    {209, "secure_authentication_version"},
    {210, "security_statistics_per_association"},
    {211, "user_specific_attributes"},
    {212, "master_defined_data_set_prototypes"},
    {213, "outstation_defined_data_set_prototypes"},
    {214, "master_defined_data_sets"},
    {215, "outstation_defined_data_sets"},
    {216, "max_binary_outputs_per_request"},
    {217, "local_timing_accuracy"},
    {218, "duration_of_time_accuracy"},
    {219, "supports_analog_output_events"},
    {220, "max_analog_output_index"},
    {221, "number_of_analog_outputs"},
    {222, "supports_binary_output_events"},
    {223, "max_binary_output_index"},
    {224, "number_of_binary_outputs"},
    {225, "supports_frozen_counter_events"},
    {226, "supports_frozen_counters"},
    {227, "supports_counter_events"},
    {228, "max_counter_index"},
    {229, "number_of_counters"},
    {230, "supports_frozen_analog_inputs"},
    {231, "supports_analog_input_events"},
    {232, "max_analog_input_index"},
    {233, "number_of_analog_inputs"},
    {234, "supports_double_bit_binary_input_events"},
    {235, "max_double_bit_binary_input_index"},
    {236, "number_of_double_bit_binary_inputs"},
    {237, "supports_binary_input_events"},
    {238, "max_binary_input_index"},
    {239, "number_of_binary_inputs"},
    {240, "max_transmit_fragment_size"},
    {241, "max_receive_fragment_size"},
    {242, "device_manufacturer_software_version"},
    {243, "device_manufacturer_hardware_version"},
    {244, "user_assigned_owner_name"},
    {245, "user_assigned_location"},
    {246, "user_assigned_id_code"},
    {247, "user_assigned_device_name"},
    {248, "device_serial_number"},
    {249, "device_subset_and_conformance"},
    {250, "product_name_and_model"},
    {252, "device_manufacturer_name"},
    {255, "attribute_variations"},
};

}  // namespace

const char* AttributeTypeToString(uint8_t code) {
  switch (static_cast<AttributeType>(code)) {
    case AttributeType::VSTR: return "VSTR";
    case AttributeType::UINT: return "UINT";
    case AttributeType::INT: return "INT";
    case AttributeType::FLT: return "FLT";
    case AttributeType::OSTR: return "OSTR";
    case AttributeType::BSTR: return "BSTR";
    case AttributeType::TIME: return "TIME";
    case AttributeType::UNCD: return "UNCD";
    case AttributeType::LIST: return "LIST";
    case AttributeType::EXTENDED_LIST: return "EXLIST";
  }
  // Reached by a byte that matches no enumerator, since the cast in the switch accepts whatever
  // value comes in. With no default label there, a compiler can warn when a new enumerator lacks a
  // name.
  return "UNKNOWN";
}

// Scans the table from the top and returns null for variations it does not hold, such as 195, 251
// or 253. Check the result before building a std::string from it.
const char* StandardAttributeName(uint8_t variation) {
  for (const auto& a : STANDARD_ATTRIBUTES) {
    if (a.variation == variation) return a.name;
  }
  return nullptr;
}

// Which fields matter depends on the qualifier: 0x06 looks at none, 0x00 and 0x01 at start and
// stop, 0x07 and 0x08 at count. Start 5 with stop 300 fails under 0x00, whose limit is 255, but
// passes under 0x01. Equal start and stop are valid, a count of 0 is not.
bool ObjectHeaderSpec::valid() const {
  switch (qualifier) {
    case 0x06: return true;
    case 0x00: return start <= stop && stop <= 0xFF;
    case 0x01: return start <= stop;
    case 0x07: return count >= 1 && count <= 0xFF;
    case 0x08: return count >= 1;
    // Prefixed qualifiers such as 0x17 and 0x28 end up here too, although QualifierCodeFromType
    // knows them.
    default: return false;
  }
}

}  // namespace dnp3

// SPDX-License-Identifier: Apache-2.0
#include "monitor/outstations_text.h"

#include "server/json.h"

// Appends the registry as one JSON object whose "outstations" array holds an object per entry, in
// registry order; an empty registry gives an empty array. Entries without a name omit that member
// rather than writing null.
void write_outstations(std::string& out, const RegistryView& outstations) {
  out += R"({"outstations": [)";
  bool first = true;
  for (const auto& entry : outstations) {
    if (!first) out += ", ";
    first = false;
    const MasterAddress& a = entry->address;
    json::ObjectWriter writer(out);
    writer.member("oid", entry->oid)
        .member("endpoint", a.endpoint())
        .member("ipaddr", a.ipaddr)
        .member("ipport", int64_t{a.ipport})
        .member("outstation_addr", int64_t{a.outstation_addr})
        .member("master_addr", int64_t{a.master_addr});
    if (entry->name) writer.member("name", *entry->name);
    writer.close();
  }
  out += "]}";
}

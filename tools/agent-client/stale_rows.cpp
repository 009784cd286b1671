// SPDX-License-Identifier: Apache-2.0
#include "stale_rows.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace client {

// Parses a health reply, erases the rows of params.Outstations whose "stale" is not true, and
// writes the rest back as JSON. A reply without that structure is returned unchanged with `any`
// false, so an error reply still reaches the reader.
StaleRows keep_stale_rows(const std::string& reply) {
  rapidjson::Document doc;
  doc.Parse(reply.data(), reply.size());
  if (doc.HasParseError() || !doc.IsObject()) return {reply, false};
  auto params = doc.FindMember("params");
  if (params == doc.MemberEnd() || !params->value.IsObject()) return {reply, false};
  auto rows = params->value.FindMember("Outstations");
  if (rows == params->value.MemberEnd() || !rows->value.IsObject()) return {reply, false};

  StaleRows out;
  for (auto row = rows->value.MemberBegin(); row != rows->value.MemberEnd();) {
    const auto stale = row->value.IsObject() ? row->value.FindMember("stale") : row->value.MemberEnd();
    const bool is_stale =
        row->value.IsObject() && stale != row->value.MemberEnd() && stale->value.IsBool() && stale->value.GetBool();
    out.any = out.any || is_stale;
    // EraseMember moves the later rows up and returns the iterator to the next one, so the loop
    // advances only past rows it keeps, and their order stays.
    row = is_stale ? row + 1 : rows->value.EraseMember(row);
  }
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
  doc.Accept(writer);
  out.reply = buffer.GetString();
  return out;
}

}  // namespace client

// SPDX-License-Identifier: Apache-2.0
#pragma once
// The whole APDUs of one capture, in order, from frames.jsonl (header-only: needs RapidJSON).
#include <rapidjson/document.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "hex.h"

namespace test_support {

struct CapturedApdu {
  int exchange = 0;
  int packet = 0;
  bool request = false;  // master to outstation
  std::vector<uint8_t> apdu;
};

// Empty when the captures are not there.
inline std::vector<CapturedApdu> captured_apdus(const std::filesystem::path& frames_jsonl, const std::string& capture) {
  std::vector<CapturedApdu> out;
  std::ifstream in(frames_jsonl);
  std::string line;
  while (std::getline(in, line)) {
    rapidjson::Document doc;
    doc.Parse(line.c_str());
    if (doc.HasParseError() || !doc.IsObject() || capture != doc["capture"].GetString()) continue;
    if (!doc.HasMember("apdu_hex") || !doc["apdu_hex"].IsString()) continue;
    out.push_back({doc["exchange"].GetInt(), doc["packet"].GetInt(),
                   std::string(doc["direction"].GetString()) == "master_to_outstation",
                   hex(doc["apdu_hex"].GetString())});
  }
  return out;
}

}  // namespace test_support

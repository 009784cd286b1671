// SPDX-License-Identifier: Apache-2.0
#include "file_transfer.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

namespace client {

namespace {

constexpr std::chrono::milliseconds PROGRESS_EVERY{250};

}  // namespace

std::optional<Progress> transfer_progress(const std::string& health_reply) {
  rapidjson::Document d;
  d.Parse(health_reply.c_str());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("params") || !d["params"].IsObject()) return std::nullopt;
  const auto& params = d["params"];
  if (!params.HasMember("Outstations") || !params["Outstations"].IsObject()) return std::nullopt;
  for (const auto& entry : params["Outstations"].GetObject()) {
    if (!entry.value.IsObject() || !entry.value.HasMember("file_transfer")) continue;
    const auto& t = entry.value["file_transfer"];
    if (!t.IsObject() || !t.HasMember("bytes") || !t["bytes"].IsUint64() || !t.HasMember("size") ||
        !t["size"].IsUint64())
      continue;
    return Progress{t["bytes"].GetUint64(), t["size"].GetUint64()};
  }
  return std::nullopt;
}

std::string progress_bar(const Progress& p, size_t width) {
  std::string bar = "[";
  const size_t filled = p.size > 0 ? static_cast<size_t>(std::min<uint64_t>(p.bytes, p.size) * width / p.size) : 0;
  bar.append(filled, '#').append(width - filled, '.').append("]");
  if (p.size > 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, " %3u%%", static_cast<unsigned>(std::min<uint64_t>(p.bytes, p.size) * 100 / p.size));
    bar += pct;
  }
  bar += "  " + std::to_string(p.bytes) + (p.size > 0 ? "/" + std::to_string(p.size) : std::string(" octets"));
  return bar;
}

std::optional<std::string> save_base64(const std::string& base64, const std::string& path) {
  std::string data(base64.size() / 4 * 3 + 3, '\0');
  const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(data.data()),
                                reinterpret_cast<const unsigned char*>(base64.data()), static_cast<int>(base64.size()));
  if (n < 0 || base64.size() % 4 != 0) return "the reply's base64 cannot be decoded";
  // EVP_DecodeBlock counts the padding's octets too.
  size_t size = static_cast<size_t>(n);
  if (!base64.empty() && base64.back() == '=') --size;
  if (base64.size() > 1 && base64[base64.size() - 2] == '=') --size;
  const std::string temp = path + ".part";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return temp + ": " + std::strerror(errno);
  bool ok = ::write(fd, data.data(), size) == static_cast<ssize_t>(size);
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(temp.c_str(), path.c_str()) != 0) {
    const std::string why = path + ": " + std::strerror(errno);
    ::unlink(temp.c_str());
    return why;
  }
  return std::nullopt;
}

std::optional<std::string> run_file_transfer(ControlLink& link, const AgentAddress& agent, const Requests& requests,
                                             bool progress, std::chrono::milliseconds timeout) {
  std::atomic<bool> done{false};
  std::thread drawer;
  if (progress) {
    drawer = std::thread([&] {
      ControlLink health;
      if (!health.connect(agent.host, agent.port)) return;
      const std::string ask = R"({"op": "health", "oid": )" + std::to_string(requests.oid) + "}";
      bool drawn = false;
      while (!done) {
        if (const auto reply = health.exchange(ask, PROGRESS_EVERY * 4)) {
          if (const auto p = transfer_progress(*reply); p && !done) {
            std::fprintf(stderr, "\r%s", progress_bar(*p).c_str());
            drawn = true;
          }
        }
        std::this_thread::sleep_for(PROGRESS_EVERY);
      }
      if (drawn) std::fprintf(stderr, "\n");
    });
  }
  auto reply = link.exchange(requests.json.back(), timeout);
  done = true;
  if (drawer.joinable()) drawer.join();
  if (!reply || requests.file.save_to.empty()) return reply;
  rapidjson::Document d;
  d.Parse(reply->c_str());
  if (d.HasParseError() || !d.IsObject() || !d.HasMember("params") || !d["params"].IsObject() ||
      !d["params"].HasMember("base64") || !d["params"]["base64"].IsString())
    return reply;  // an error reply: shown as it is
  rapidjson::StringBuffer buffer;
  rapidjson::Writer<rapidjson::StringBuffer> w(buffer);
  w.StartObject();
  if (const auto error = save_base64(d["params"]["base64"].GetString(), requests.file.save_to)) {
    w.Key("status");
    w.String("ERROR");
    w.Key("message");
    w.String("File Read Failed");
    w.Key("detail");
    w.String(("saving it: " + *error).c_str());
  } else {
    w.Key("params");
    w.StartObject();
    w.Key("path");
    w.String(d["params"].HasMember("path") && d["params"]["path"].IsString() ? d["params"]["path"].GetString() : "");
    w.Key("saved");
    w.String(requests.file.save_to.c_str());
    w.Key("size");
    w.Uint64(d["params"].HasMember("size") && d["params"]["size"].IsUint64() ? d["params"]["size"].GetUint64() : 0);
    w.EndObject();
  }
  w.EndObject();
  return std::string(buffer.GetString());
}

}  // namespace client

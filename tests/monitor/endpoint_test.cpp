// SPDX-License-Identifier: Apache-2.0
// The routes of the monitoring endpoint: /health against the control reply, /outstations, the
// status page, refusals, and answers while the control thread is busy or changing the registry.
#include <atomic>
#include <thread>
#include <vector>

#include "monitor_fixture.h"
#include "server/json.h"

using namespace std::chrono_literals;

namespace {

class Endpoint : public MonitorFixture {};

TEST_F(Endpoint, HealthIsTheControlReplyByteForByte) {
  hear_from_outstation_1();
  add(4, {"10.0.0.4", 20001, 4, 1});  // never heard from: nulls and stale
  const std::string control = ask(R"({"op": "health"})");
  ASSERT_NE(control.find(R"("iin": 32770)"), std::string::npos) << control;
  EXPECT_EQ(get("/health"), control);
  // The same with nothing registered.
  agent_.outstations().clear();
  EXPECT_EQ(get("/health"), ask(R"({"op": "health"})"));
}

TEST_F(Endpoint, OutstationsInOidOrderWithTheirAddresses) {
  add(9, {"host \"b\"", 20009, 65535, 0});
  add(5, {"10.0.0.5", 20005, 5, 2});
  EXPECT_EQ(
      get("/outstations"),
      R"({"outstations": [)"
      R"({"oid": 1, "endpoint": "127.0.0.1:20000", "ipaddr": "127.0.0.1", "ipport": 20000, "outstation_addr": 10, "master_addr": 1}, )"
      R"({"oid": 5, "endpoint": "10.0.0.5:20005", "ipaddr": "10.0.0.5", "ipport": 20005, "outstation_addr": 5, "master_addr": 2}, )"
      R"({"oid": 9, "endpoint": "host \"b\":20009", "ipaddr": "host \"b\"", "ipport": 20009, "outstation_addr": 65535, "master_addr": 0}]})");
  ask(R"({"op": "delete", "oid": 5})");
  const std::string after = get("/outstations");
  EXPECT_EQ(after.find(R"("oid": 5)"), std::string::npos) << after;
  EXPECT_NE(after.find(R"("oid": 9)"), std::string::npos) << after;
}

TEST_F(Endpoint, StatusPageIsSelfContained) {
  auto c = client();
  auto res = c.Get("/");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(res->get_header_value("Content-Security-Policy").find("default-src 'none'"), std::string::npos);
  // Nothing is fetched from elsewhere: no absolute URL anywhere in the page.
  EXPECT_EQ(res->body.find("http://"), std::string::npos);
  EXPECT_EQ(res->body.find("https://"), std::string::npos);
  EXPECT_EQ(res->body.find("//cdn"), std::string::npos);
}

TEST_F(Endpoint, UnknownPathsAndOtherMethodsAreRefused) {
  auto c = client();
  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  const Case cases[] = {
      {"GET", "/nothing", 404},   {"GET", "/metrics/x", 404},   {"GET", "/health.json", 404},
      {"HEAD", "/nothing", 404},  {"POST", "/metrics", 405},    {"PUT", "/", 405},
      {"DELETE", "/health", 405}, {"PATCH", "/nothing", 405},   {"OPTIONS", "/outstations", 405},
      {"HEAD", "/health", 200},   {"GET", "/metrics?x=1", 200},
  };
  for (const Case& k : cases) {
    httplib::Result res = [&] {
      const std::string m = k.method;
      if (m == "GET") return c.Get(k.path);
      if (m == "HEAD") return c.Head(k.path);
      if (m == "POST") return c.Post(k.path, "x", "text/plain");
      if (m == "PUT") return c.Put(k.path, "x", "text/plain");
      if (m == "DELETE") return c.Delete(k.path);
      if (m == "PATCH") return c.Patch(k.path, "x", "text/plain");
      return c.Options(k.path);
    }();
    ASSERT_TRUE(res) << k.method << " " << k.path;
    EXPECT_EQ(res->status, k.status) << k.method << " " << k.path;
    if (k.status == 405) {
      EXPECT_EQ(res->get_header_value("Allow"), "GET, HEAD") << k.method << " " << k.path;
    }
    if (std::string(k.method) == "HEAD") {
      EXPECT_EQ(res->body, "") << k.path;
    }
  }
}

TEST_F(Endpoint, APortInUseIsNotShared) {
  MonitorSources sources{agent_.outstations().feed(), agent_.control_metrics()};
  EXPECT_THROW(MonitorServer(HttpAddress{"127.0.0.1", monitor_->port()}, sources), std::runtime_error);
  EXPECT_THROW(MonitorServer(HttpAddress{"192.0.2.1", 0}, sources), std::runtime_error);  // not ours
}

// A body of thousands of outstations compressed costs more than it saves on loopback.
TEST_F(Endpoint, BodiesGoOutUncompressed) {
  auto c = client();
  for (const char* path : {"/metrics", "/health", "/outstations"}) {
    auto res = c.Get(path, {{"Accept-Encoding", "gzip, deflate, br"}});
    ASSERT_TRUE(res) << path;
    EXPECT_FALSE(res->has_header("Content-Encoding")) << path;
    EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << path;
  }
}

// The fake wait runs on the control thread in the middle of "stop": the endpoint answers from there.
TEST_F(Endpoint, AnswersWhileTheControlThreadWaits) {
  std::string during;
  during_wait_ = [&] { during = get("/health"); };
  const std::string before = ask(R"({"op": "health"})");
  ask(R"({"op": "stop"})");
  ASSERT_EQ(waits_.size(), 1u);
  EXPECT_EQ(during, before);
}

// Readers on the endpoint's threads while the control thread adds and deletes: every answer is a
// whole listing, and nothing is read after it is freed (run under the sanitizers).
TEST_F(Endpoint, ReadersSeeWholeListingsWhileTheRegistryChanges) {
  std::vector<std::shared_ptr<FakeStack>> stacks;  // outlive every reader of their statistics
  std::atomic<bool> done{false};
  std::atomic<int> answers{0}, broken{0};
  std::vector<std::thread> readers;
  for (const char* path : {"/outstations", "/metrics", "/health"}) {
    readers.emplace_back([&, path] {
      auto c = client();
      while (!done) {
        auto res = c.Get(path);
        if (!res || res->status != 200) {
          ++broken;
          continue;
        }
        ++answers;
        if (path[1] != 'm' && !std::holds_alternative<json::Value>(json::parse(res->body))) ++broken;
      }
    });
  }
  const auto end = std::chrono::steady_clock::now() + 2s;
  for (int64_t oid = 2; (oid < 400 || answers < 30) && std::chrono::steady_clock::now() < end; ++oid) {
    stacks.push_back(add(oid, {"10.0.0.1", static_cast<uint16_t>(oid), 1, 1}));
    if (oid % 3 == 0) agent_.outstations().remove(oid - 1);
  }
  done = true;
  for (auto& r : readers) r.join();
  EXPECT_EQ(broken, 0);
  EXPECT_GT(answers, 0);
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// The -http value and the registry feed on their own.
#include <gtest/gtest.h>

#include "monitor/http_address.h"
#include "monitor/registry_feed.h"

namespace {

// Checks the address parser against a table of accepted and refused texts, and the feed through a
// series of changes. The feed test holds one listing throughout and compares it with fresh ones,
// showing that changes never reach a listing already handed out.
TEST(HttpAddressTest, AddressColonPort) {
  struct Case {
    const char* text;
    std::optional<HttpAddress> parsed;
  };
  // Port 0 and 65535 are the accepted ends. An IPv6 host needs brackets, which are stripped; signs
  // and a six-digit port are refused even where the number would fit.
  const Case cases[] = {
      {"127.0.0.1:10080", HttpAddress{"127.0.0.1", 10080}},
      {"localhost:0", HttpAddress{"localhost", 0}},
      {"0.0.0.0:65535", HttpAddress{"0.0.0.0", 65535}},
      {"[::1]:8080", HttpAddress{"::1", 8080}},
      {"::1:8080", std::nullopt},
      {"127.0.0.1", std::nullopt},
      {"127.0.0.1:", std::nullopt},
      {":8080", std::nullopt},
      {"[]:8080", std::nullopt},
      {"127.0.0.1:65536", std::nullopt},
      {"127.0.0.1:-1", std::nullopt},
      {"127.0.0.1:80x", std::nullopt},
      {"127.0.0.1:+80", std::nullopt},
      {"127.0.0.1:000080", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_http_address(c.text), c.parsed) << c.text;
}

std::shared_ptr<const OutstationView> view_of(int64_t oid, uint16_t port = 1) {
  // The health source has no stack behind it; these tests read only oid and address.
  return std::make_shared<const OutstationView>(OutstationView{oid, {"h", port, 1, 1}, HealthSource(nullptr, {})});
}

std::vector<int64_t> oids(const RegistryView& view) {
  std::vector<int64_t> out;
  for (const auto& e : view) out.push_back(e->oid);
  return out;
}

TEST(RegistryFeedTest, ListingsStayInOidOrderAndReadersKeepTheirs) {
  RegistryFeed feed;
  for (int64_t oid : {5, 2, 9, 7}) feed.put(view_of(oid));
  const auto held = feed.current();
  feed.erase(7);
  feed.erase(4);  // not there: nothing changes
  feed.put(view_of(2, 99));
  EXPECT_EQ(oids(*held), (std::vector<int64_t>{2, 5, 7, 9}));
  EXPECT_EQ(oids(*feed.current()), (std::vector<int64_t>{2, 5, 9}));
  EXPECT_EQ(feed.current()->front()->address.ipport, 99);  // replaced, not repeated
  feed.clear();
  EXPECT_TRUE(feed.current()->empty());
  // Still four entries, although the feed itself is now empty.
  EXPECT_EQ(held->size(), 4u);
}

}  // namespace

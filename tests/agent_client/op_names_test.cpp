// SPDX-License-Identifier: Apache-2.0
// The client's subcommands send operations the agent's table names (read without the agent's
// handlers: this program does not link them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "agent/op_table.h"
#include "requests.h"

namespace {

TEST(ClientOperations, EverySubcommandSendsAnOperationOfTheTable) {
  const std::vector<std::vector<std::string>> subcommands = {
      {"status"},        {"health"},          {"stop"},           {"delete", "2"},
      {"add", "h", "20000", "10", "1"},       {"scan", "1", "slow"}, {"read", "1", "ai", "0"},
      {"write", "1", "bo", "3=on"},           {"timesync", "1"},  {"freeze", "1"},
      {"restart", "1", "cold"},               {"configure", "1", "name=x"}, {"describe", "1"},
      {"events", "1"}};
  for (const auto& words : subcommands) {
    const client::Requests built = client::build_requests(words);
    ASSERT_EQ(built.error, "") << words[0];
    ASSERT_FALSE(built.json.empty()) << words[0];
    const std::string& sent = built.json.front();
    const size_t start = sent.find(R"("op":")") + 6;
    const std::string op = sent.substr(start, sent.find('"', start) - start);
    EXPECT_NE(std::find(OP_NAMES.begin(), OP_NAMES.end(), op), OP_NAMES.end()) << sent;
    EXPECT_EQ(op, words[0]) << "the subcommand is named after its operation";
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
#include "agent/state_file.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "temp_file.h"

namespace {

using test_support::slurp;

namespace fs = std::filesystem;

// Checks the registry's state file at two levels: its text, through parse_state and format_state,
// and the file on disk, through StateFile, which loads and locks on construction and rewrites on
// write. Faults arrive in three ways: parse_state returns a text in place of the state, write
// returns an optional text, and the StateFile constructor throws StateFileError. This helper turns
// the first into a string that can be compared, with "(accepted)" standing for a parsed state.
std::string fault_of(const std::string& text) {
  auto parsed = parse_state(text);
  return std::holds_alternative<std::string>(parsed) ? std::get<std::string>(parsed) : "(accepted)";
}

// The oid is taken as JSON text, not as a number, so that a case can pass a quoted "1" and reach
// the type check. A caller that gives rest replaces all members after ipaddr, which is how a case
// drops one, puts it out of range or adds an unknown one.
std::string entry(const std::string& oid,
                  const std::string& rest = R"("ipport": 20000, "outstation_addr": 10, "master_addr": 1)") {
  return R"({"oid": )" + oid + R"(, "ipaddr": "127.0.0.1", )" + rest + "}";
}

// An outstation added without "config".
OutstationDescription plain(MasterAddress address) { return {std::move(address), {}, std::nullopt}; }

// Gives each test a folder of its own, so locks and leftover files of one test cannot disturb
// another. dir_ has to stay declared before folder_, since members are initialised in that order
// and folder_ is read from dir_.
class StateFileOnDisk : public ::testing::Test {
 protected:
  const test_support::TempDir dir_{"state-file-test"};
  const fs::path folder_ = dir_.path();
};

}  // namespace

TEST(StateText, RefusesWhatAddWouldRefuseAndWhatBreaksTheOids) {
  // Each text should break one rule, so that the expected fault is the one reported. The duplicate
  // and descending oids therefore sit under next_oid 5, well above them, and fail on order alone,
  // while oid 3 under next_oid 3 fails on the limit. Entries are counted from 1 in the message.
  // 9007199254740992 is 2^53, one past the largest accepted next_oid.
  const std::pair<std::string, std::string> cases[] = {
      {"", "not JSON"},
      {"[]", "must be a JSON object"},
      {R"({"outstations": []})", "\"next_oid\" must be an integer from 1 to 9007199254740991"},
      {R"({"next_oid": 0, "outstations": []})", "\"next_oid\" must be an integer from 1"},
      {R"({"next_oid": 9007199254740992, "outstations": []})", "\"next_oid\" must be an integer from 1"},
      {R"({"next_oid": 2})", "\"outstations\" must be an array"},
      {R"({"next_oid": 2, "outstations": [], "extra": 1})", "unknown member \"extra\""},
      {R"({"next_oid": 3, "outstations": [)" +
           entry("1", R"("ipport": 20000, "outstation_addr": 10, "master_addr": 1, "x": 0)") + "]}",
       "outstations entry 1: unknown member \"x\""},
      {R"({"next_oid": 3, "outstations": [)" + entry("1") + ", " +
           entry("2", R"("ipport": 70000, "outstation_addr": 10, "master_addr": 1)") + "]}",
       "outstations entry 2: ipport must be an integer from 0 to 65535"},
      {R"({"next_oid": 3, "outstations": [)" + entry("1", R"("ipport": 20000, "master_addr": 1)") + "]}",
       "outstations entry 1: outstation_addr must be an integer from 0 to 65535"},
      {R"({"next_oid": 3, "outstations": [{"oid": 1, "ipaddr": 7, "ipport": 1, "outstation_addr": 1, "master_addr": 1}]})",
       "outstations entry 1: ipaddr must be a text"},
      {R"({"next_oid": 3, "outstations": [)" + entry("\"1\"") + "]}",
       "outstations entry 1: oid must be a positive integer"},
      {R"({"next_oid": 5, "outstations": [)" + entry("2") + ", " + entry("2") + "]}",
       "outstations entry 2: oid 2 after 2 (oids must be unique and ascending)"},
      {R"({"next_oid": 5, "outstations": [)" + entry("3") + ", " + entry("1") + "]}",
       "outstations entry 2: oid 1 after 3 (oids must be unique and ascending)"},
      {R"({"next_oid": 3, "outstations": [)" + entry("3") + "]}", "outstations entry 1: oid 3 is not below next_oid 3"},
      {R"({"next_oid": 3, "outstations": [)" +
           entry("1", R"("ipport": 20000, "outstation_addr": 10, "master_addr": 1, "config": {"x": 1})") + "]}",
       "outstations entry 1: config has an unknown member \"x\""},
  };
  for (const auto& [text, fault] : cases) {
    // Only the start is compared, which lets a case leave out the tail of a message, as the
    // "next_oid" ones do after "from 1".
    EXPECT_TRUE(fault_of(text).starts_with(fault)) << text << "\n -> " << fault_of(text);
  }
}

TEST(StateText, WrittenOneOutstationPerLineAndReadBackTheSame) {
  // "config" is kept as sent, and only when sent.
  OutstationDescription configured = plain({"host \"q\"", 0, 65535, 3, {}});
  // Set by hand to the same values as sent_config below, so that the state read back from the text
  // can equal this one. The written "config" shows just the two members sent, not the other
  // settings.
  configured.config.class1_period_s = 5;
  configured.config.name = "feeder 3";
  configured.sent_config = json::Object{{"class1_period_s", 5}, {"name", "feeder 3"}};
  // A TLS channel keeps every member; a default renewal period is written out too.
  ChannelChoice tls;
  tls.kind = ChannelKind::TLS;
  tls.shared = tls.sent = true;
  tls.tls = {"/etc/dnp3/ca.pem", "/etc/dnp3/m.pem", "/etc/dnp3/m.key", "", "/etc/dnp3/ca.crl"};
  // Oids 1, 5 and 6 leave gaps, as deletes would, and next_oid 7 lies above the highest; a state
  // that broke either rule would be written but not read back. The first outstation keeps the
  // default channel, and its line has no "channel" member.
  const RegistryState state{
      7, {{1, plain({"127.0.0.1", 20000, 10, 1, {}})}, {5, configured}, {6, plain({"rtu.test", 4443, 10, 1, tls})}}};
  const std::string text = format_state(state);
  EXPECT_EQ(text,
            "{\"next_oid\": 7, \"outstations\": [\n"
            R"(  {"oid": 1, "ipaddr": "127.0.0.1", "ipport": 20000, "outstation_addr": 10, "master_addr": 1},)"
            "\n"
            R"(  {"oid": 5, "ipaddr": "host \"q\"", "ipport": 0, "outstation_addr": 65535, "master_addr": 3, )"
            R"("config": {"class1_period_s": 5, "name": "feeder 3"}},)"
            "\n"
            R"(  {"oid": 6, "ipaddr": "rtu.test", "ipport": 4443, "outstation_addr": 10, "master_addr": 1, )"
            R"("channel": {"type": "tls", "ca_file": "/etc/dnp3/ca.pem", "cert_file": "/etc/dnp3/m.pem", )"
            R"("key_file": "/etc/dnp3/m.key", "server_name": null, "crl_file": "/etc/dnp3/ca.crl", )"
            R"("renegotiate_s": 3600, "shared": true}})"
            "\n"
            "]}\n");
  EXPECT_EQ(std::get<RegistryState>(parse_state(text)), state);
  // parse_state refuses a next_oid of 0, so this also holds a default RegistryState to a next_oid
  // that a file may carry.
  EXPECT_EQ(std::get<RegistryState>(parse_state(format_state(RegistryState{}))), RegistryState{});
}

TEST_F(StateFileOnDisk, WritesWithMode0600AndHoldsTheLock) {
  const std::string path = folder_ / "registry.json";
  // Must outlive the second StateFile below: the lock is held by this object, and the test needs
  // it still held when the same path is opened again.
  StateFile file(path);
  EXPECT_EQ(file.loaded(), RegistryState{});  // missing: empty
  EXPECT_FALSE(fs::exists(path));
  const RegistryState state{2, {{1, plain({"10.0.0.1", 20000, 10, 1, {}})}}};
  EXPECT_EQ(file.write(state), std::nullopt);
  EXPECT_EQ(slurp(path), format_state(state));
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // The mask drops the file type bits that st_mode also carries, leaving the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_FALSE(fs::exists(path + ".tmp"));

  try {
    // The lock is refused even within one process, and the constructor reports it by throwing;
    // reaching the next line means that two holders could rewrite the same file.
    StateFile second(path);
    ADD_FAILURE() << "a second holder was let in";
  } catch (const StateFileError& e) {
    EXPECT_NE(std::string(e.what()).find("another agent holds its lock"), std::string::npos) << e.what();
  }
}

TEST_F(StateFileOnDisk, AFailedRewriteLeavesTheFileAsItWas) {
  const std::string path = folder_ / "registry.json";
  StateFile file(path);
  const RegistryState before{2, {{1, plain({"10.0.0.1", 20000, 10, 1, {}})}}};
  ASSERT_EQ(file.write(before), std::nullopt);
  // A folder already bearing the temporary file's name blocks its creation whatever rights the
  // test runs with; taking away write permission would not stop root.
  fs::create_directory(path + ".tmp");  // the temporary file cannot be created
  const auto fault = file.write(RegistryState{3, {}});
  // Has to end the test when there is no fault, because the next line dereferences the optional.
  ASSERT_TRUE(fault);
  EXPECT_TRUE(fault->starts_with("cannot rewrite state file " + path + ": cannot create ")) << *fault;
  EXPECT_EQ(slurp(path), format_state(before));
}

TEST_F(StateFileOnDisk, AnUnreadableOrBadFileIsRefusedUntouched) {
  const fs::path bad = folder_ / "bad.json";
  { std::ofstream(bad) << R"({"next_oid": 1, "outstations": [)" << entry("1") << "]}"; }
  const std::string before = slurp(bad);
  // A folder inside the test's own, so that the lock beside it goes with the test's folder.
  const fs::path a_folder = folder_ / "a-folder";
  fs::create_directory(a_folder);
  const std::pair<fs::path, std::string> cases[] = {
      {bad, "state file " + bad.string() + ": outstations entry 1: oid 1 is not below next_oid 1"},
      {a_folder, "state file " + a_folder.string() + ": cannot read it: Is a directory"},
      {folder_ / "gone" / "state.json", "state file " + (folder_ / "gone" / "state.json").string() +
                                            ": cannot write its folder: No such file or directory"},
  };
  for (const auto& [path, why] : cases) {
    try {
      // Loading happens in the constructor, so a bad file never yields a StateFile that could
      // later write over it. The three cases fail at different steps: the content, the reading,
      // and the folder the file would be in.
      StateFile file(path);
      ADD_FAILURE() << path << " accepted";
    } catch (const StateFileError& e) {
      EXPECT_EQ(e.what(), why);
    }
  }
  EXPECT_EQ(slurp(bad), before);
}

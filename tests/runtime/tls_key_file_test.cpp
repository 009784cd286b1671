// SPDX-License-Identifier: Apache-2.0
// Which private key files a TLS channel accepts: closed to group and others by their mode, or by an
// access ACL whose only reader besides the owner is this process's user (a systemd credential).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <array>
#include <fstream>
#include <vector>

#include "channel/tls_context.h"
#include "temp_file.h"

namespace {

// Values as the kernel stores them. Each case lists its entries in rising tag order because the
// kernel refuses an ACL that is out of order, and a refusal here would end in a skip, not a
// failure.
enum Tag : uint16_t { USER_OBJ = 0x01, USER = 0x02, GROUP_OBJ = 0x04, GROUP = 0x08, MASK = 0x10, OTHER = 0x20 };
struct Entry {
  uint16_t tag;
  uint16_t perm;
  uint32_t id;
};

// Writes the access ACL in the kernel's form; false where the file system keeps none.
bool set_acl(const std::string& path, const std::vector<Entry>& entries) {
  // The attribute starts with a 32-bit little-endian version number, 2, followed by eight bytes
  // per entry.
  std::vector<uint8_t> value{2, 0, 0, 0};
  for (const Entry& e : entries) {
    // Split by hand into little-endian bytes, whatever the host's order: USER, 4, id 1000 becomes
    // 02 00 04 00 E8 03 00 00.
    const std::array<uint8_t, 8> bytes{static_cast<uint8_t>(e.tag),      static_cast<uint8_t>(e.tag >> 8),
                                       static_cast<uint8_t>(e.perm),     static_cast<uint8_t>(e.perm >> 8),
                                       static_cast<uint8_t>(e.id),       static_cast<uint8_t>(e.id >> 8),
                                       static_cast<uint8_t>(e.id >> 16), static_cast<uint8_t>(e.id >> 24)};
    value.insert(value.end(), bytes.begin(), bytes.end());
  }
  return ::setxattr(path.c_str(), "system.posix_acl_access", value.data(), value.size(), 0) == 0;
}

TEST(TlsKeyFile, ModeOrAclDecidesWhetherOthersMayReadTheKey) {
  const test_support::TempDir dir("tls_key_file");
  const uint32_t me = ::geteuid();
  const uint32_t someone_else = me + 1000;
  struct Case {
    const char* name;
    mode_t mode;
    std::vector<Entry> acl;  // empty: none
    bool accepted;
  };
  // An entry's effective right is its perm ANDed with MASK, so a group's 4 under mask 0 gives 0
  // and the key is accepted. With an ACL set, the mode's group bits show the mask: the credential
  // case reads as 0440 although its group has no access.
  const Case cases[] = {
      {"owner only", 0600, {}, true},
      {"group may read", 0640, {}, false},
      {"others may read", 0604, {}, false},
      {"credential: this user by ACL",
       0400,
       {{USER_OBJ, 4, 0}, {USER, 4, me}, {GROUP_OBJ, 0, 0}, {MASK, 4, 0}, {OTHER, 0, 0}},
       true},
      {"another user by ACL",
       0400,
       {{USER_OBJ, 4, 0}, {USER, 4, someone_else}, {GROUP_OBJ, 0, 0}, {MASK, 4, 0}, {OTHER, 0, 0}},
       false},
      {"the group by ACL", 0400, {{USER_OBJ, 4, 0}, {GROUP_OBJ, 4, 0}, {MASK, 4, 0}, {OTHER, 0, 0}}, false},
      {"a named group by ACL",
       0400,
       {{USER_OBJ, 4, 0}, {USER, 4, me}, {GROUP_OBJ, 0, 0}, {GROUP, 4, 0}, {MASK, 4, 0}, {OTHER, 0, 0}},
       false},
      {"a group the mask shuts out", 0400, {{USER_OBJ, 4, 0}, {GROUP_OBJ, 4, 0}, {MASK, 0, 0}, {OTHER, 0, 0}}, true},
  };
  for (const Case& c : cases) {
    const std::string path = (dir.path() / (std::to_string(&c - cases) + ".key")).string();
    // The temporary stream closes at the end of this statement, so the content is written before
    // the mode turns read-only.
    std::ofstream(path) << "key";
    // Must precede the ACL: a later chmod to 0400 would reset the mask to 0 and shut out the named
    // entries.
    ASSERT_EQ(::chmod(path.c_str(), c.mode), 0);
    // The skip leaves the whole test, so the mode-only cases come first.
    if (!c.acl.empty() && !set_acl(path, c.acl)) GTEST_SKIP() << "no ACLs on this file system";
    const std::string problem = dnp3::tls::key_file_problem(path);
    EXPECT_EQ(problem.empty(), c.accepted) << c.name << ": " << problem;
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// The client's subcommands and the agent's operation table agree: each subcommand is named after
// an operation and takes an OID as the operation does. The table is read without the agent's
// handlers (this program does not link them).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "agent/op_table.h"
#include "command_table.h"

namespace {

client::OidArgument oid_argument(Takes oid) {
  switch (oid) {
    case Takes::REQUIRED: return client::OidArgument::REQUIRED;
    case Takes::OPTIONAL: return client::OidArgument::OPTIONAL;
    case Takes::NOTHING:
    case Takes::IF_FITS: break;
  }
  return client::OidArgument::NONE;
}

TEST(ClientOperations, EachSubcommandIsAnOperationOfTheTable) {
  for (const client::SubcommandRow& row : client::command_table()) {
    if (row.subcommand == client::Subcommand::RAW || row.subcommand == client::Subcommand::FILES) continue;
    SCOPED_TRACE(row.name);
    const OpRow* op = nullptr;
    for (const OpRow& facts : OPERATION_FACTS) {
      // Subcommands write with a dash what operations write with an underscore (assign-class).
      std::string name(row.name);
      std::replace(name.begin(), name.end(), '-', '_');
      if (facts.name == name) op = &facts;
    }
    ASSERT_NE(op, nullptr) << "no operation of that name";
    EXPECT_EQ(row.oid, oid_argument(op->oid));
  }
}

TEST(ClientOperations, FilesActionsAreFileOperationsTakingAnOid) {
  ASSERT_NE(client::find_subcommand("files"), nullptr);
  for (const char* name : {"file_list", "file_info", "file_read", "file_write", "file_delete"}) {
    const OpRow* op = nullptr;
    for (const OpRow& facts : OPERATION_FACTS) {
      if (facts.name == name) op = &facts;
    }
    ASSERT_NE(op, nullptr) << name;
    EXPECT_EQ(op->oid, Takes::REQUIRED) << name;
  }
}

}  // namespace

// SPDX-License-Identifier: Apache-2.0
// Writes what the build installs beside the client, from the client's own tables:
//   dnp3-agent-client-docs completion FILE
#include <fstream>
#include <iostream>
#include <string>

#include "bash_completion.h"

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "completion" && argc == 3) {
    std::ofstream out(argv[2]);
    out << client::bash_completion_script();
    return out.flush() ? 0 : 1;
  }
  std::cerr << "usage: dnp3-agent-client-docs completion FILE\n";
  return 2;
}

// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where a file name leads, so that two options cannot name one file by two spellings (./x, a
// folder's link, a link to the other's name).
#include <string>

// The absolute path `name` leads to: every link of its folders and of the name itself followed
// (a dangling one too, since creating the file through it would create the target), "." and ".."
// gone. Links past 40 in a row are left as they stand.
std::string resolved_path(const std::string& name);

// Whether the two names lead to one file: the same resolved path, or, when both exist, the same
// file under two names (a hard link).
bool same_file(const std::string& a, const std::string& b);

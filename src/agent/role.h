// SPDX-License-Identifier: Apache-2.0
#pragma once
// The roles of IEC 62351-8, which an operation's permission names.
#include <array>
#include <cstdint>
#include <string_view>

enum class Role : uint8_t { VIEWER, OPERATOR, ENGINEER, INSTALLER, SECADM, SECAUD, RBACMNT };

inline constexpr std::array<std::string_view, 7> ROLE_NAMES = {"VIEWER", "OPERATOR", "ENGINEER", "INSTALLER",
                                                               "SECADM", "SECAUD",   "RBACMNT"};

constexpr std::string_view role_name(Role role) { return ROLE_NAMES[static_cast<size_t>(role)]; }

// SPDX-License-Identifier: MIT
// JSON as theme files have always been read: a repeated key in one object makes the
// whole text invalid, and text after the first complete value is ignored. Nesting is
// bounded so that a hostile file cannot exhaust the stack of whoever walks the result.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>

// Deepest nesting of arrays and objects accepted.
inline constexpr size_t kMaxJsonNesting = 2048;

std::optional<nlohmann::json> read_json_leniently(std::string_view text);

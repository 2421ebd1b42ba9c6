// SPDX-License-Identifier: MIT
// Base64 (RFC 4648, with padding) for data values in the defaults file and exports.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

std::string base64Encode(const std::vector<uint8_t>& bytes);
// Stops at the first "="; nullopt when a character is not in the alphabet.
std::optional<std::vector<uint8_t>> base64Decode(std::string_view text);

} // namespace platform

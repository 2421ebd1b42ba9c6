// SPDX-License-Identifier: MIT
// JSON values written as an XML property list (the preferences export's format):
// objects become dict (keys sorted), arrays array, strings string, integers integer,
// other numbers real, booleans true/false, binary data base64 data; null is left out.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace platform {

std::string propertyListXML(const nlohmann::json& value);

} // namespace platform

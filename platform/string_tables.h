// SPDX-License-Identifier: MIT
// Interface text by key: one JSON file per table ("<folder>/<table>.json") maps dotted
// keys ("menu.item.Bold", "message.error.fileExists") to text, either flat
// ({"menu.item.Bold": "Bold"}) or nested by the dots ({"menu": {"item": {...}}}).
// A missing key answers the given default, else the key itself, so an untranslated
// control still shows something a developer can trace. Tables load on first use.
#pragma once

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

inline constexpr std::string_view kDefaultStringTable = "Localizable";

class StringTables {
public:
    explicit StringTables(std::filesystem::path folder) : folder_(std::move(folder)) {}

    std::string localizedString(std::string_view key, std::string_view table = kDefaultStringTable,
                                std::optional<std::string_view> fallback = std::nullopt) const;

private:
    const nlohmann::json& table(std::string_view name) const; // under mutex_

    std::filesystem::path folder_;
    mutable std::mutex mutex_;
    mutable std::map<std::string, nlohmann::json, std::less<>> tables_;
};

} // namespace platform

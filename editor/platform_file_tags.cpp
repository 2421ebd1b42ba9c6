// SPDX-License-Identifier: MIT
#include "editor/platform_file_tags.h"

#include "platform/file_operations.h"

// Reads and writes a file's tags by handing each call to the platform layer and turning its result
// into a plain value: no list when reading fails, an empty string when writing succeeds.
std::optional<std::vector<std::string>>
PlatformFileTagStore::readFileTags(const std::filesystem::path& file) {
    auto tags = platform::fileTags(file);
    if (!tags) return std::nullopt;
    return std::move(tags).value();
}

std::string PlatformFileTagStore::writeFileTags(const std::filesystem::path& file,
                                                const std::vector<std::string>& tags) {
    const platform::Status status = platform::setFileTags(file, tags);
    return status ? std::string() : status.message();
}

// SPDX-License-Identifier: MIT
// The file tag store of the running application: the freedesktop tag list in the
// file's extended attributes, through the platform layer.
#pragma once

#include "editor/tag_sync.h"

class PlatformFileTagStore final : public FileTagStore {
  public:
    std::optional<std::vector<std::string>>
    readFileTags(const std::filesystem::path& file) override;
    std::string writeFileTags(const std::filesystem::path& file,
                              const std::vector<std::string>& tags) override;
};

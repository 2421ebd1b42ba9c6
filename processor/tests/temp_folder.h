// SPDX-License-Identifier: MIT
// A folder of its own under the system's temporary folder, removed with everything in it
// when the test ends; files are written into it by relative name, folders made as needed.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

struct TempFolder {
    std::filesystem::path dir;
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "processorXXXXXX").string();
        dir = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string folder() const { return dir.string(); }
    std::string path(const std::string& name) const { return (dir / name).string(); }
    void write(const std::string& name, std::string_view bytes = {}) const {
        std::filesystem::create_directories((dir / name).parent_path());
        std::ofstream(dir / name, std::ios::binary) << bytes;
    }
};

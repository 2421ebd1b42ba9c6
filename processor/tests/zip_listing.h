// SPDX-License-Identifier: MIT
// The members of a zip archive as its central directory lists them, read byte by
// byte so that the tests see the order and the compression method the packagers
// chose, and a member's bytes through the processor's own reader.
#pragma once

#include "processor/d_string.h"
#include "processor/zip.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct zip_entry {
    std::string name;
    uint16_t method; // 0 stored, 8 deflated
    uint32_t local_header;
};

inline uint32_t zip_read_le(std::string_view bytes, size_t at, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<size_t>(i)]);
    return value;
}

// The entries in directory order; empty when the bytes end in no plain end record.
inline std::vector<zip_entry> zip_listing(std::string_view bytes) {
    std::vector<zip_entry> entries;
    if (bytes.size() < 22) return entries;
    const size_t end = bytes.size() - 22; // the packagers write no archive comment
    if (bytes.substr(end, 4) != std::string_view("PK\x05\x06", 4)) return entries;
    const uint32_t count = zip_read_le(bytes, end + 10, 2);
    size_t at = zip_read_le(bytes, end + 16, 4);
    for (uint32_t i = 0; i < count && at + 46 <= bytes.size(); ++i) {
        if (bytes.substr(at, 4) != std::string_view("PK\x01\x02", 4)) break;
        const uint32_t name_length = zip_read_le(bytes, at + 28, 2);
        const uint32_t extra = zip_read_le(bytes, at + 30, 2);
        const uint32_t comment = zip_read_le(bytes, at + 32, 2);
        entries.push_back({std::string(bytes.substr(at + 46, name_length)),
                           static_cast<uint16_t>(zip_read_le(bytes, at + 10, 2)),
                           zip_read_le(bytes, at + 42, 4)});
        at += 46 + name_length + extra + comment;
    }
    return entries;
}

inline std::vector<std::string> zip_names(std::string_view bytes) {
    std::vector<std::string> names;
    for (const zip_entry& e : zip_listing(bytes))
        names.push_back(e.name);
    return names;
}

// A member's bytes, or "<missing>".
inline std::string zip_member(std::string_view bytes, const char* name) {
    DStringPtr out = make_d_string();
    if (!unzip_file_from_data(bytes.data(), bytes.size(), name, out.get())) return "<missing>";
    return std::string(d_string_view(out.get()));
}

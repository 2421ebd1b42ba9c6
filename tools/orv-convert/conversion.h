// SPDX-License-Identifier: MIT
// The one place where orv-convert calls the processor: text in, converted bytes out,
// a failure as a value. Everything else in the tool is about arguments and files.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct ConversionRequest {
    uint64_t extensions = 0;
    unsigned short format = 0;   // export_format code
    unsigned short language = 0; // orv_language code
    std::string source_path;     // the note's file, empty for standard input: assets and
                                 // transcluded files are found beside it
};

struct Conversion {
    bool ok = false;
    std::string bytes; // the converted note
    std::string error; // why it failed, one line
    // What a conversion that succeeded still reported, one line each (a package's
    // picture that could not be read, say).
    std::vector<std::string> warnings;
};

Conversion convert_note(std::string_view text, const ConversionRequest& request);

// The processor's version, e.g. "6.7.0".
std::string processor_version();

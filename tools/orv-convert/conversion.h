// SPDX-License-Identifier: MIT
// The one place where orv-convert calls the processor: text in, converted bytes out,
// a failure as a value. Everything else in the tool is about arguments and files.
#pragma once

#include <cstdint>
#include <functional>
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
    std::string bytes; // the converted note, unless it went to a sink
    std::string error; // why it failed, one line
    // What a conversion that succeeded still reported, one line each (a package's
    // picture that could not be read, say).
    std::vector<std::string> warnings;
};

Conversion convert_note(std::string_view text, const ConversionRequest& request);
// Takes a piece of the converted note; false when it could not be written.
using ConvertedPieces = std::function<bool(std::string_view piece)>;
// The same with the converted note handed to `out` in pieces as it is made, so that a
// long note's document is never held whole: `bytes` stays empty. A failure after the
// first pieces leaves only part of the note written.
Conversion convert_note(std::string_view text, const ConversionRequest& request,
                        const ConvertedPieces& out);

// The processor's version, e.g. "6.7.0".
std::string processor_version();

// SPDX-License-Identifier: MIT
// One outline source (OPML text or an ITMZ archive's bytes) read by the engine and
// written out in a format the input chooses, as a user opening a foreign file does.
#pragma once

#include "processor/converter.h"
#include "processor/orvelle.h"

#include <cstdint>
#include <iterator>
#include <string_view>

// Every format code, and one past the last so that an unknown code is tried too.
inline constexpr unsigned kOutlineFormatCount = EXPORT_HTML_ASSETS + 2;

// Extension bits that change how the Markdown read from the outline is written, one
// per bit of the choice byte.
inline constexpr uint64_t kOutlineExtensions[] = {EXT_COMPLETE, EXT_SNIPPET,   EXT_SMART,
                                                  EXT_NOTES,    EXT_NO_LABELS, EXT_CRITIC};

inline void convert_outline_source(std::string_view source, uint64_t source_bit, uint8_t choice,
                                   uint8_t format) {
    // The messages of a rejected outline are expected; keeping them off standard error
    // keeps the runs fast.
    orv::Converter converter([](std::string_view) {});
    uint64_t extensions = source_bit;
    for (unsigned bit = 0; bit < std::size(kOutlineExtensions); ++bit)
        if (choice & (1u << bit)) extensions |= kOutlineExtensions[bit];
    (void)converter.convert(source, extensions,
                            static_cast<unsigned short>(format % kOutlineFormatCount));
}

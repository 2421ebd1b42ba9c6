// SPDX-License-Identifier: MIT
// Markdown through the processor's conversion entry points. The first bytes choose
// the extension bits, the language and the output format, the rest is the note, so
// one corpus reaches every writer, including formats that today only refuse.
#include "fuzz/fuzz_input.h"
#include "processor/orvelle.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

// Bits a caller may set. Transclusion is left out: it reads files named by the text,
// which would make a run depend on the machine's folders.
constexpr uint64_t kExtensionMask = EXT_COMPATIBILITY | EXT_COMPLETE | EXT_SNIPPET | EXT_SMART |
                                    EXT_NOTES | EXT_NO_LABELS | EXT_SKIP_METADATA | EXT_RESERVED |
                                    EXT_CRITIC | EXT_CRITIC_ACCEPT | EXT_CRITIC_REJECT |
                                    EXT_RANDOM_FOOT | EXT_SOURCE_OPML | EXT_SOURCE_ITMZ |
                                    EXT_RANDOM_LABELS;

// Every format code, and one past the last so that an unknown code is tried too.
constexpr unsigned kFormatCount = EXPORT_HTML_ASSETS + 2;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    const uint64_t extensions = in.take_u32() & kExtensionMask;
    const uint8_t choice = in.take_byte();
    // Languages past the known ones must read the English tables.
    const auto language = static_cast<unsigned short>(choice % (ORV_LANGUAGE_COUNT + 2));
    const auto format = static_cast<unsigned short>(in.take_byte() % kFormatCount);
    const std::string text = in.rest(); // NUL-terminated copy: the entry points read C strings

    if (choice & 0x80) {
        free(orv_string_convert(text.c_str(), extensions, format, language));
    } else {
        DString* out =
            orv_string_convert_to_data(text.c_str(), extensions, format, language, nullptr);
        if (out) d_string_free(out, true);
    }
    return 0;
}

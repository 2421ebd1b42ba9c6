// SPDX-License-Identifier: MIT
// OPML sources through the OPML reader and then every writer. The first byte chooses
// extension bits, the second the output format; the rest is the OPML text.
#include "fuzz/fuzz_input.h"
#include "fuzz/outline_source.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    const uint8_t format = in.take_byte();
    convert_outline_source(std::string_view(reinterpret_cast<const char*>(in.data()), in.size()),
                           EXT_SOURCE_OPML, choice, format);
    return 0;
}

// SPDX-License-Identifier: MIT
// ITMZ sources (bytes, as read from a file) through the zip reader, the ITMZ reader and
// then every writer. The first byte chooses extension bits and, with its top bit, whether
// the rest is taken as an archive's bytes or as the map's XML, which the harness packs as
// "mapdata.xml" (random bytes seldom make an archive, so the XML path needs the help).
// The second byte chooses the output format.
#include "fuzz/fuzz_input.h"
#include "fuzz/outline_source.h"
#include "processor/engine_state.h"
#include "processor/zip.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_input in(data, size);
    const uint8_t choice = in.take_byte();
    const uint8_t format = in.take_byte();
    const std::string_view rest(reinterpret_cast<const char*>(in.data()), in.size());
    if (!(choice & 0x80)) {
        convert_outline_source(rest, EXT_SOURCE_ITMZ, choice, format);
        return 0;
    }
    zip_archive archive;
    const orv_error_sink quiet{[](void*, const char*) {}, nullptr};
    zip_new_archive(&archive, &quiet);
    // Level 0 or best, as packagers write members.
    const int level = (choice & 0x40) ? kZipLevelBest : kZipLevelStored;
    if (!zip_add_member(&archive, "mapdata.xml", rest.data(), rest.size(), level)) return 0;
    DStringPtr zipped(d_string_new(""));
    if (!zip_finalize_archive(&archive, zipped.get())) return 0;
    convert_outline_source(std::string_view(zipped->text, zipped->length),
                           EXT_SOURCE_ITMZ, choice, format);
    return 0;
}

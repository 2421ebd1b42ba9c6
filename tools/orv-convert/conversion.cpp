// SPDX-License-Identifier: MIT
#include "tools/orv-convert/conversion.h"

#include "processor/d_string.h"
#include "processor/orvelle.h"
#include "processor/transclude.h"

namespace {

// The folder of a path ("." for a bare file name).
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

Conversion convert_note(std::string_view text, const ConversionRequest& request) {
    Conversion result;
    DStringPtr source = make_d_string("");
    d_string_append_c_array(source.get(), text.data(), text.size());
    const std::string folder = request.source_path.empty() ? "." : folder_of(request.source_path);
    // Transclusion is the caller's step, before the parse.
    if (request.extensions & EXT_TRANSCLUDE)
        orv_transclude_source(source.get(), folder.c_str(),
                              request.source_path.empty() ? nullptr : request.source_path.c_str(),
                              static_cast<short>(request.format), nullptr, nullptr);
    // The processor prints its reason for a refusal on standard error.
    DStringPtr out(orv_d_string_convert_to_data(source.get(), request.extensions, request.format,
                                                request.language, folder.c_str()));
    if (!out) return result;
    result.ok = true;
    result.bytes.assign(out->text, out->length);
    return result;
}

std::string processor_version() {
    CStringPtr version(orv_version());
    return version ? version.get() : "";
}

// SPDX-License-Identifier: MIT
#include "tools/orv-convert/conversion.h"

#include "processor/converter.h"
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

// A message without its line end: the tool prints each as one line of its own.
std::string one_line(std::string message) {
    while (!message.empty() && message.back() == '\n')
        message.pop_back();
    return message;
}

} // namespace

Conversion convert_note(std::string_view text, const ConversionRequest& request) {
    std::string bytes;
    Conversion result = convert_note(text, request, [&bytes](std::string_view piece) {
        bytes += piece;
        return true;
    });
    if (result.ok) result.bytes = std::move(bytes);
    return result;
}

Conversion convert_note(std::string_view text, const ConversionRequest& request,
                        const ConvertedPieces& out) {
    const std::string folder = request.source_path.empty() ? "." : folder_of(request.source_path);
    // Transclusion is the caller's step, before the conversion.
    DStringPtr transcluded;
    if (request.extensions & EXT_TRANSCLUDE) {
        transcluded = make_d_string("");
        d_string_append_c_array(transcluded.get(), text.data(), text.size());
        orv_transclude_source(transcluded.get(), folder.c_str(),
                              request.source_path.empty() ? nullptr : request.source_path.c_str(),
                              static_cast<short>(request.format), nullptr, nullptr);
        text = std::string_view(transcluded->text, transcluded->length);
    }
    // The messages come back in the result; the tool prints them itself.
    Conversion result;
    orv::Converter converter([&result](std::string_view message) {
        result.warnings.push_back(one_line(std::string(message)));
    });
    orv::Output converted = transcluded
                                ? converter.convert(*transcluded, out, request.extensions,
                                                    request.format, request.language, folder)
                                : converter.convert(text, out, request.extensions, request.format,
                                                    request.language, folder);
    result.ok = converted.ok;
    if (!converted.ok) {
        result.warnings.clear(); // they make up the error
        result.error = one_line(std::move(converted.message));
    }
    return result;
}

std::string processor_version() {
    CStringPtr version(orv_version());
    return version ? version.get() : "";
}

// SPDX-License-Identifier: MIT
// Dispatch to the code of other formats. Exports go through the writer
// dispatch, which refuses formats without a writer. A packager or reader that is
// not part of the processor yet fails with a message instead of producing output
// that would look like a success.
#include "processor/engine_dispatch.h"

#include "processor/engine_state.h"

#include "processor/export.h"
#include "processor/opendocument.h"
#include "processor/transclude.h"

#include <cstdio>

bool export_tree(DString* out, orv_engine* e, unsigned short format) {
    return orv_engine_export_token_tree(out, e, static_cast<short>(format));
}

namespace {

// The document or package made of an exported body, in place of the body.
void replace_by(DString** out, DStringPtr made) {
    d_string_free(*out, true);
    *out = made.release();
}

} // namespace

bool package_export(DString** out, orv_engine* e, unsigned short format, const char* directory) {
    switch (format) {
    case EXPORT_FODT:
        replace_by(out, opendocument_flat_text_create(d_string_view(*out), e));
        return true;
    case EXPORT_ODT:
        replace_by(out, opendocument_text_create(d_string_view(*out), e, directory));
        return (*out)->length > 0; // an archive that could not be finished is no result
    case EXPORT_EPUB:
    case EXPORT_TEXTBUNDLE:
    case EXPORT_TEXTBUNDLE_ZIP:
    case EXPORT_ITMZ:
        e->state->report("No packager for output format %d\n", format);
        return false;
    default:
        return true;
    }
}

bool write_package_file(DString*, orv_engine* e, unsigned short format, const char*,
                        const char*) {
    e->state->report("No packager for output format %d\n", format);
    return false;
}

stack* transclusion_manifest(orv_engine* e, const char* search_folder, const char* source_path) {
    // Transclusion runs on a copy: the engine's text stays as it is.
    DStringPtr copy(d_string_new(e->source ? e->source->text : ""));
    stack* manifest = stack_new(0);
    if (!copy || !manifest) {
        stack_free(manifest);
        return nullptr;
    }
    orv_transclude_source(copy.get(), search_folder, source_path, EXPORT_HTML, nullptr, manifest);
    return manifest;
}

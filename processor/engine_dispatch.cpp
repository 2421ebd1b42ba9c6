// SPDX-License-Identifier: MIT
// Dispatch to the code of other formats. Exports go through the writer
// dispatch, which refuses formats without a writer; a format whose packager is
// not part of the processor fails with a message instead of producing output that
// would look like a success.
#include "processor/engine_dispatch.h"

#include "processor/engine_state.h"
#include "processor/epub.h"
#include "processor/package_files.h"
#include "processor/textbundle.h"
#include "processor/writer_outline.h"

#include "processor/export.h"
#include "processor/opendocument.h"
#include "processor/transclude.h"

#include <cstdio>
#include <cstring>

bool export_tree(DString* out, orv_engine* e, unsigned short format, output_stream* stream) {
    return orv_engine_export_token_tree(out, e, static_cast<short>(format), stream);
}

namespace {

// The document or package made of an exported body, in place of the body.
void replace_by(DString** out, DStringPtr made) {
    d_string_free(*out, true);
    *out = made.release();
}

// A packager's result in place of the exported text; false when there is none.
bool replace_by_package(DString** out, DString* package) {
    if (!package) return false;
    replace_by(out, DStringPtr(package));
    return true;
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
        return replace_by_package(out, epub_create(*out, e, directory));
    case EXPORT_TEXTBUNDLE:
    case EXPORT_TEXTBUNDLE_ZIP:
        return replace_by_package(out, textbundle_create(*out, e, directory));
    case EXPORT_ITMZ:
        return replace_by_package(out, itmz_create(*out, e));
    default:
        return true;
    }
}

bool write_package_file(DString* exported, orv_engine* e, unsigned short format,
                        const char* directory, const char* path) {
    switch (format) {
    case EXPORT_EPUB:
        return epub_write_wrapper(path, exported, e, directory);
    case EXPORT_TEXTBUNDLE_ZIP:
        return textbundle_write_wrapper(path, exported, e, directory);
    case EXPORT_TEXTBUNDLE:
        return textbundle_write_folder(path, exported, e, directory);
    case EXPORT_ITMZ: {
        DStringPtr map(itmz_create(exported, e));
        return map && write_package_bytes(path, map.get(), e);
    }
    default:
        e->state->report("No packager for output format %d\n", format);
        return false;
    }
}

stack* transclusion_manifest(orv_engine* e, const char* search_folder, const char* source_path) {
    stack* manifest = stack_new(0);
    if (!manifest || !e->source) return manifest;
    // The engine's text up to its first NUL, as a C string gives it; only read.
    const size_t length = strlen(e->source->text);
    DString text{e->source->text, length + 1, length};
    list_transcluded_paths(&text, search_folder, source_path, EXPORT_HTML, manifest);
    return manifest;
}

// SPDX-License-Identifier: MIT
// Conversion entry points: parse, export through the format's writer, package.
#include "processor/orvelle.h"

#include "processor/engine_dispatch.h"
#include "processor/engine_state.h"
#include "processor/links.h"
#include "processor/output_stream.h"
#include "processor/token.h"
#include "processor/token_arena.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace {

// Parses the whole source for an export to `format`; false when there is no tree.
bool parse_for_export(orv_engine* e, unsigned short format) {
    link_headers_while_parsing(e); // the export uses them
    // Code is joined for the writer that will read it (see join_code_text).
    if (e->state)
        e->state->one_export_is_html = format == EXPORT_HTML || format == EXPORT_HTML_ASSETS;
    orv_engine_parse_string(e);
    return e->root != nullptr;
}

// Parses the whole source and exports it; NULL when the format cannot be written.
DString* export_engine(orv_engine* e, unsigned short format) {
    if (!parse_for_export(e, format)) return nullptr;
    DStringPtr out = make_d_string();
    if (out && e->state && e->state->expected_output)
        d_string_reserve_exactly(out.get(), e->state->expected_output);
    if (!out || !export_tree(out.get(), e, format)) return nullptr;
    return out.release();
}

// The same with the line end a text gets, handed to `stream` as it is written; false
// when the format cannot be written, and nothing was handed on then. The buffer
// holds a piece at a time, so it gets no estimate of the whole.
bool stream_export(orv_engine* e, unsigned short format, output_stream& stream) {
    if (!parse_for_export(e, format)) return false;
    DStringPtr out = make_d_string();
    if (!out || !export_tree(out.get(), e, format, &stream)) return false;
    d_string_append_c(out.get(), '\n');
    stream.finish(out.get());
    return true;
}

// Whether a format's document is its export's text with a line end, which can be
// handed on as it is written; a package is made of the whole export, and the source
// is handed back as it is.
bool document_is_export_text(unsigned short format) {
    switch (format) {
    case EXPORT_EPUB:
    case EXPORT_FODT:
    case EXPORT_ODT:
    case EXPORT_TEXTBUNDLE:
    case EXPORT_TEXTBUNDLE_ZIP:
    case EXPORT_ITMZ:
    case EXPORT_ORV_SOURCE:
        return false;
    default:
        return true;
    }
}

// A temporary engine with the given language over `d`, which it never frees, its
// tokens made in `tokens`: the tree dies with the engine, so it is let go at once
// instead of being walked record by record. The arena must outlive the engine.
OrvEnginePtr engine_over(DString* d, uint64_t extensions, unsigned short language,
                         token_arena& tokens) {
    OrvEnginePtr e(orv_engine_create_with_dstring(d, extensions));
    orv_engine_set_language(e.get(), language);
    if (e) {
        e->tokens = &tokens;
        if (e->state) e->state->tree_for_one_export = true;
    }
    return e;
}

// Exchanges two buffers whole, so that each keeps the other's text.
void swap_buffers(DString* a, DString* b) {
    std::swap(a->text, b->text);
    std::swap(a->size, b->size);
    std::swap(a->length, b->length);
}

// A conversion only reads its text unless a foreign source (OPML, ITMZ) is to be
// read into it first: the caller's text then serves as the engine's source as it
// is, instead of a copy that costs a pass over the text and fresh pages for it.
constexpr uint64_t kRewritesSource = EXT_SOURCE_OPML | EXT_SOURCE_ITMZ;

// A zip archive holds NUL bytes, so a NUL-terminated string never carries an ITMZ map
// whole: the forms with a length are the way in. True (with the message) for such a
// request.
bool refuse_itmz_string(uint64_t extensions, const char* length_form) {
    if (!(extensions & EXT_SOURCE_ITMZ)) return false;
    fprintf(stderr, "ITMZ data cannot be passed as a NUL-terminated string; use %s.\n",
            length_form);
    return true;
}

// A buffer over `text` that must never grow, be written or be freed.
DString borrowed_text(const char* text) {
    if (!text) text = "";
    const size_t length = strlen(text);
    return DString{const_cast<char*>(text), length + 1, length};
}

DString* convert_foreign_to_text(orv_engine* e, uint64_t bit) {
    if (!e || !e->source) return nullptr;
    DStringPtr original = make_d_string();
    if (!original) return nullptr;
    d_string_append_c_array(original.get(), e->source->text, e->source->length);
    const uint64_t saved = e->extensions;
    e->extensions = (e->extensions & ~(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ)) | bit;
    const bool read = read_foreign_source(e, 0, e->source->length);
    e->extensions = saved;
    swap_buffers(original.get(), e->source); // the engine gets its own text back
    return read ? original.release() : nullptr;
}

// Runs a conversion; one that runs out of memory ends here with NULL (or false). What it built
// is freed by its owners as the failure passes them, and the program goes on. The
// string buffer printed its message; the engine's sink is told too.
template <class Conversion>
auto null_when_out_of_memory(orv_engine* e, Conversion&& conversion) -> decltype(conversion()) {
    try {
        return conversion();
    } catch (const std::bad_alloc&) {
        static constexpr char kMessage[] = "Out of memory: the conversion was stopped.\n";
        if (e && e->state && e->state->errors.report)
            e->state->errors.report(e->state->errors.context, kMessage);
        else
            fputs(kMessage, stderr);
        return {};
    }
}

} // namespace

char* orv_engine_convert(orv_engine* e, unsigned short format) {
    if (!e) return nullptr;
    return null_when_out_of_memory(e, [&]() -> char* {
        DStringPtr out(export_engine(e, format));
        if (!out) return nullptr;
        d_string_append_c(out.get(), '\n');
        return d_string_free(out.release(), false);
    });
}

char* orv_d_string_convert(DString* d, uint64_t extensions, unsigned short format,
                           unsigned short language) {
    if (!d) return nullptr;
    token_arena tokens;
    OrvEnginePtr e = engine_over(d, extensions, language, tokens);
    return orv_engine_convert(e.get(), format);
}

char* orv_string_convert(const char* text, uint64_t extensions, unsigned short format,
                         unsigned short language) {
    if (refuse_itmz_string(extensions, "orv_d_string_convert")) return nullptr;
    if (!(extensions & kRewritesSource)) {
        DString view = borrowed_text(text);
        return orv_d_string_convert(&view, extensions, format, language);
    }
    DStringPtr d(d_string_new(text));
    return orv_d_string_convert(d.get(), extensions, format, language);
}

namespace {

DString* convert_to_data(orv_engine* e, unsigned short format, const char* directory) {
    if (format == EXPORT_ORV_SOURCE) {
        if (e->extensions & (EXT_SOURCE_OPML | EXT_SOURCE_ITMZ))
            if (!read_foreign_source(e, 0, e->source->length)) return nullptr;
        DStringPtr copy(d_string_new(nullptr));
        if (copy) d_string_append_c_array(copy.get(), e->source->text, e->source->length);
        return copy.release();
    }
    DString* made = export_engine(e, format);
    if (!made) return nullptr;
    if (!package_export(&made, e, format, directory)) {
        d_string_free(made, true);
        return nullptr;
    }
    DStringPtr out(made); // freed should the line end below not fit
    // A package is the result as made; the source was handed back above.
    if (document_is_export_text(format)) d_string_append_c(out.get(), '\n');
    return out.release();
}

} // namespace

DString* orv_engine_convert_to_data(orv_engine* e, unsigned short format, const char* directory) {
    if (!e || !e->source) return nullptr;
    return null_when_out_of_memory(e, [&] { return convert_to_data(e, format, directory); });
}

bool orv_engine_convert_to_sink(orv_engine* e, unsigned short format, const char* directory,
                                output_sink sink, size_t flush_bytes) {
    if (!e || !e->source) return false;
    return null_when_out_of_memory(e, [&] {
        output_stream stream(sink, flush_bytes ? flush_bytes
                                               : output_stream::flush_bytes_for(e->source->length));
        if (document_is_export_text(format))
            return stream_export(e, format, stream) && !stream.failed();
        DStringPtr whole(convert_to_data(e, format, directory));
        return whole && stream.finish(whole.get());
    });
}

DString* orv_d_string_convert_to_data(DString* d, uint64_t extensions, unsigned short format,
                                      unsigned short language, const char* directory) {
    if (!d) return nullptr;
    token_arena tokens;
    OrvEnginePtr e = engine_over(d, extensions, language, tokens);
    return orv_engine_convert_to_data(e.get(), format, directory);
}

DString* orv_string_convert_to_data(const char* text, uint64_t extensions, unsigned short format,
                                    unsigned short language, const char* directory) {
    if (refuse_itmz_string(extensions, "orv_d_string_convert_to_data")) return nullptr;
    if (!(extensions & kRewritesSource)) {
        DString view = borrowed_text(text);
        return orv_d_string_convert_to_data(&view, extensions, format, language, directory);
    }
    DStringPtr d(d_string_new(text));
    return orv_d_string_convert_to_data(d.get(), extensions, format, language, directory);
}

void orv_engine_convert_to_file(orv_engine* e, unsigned short format, const char* directory,
                                const char* path) {
    if (!e || !path) return;
    file_sink file(path);
    switch (format) {
    case EXPORT_TEXTBUNDLE_ZIP:
    case EXPORT_EPUB:
    case EXPORT_TEXTBUNDLE: // an unpacked bundle: a folder at the path
    case EXPORT_ITMZ: {     // a map file is its archive, never the bare XML
        DStringPtr out(export_engine(e, format));
        if (out) write_package_file(out.get(), e, format, directory, path);
        return;
    }
    case EXPORT_FODT:
    case EXPORT_ODT: {
        // The file is the whole document, not its body alone, written as it is.
        DString* made = export_engine(e, format);
        if (!made) return;
        const bool packaged = package_export(&made, e, format, directory);
        DStringPtr out(made);
        if (!packaged) return;
        file.put(out->text, out->length);
        break;
    }
    default: {
        // A text is written as it is made, with its line end.
        output_stream stream(file.sink(), output_stream::flush_bytes_for(
                                              e->source ? e->source->length : 0));
        if (!stream_export(e, format, stream)) return;
        break;
    }
    }
    // Every step can fail: each failure is reported as perror() would.
    if (!file.close()) e->state->report("%s: %s\n", path, strerror(file.error()));
}

void orv_d_string_convert_to_file(DString* d, uint64_t extensions, unsigned short format,
                                  unsigned short language, const char* directory,
                                  const char* path) {
    if (!d) return;
    token_arena tokens;
    OrvEnginePtr e = engine_over(d, extensions, language, tokens);
    orv_engine_convert_to_file(e.get(), format, directory, path);
}

void orv_string_convert_to_file(const char* text, uint64_t extensions, unsigned short format,
                                unsigned short language, const char* directory, const char* path) {
    if (refuse_itmz_string(extensions, "orv_d_string_convert_to_file")) return;
    if (!(extensions & kRewritesSource)) {
        DString view = borrowed_text(text);
        orv_d_string_convert_to_file(&view, extensions, format, language, directory, path);
        return;
    }
    DStringPtr d(d_string_new(text));
    orv_d_string_convert_to_file(d.get(), extensions, format, language, directory, path);
}

DString* orv_engine_convert_opml_to_text(orv_engine* e) {
    return convert_foreign_to_text(e, EXT_SOURCE_OPML);
}

DString* orv_d_string_convert_opml_to_text(DString* d) {
    if (!d) return nullptr;
    OrvEnginePtr e(orv_engine_create_with_dstring(d, 0));
    return orv_engine_convert_opml_to_text(e.get());
}

DString* orv_string_convert_opml_to_text(const char* text) {
    DStringPtr d(d_string_new(text));
    return orv_d_string_convert_opml_to_text(d.get());
}

DString* orv_engine_convert_itmz_to_text(orv_engine* e) {
    return convert_foreign_to_text(e, EXT_SOURCE_ITMZ);
}

DString* orv_d_string_convert_itmz_to_text(DString* d) {
    if (!d) return nullptr;
    OrvEnginePtr e(orv_engine_create_with_dstring(d, 0));
    return orv_engine_convert_itmz_to_text(e.get());
}

DString* orv_string_convert_itmz_to_text(const char*) {
    refuse_itmz_string(EXT_SOURCE_ITMZ, "orv_d_string_convert_itmz_to_text");
    return nullptr;
}

stack* orv_engine_transclusion_manifest(orv_engine* e, const char* search_folder,
                                        const char* source_path) {
    if (!e) return nullptr;
    return transclusion_manifest(e, search_folder, source_path);
}

stack* orv_d_string_transclusion_manifest(DString* d, const char* search_folder,
                                          const char* source_path) {
    if (!d) return nullptr;
    OrvEnginePtr e(orv_engine_create_with_dstring(d, 0));
    return orv_engine_transclusion_manifest(e.get(), search_folder, source_path);
}

stack* orv_string_transclusion_manifest(const char* text, const char* search_folder,
                                        const char* source_path) {
    DStringPtr d(d_string_new(text));
    return orv_d_string_transclusion_manifest(d.get(), search_folder, source_path);
}

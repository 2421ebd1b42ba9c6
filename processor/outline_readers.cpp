// SPDX-License-Identifier: MIT
#include "processor/outline_readers.h"

#include "processor/d_string.h"
#include "processor/engine_dispatch.h"
#include "processor/engine_state.h"
#include "processor/orvelle.h"
#include "processor/xml_scan.h"
#include "processor/zip.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// How one format's tags become Markdown; the two readers differ only in these.
struct outline_format {
    unsigned short open, close, preamble, metadata, self_close;
    size_t tag_name_length; // "<outline" or "<topic": where the attributes begin
    const char* note_attribute;
    int first_depth; // the map's central topic is passed over at depth -1
};

// The depth starts at 0, so a top-level outline becomes a level-one heading; 8 is the length of
// "<outline".
constexpr outline_format kOpml = {OPML_OUTLINE_OPEN, OPML_OUTLINE_CLOSE, OPML_OUTLINE_PREAMBLE,
                                  OPML_OUTLINE_METADATA, OPML_OUTLINE_SELF_CLOSE, 8, "_note", 0};
// Starting at -1 leaves the central topic without a heading and puts its direct children at depth
// 0, so they too become level-one headings.
constexpr outline_format kItmz = {ITMZ_TOPIC_OPEN, ITMZ_TOPIC_CLOSE, ITMZ_TOPIC_PREAMBLE,
                                  ITMZ_TOPIC_METADATA, ITMZ_TOPIC_SELF_CLOSE, 6, "note", -1};

// The member of an ITMZ archive that holds the map.
constexpr const char* kMapMember = "mapdata.xml";

// Kept in its escaped form because it is compared with the raw attribute value, before entities
// are decoded.
constexpr std::string_view kPreambleMarker = "&gt;&gt;Preamble&lt;&lt;";

struct FreeChars {
    void operator()(char* p) const { free(p); }
};
using Chars = std::unique_ptr<char, FreeChars>;

void append_hashes(DString* out, int count) {
    for (int i = 0; i < count; ++i) d_string_append_c(out, '#');
}

void append_decoded(DString* out, const char* raw) {
    print_xml_as_text(out, raw, 0, strlen(raw));
}

// One outline or topic tag at `at` written to `out` at depth d.
void write_outline(DString* out, bool metadata, const char* source, const outline_tag& tag,
                   const outline_format& f, int d) {
    const size_t attributes = tag.start + f.tag_name_length;
    Chars text(xml_extract_named_attribute(source, attributes, "text"));
    if (text && std::string_view(text.get()) != kPreambleMarker) {
        const std::string_view raw(text.get());
        if (metadata) {
            append_decoded(out, text.get());
            d_string_append_c_array(out, ":\t", 2);
        } else if (xml_scan_encoded_newline(raw.data(), raw.size()) < 0) {
            // Depth 0 with text "Intro" gives "# Intro #", depth 2 gives "### Intro ###".
            append_hashes(out, d + 1);
            d_string_append_c(out, ' ');
            append_decoded(out, text.get());
            d_string_append_c(out, ' ');
            append_hashes(out, d + 1);
            d_string_append_c(out, '\n');
        } else {
            // A title with an encoded newline cannot fit on a hash heading's single line, so it is
            // underlined instead. That form has just two levels: every depth below the top gets
            // dashes.
            append_decoded(out, text.get());
            d_string_append(out, d == 0 ? "\n======\n" : "\n------\n");
        }
    }
    Chars note(xml_extract_named_attribute(source, attributes, f.note_attribute));
    if (note) append_decoded(out, note.get());
    if (metadata) {
        d_string_append_c_array(out, "  \n", 3);
    } else if (out->length) {
        // The next heading must begin on its own line, so a note without a final line break gets
        // one. The length test above keeps the index from wrapping on empty output.
        const char last = out->text[out->length - 1];
        if (last != '\n' && last != '\r') d_string_append_c(out, '\n');
    }
}

// The tags turned into Markdown, which replaces the engine's source.
bool convert_tags(orv_engine* e, const outline_tag_chain& chain, const outline_format& f) {
    DStringPtr body = make_d_string();
    DStringPtr metadata = make_d_string();
    if (!body || !metadata) return false;
    DString* out = body.get();
    const char* source = e->source->text;
    int d = f.first_depth;
    for (const outline_tag& tag : chain) {
        if (tag.type == f.close) {
            --d;
        } else if (tag.type == f.metadata) {
            // The metadata tag itself writes nothing, but it raises the depth because its close
            // tag will lower it. From here on output goes to the metadata buffer.
            ++d;
            out = metadata.get();
        } else if (tag.type == f.open || tag.type == f.preamble || tag.type == f.self_close) {
            if (d == -1 && f.first_depth == -1) {
                d = 0; // the central topic: neither its text nor its note is used
                continue;
            }
            write_outline(out, out == metadata.get(), source, tag, f, d);
            // A self-closing tag has no close tag to undo the step. For A holding a self-closed B,
            // A is written at 0, B at 1, and A's close returns to 0.
            if (tag.type != f.self_close) ++d;
        }
    }
    // Metadata must lead a Markdown text, so the body is appended to it wherever the metadata
    // stood in the source.
    d_string_append_c_array(metadata.get(), body->text, body->length);
    // Swapping the fields keeps the engine's DString object in place while its text changes;
    // pointers and tag offsets into the earlier text no longer apply.
    std::swap(e->source->text, metadata->text);
    std::swap(e->source->size, metadata->size);
    std::swap(e->source->length, metadata->length);
    return true;
}

template <class Scan>
outline_tag_chain tokenize(orv_engine* e, size_t start, size_t length, Scan scan,
                           unsigned short skipped) {
    outline_tag_chain chain;
    if (!e || !e->source) return chain;
    const size_t size = e->source->length;
    // Clamping the start first keeps the subtraction from wrapping. With 100 bytes, start 40 and
    // length 500, the length becomes 60.
    if (start > size) start = size;
    if (length > size - start) length = size - start;
    // The scanners stop at a NUL: a range that ends before the text does is copied.
    DStringPtr copy;
    const char* text = e->source->text;
    size_t base = 0;
    if (start + length != size) {
        copy = make_d_string();
        d_string_append_c_array(copy.get(), e->source->text + start, length);
        text = copy->text;
        // Positions in the copy count from its own beginning, so the base turns them back into
        // offsets in the engine's source.
        base = start;
    } else {
        text += start;
        base = start;
    }
    outline_scanner s;
    s.cursor = text;
    for (;;) {
        const unsigned short code = scan(&s);
        if (code == 0) break;
        if (code == skipped) continue;
        chain.push_back({code, base + static_cast<size_t>(s.start - text),
                         static_cast<size_t>(s.cursor - s.start)});
    }
    return chain;
}

// Feeds only the tag codes to the grammar, then the final 0 that ends its input. The verdict comes
// back through the context, which starts as not accepted.
template <class Alloc, class Feed, class Release>
bool accepted(orv_engine* e, const outline_tag_chain& chain, Alloc alloc, Feed feed,
              Release release) {
    outline_parse context{e, false};
    void* parser = alloc(malloc);
    if (!parser) return false;
    for (const outline_tag& tag : chain) feed(parser, tag.type, 0, &context);
    feed(parser, 0, 0, &context);
    release(parser, free);
    return context.accepted;
}

} // namespace

void outline_parse_say(outline_parse* context, const char* message) {
    if (context && context->engine && context->engine->state)
        context->engine->state->report("%s", message);
    else
        fputs(message, stderr);
}

outline_tag_chain tokenize_opml_string(orv_engine* e, size_t start, size_t length) {
    return tokenize(e, start, length, opml_scan, OPML_WSNL);
}

bool parse_opml_token_chain(orv_engine* e, const outline_tag_chain& chain) {
    // The grammar judges the whole chain before anything is converted, so a rejected outline
    // leaves the source as it was.
    if (!accepted(e, chain, OPMLAlloc, OPML, OPMLFree)) return false;
    return convert_tags(e, chain, kOpml);
}

bool orv_convert_opml_string(orv_engine* e, size_t start, size_t length) {
    if (!e || !e->source) return false;
    return parse_opml_token_chain(e, tokenize_opml_string(e, start, length));
}

outline_tag_chain tokenize_itmz_string(orv_engine* e, size_t start, size_t length) {
    return tokenize(e, start, length, itmz_scan, ITMZ_WSNL);
}

bool parse_itmz_token_chain(orv_engine* e, const outline_tag_chain& chain) {
    if (!accepted(e, chain, ITMZAlloc, ITMZ, ITMZFree)) return false;
    return convert_tags(e, chain, kItmz);
}

// The range is ignored because the archive is read as a whole.
bool orv_convert_itmz_string(orv_engine* e, size_t, size_t) {
    if (!e || !e->source) return false;
    DStringPtr map = make_d_string();
    if (!map) return false;
    if (zip_data_lacks_member(e->source->text, e->source->length, kMapMember)) {
        e->state->report("The archive holds no member '%s'.\n", kMapMember);
        return false;
    }
    if (!unzip_file_from_data(e->source->text, e->source->length, kMapMember, map.get(),
                              &e->state->errors))
        return false;
    // The tags' offsets must refer to the unpacked XML, so it becomes the source before the scan.
    // It stays there if the grammar then rejects it.
    std::swap(e->source->text, map->text);
    std::swap(e->source->size, map->size);
    std::swap(e->source->length, map->length);
    return parse_itmz_token_chain(e, tokenize_itmz_string(e, 0, e->source->length));
}

bool read_foreign_source(orv_engine* e, size_t start, size_t len) {
    // The OPML bit wins when both are set, and without it the source is taken as ITMZ, so callers
    // decide beforehand that the source is foreign.
    if (e->extensions & EXT_SOURCE_OPML) return orv_convert_opml_string(e, start, len);
    return orv_convert_itmz_string(e, start, len);
}

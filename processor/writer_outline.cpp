// SPDX-License-Identifier: MIT
#include "processor/writer_outline.h"

#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/random.h"
#include "processor/token_types.h"
#include "processor/uuid.h"
#include "processor/writer.h"
#include "processor/zip.h"

#include <cstring>
#include <random>
#include <vector>

namespace {

void put(DString* out, const char* text) {
    d_string_append(out, text);
}

constexpr char kReplacement[] = "\xEF\xBF\xBD"; // U+FFFD

// The length of the UTF-8 sequence at `s` (at most `n` bytes) when it is a character
// XML may hold; 0 when it is none.
size_t xml_character_length(const unsigned char* s, size_t n) {
    const unsigned char c = s[0];
    if (c < 0x80) return c >= 0x20 || c == '\t' || c == '\n' || c == '\r' ? 1 : 0;
    size_t length = 0;
    uint32_t code = 0;
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
        code = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        code = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    if (length > n) return 0;
    for (size_t i = 1; i < length; ++i) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        code = code << 6 | (s[i] & 0x3F);
    }
    const uint32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < smallest[length] || code > 0x10FFFF) return 0; // overlong, too large
    if (code >= 0xD800 && code <= 0xDFFF) return 0;           // surrogate
    if (code == 0xFFFE || code == 0xFFFF) return 0;           // no XML character
    return length;
}

// Source text inside an attribute value.
void print_attribute_text(DString* out, const char* source, size_t start, size_t len) {
    if (!out || !source) return;
    const auto* s = reinterpret_cast<const unsigned char*>(source) + start;
    size_t run = 0; // bytes copied unchanged, waiting to be appended
    size_t i = 0;
    const auto flush = [&] {
        d_string_append_c_array(out, reinterpret_cast<const char*>(s + i - run), run);
        run = 0;
    };
    while (i < len) {
        const char* reference = nullptr;
        switch (s[i]) {
        case '\t':
            reference = "&#9;";
            break;
        case '\n':
            reference = "&#10;";
            break;
        case '\r':
            reference = "&#13;";
            break;
        case '"':
            reference = "&quot;";
            break;
        case '&':
            reference = "&amp;";
            break;
        case '\'':
            reference = "&apos;";
            break;
        case '<':
            reference = "&lt;";
            break;
        case '>':
            reference = "&gt;";
            break;
        default:
            break;
        }
        if (reference) {
            flush();
            put(out, reference);
            ++i;
            continue;
        }
        const size_t length = xml_character_length(s + i, len - i);
        if (length == 0) {
            flush();
            put(out, kReplacement);
            ++i;
            continue;
        }
        i += length;
        run += length;
    }
    flush();
}

void print_attribute_text(DString* out, const char* text) {
    if (text) print_attribute_text(out, text, 0, strlen(text));
}

bool is_header(const token* t) {
    return (t->type >= BLOCK_H1 && t->type <= BLOCK_H6) || t->type == BLOCK_SETEXT_1 ||
           t->type == BLOCK_SETEXT_2;
}

bool is_atx_marker(unsigned short type) {
    return type >= MARKER_H1 && type <= MARKER_H6;
}

// What a header's text ends before: blanks, markers, underlines, line ends. A header
// line that ends in two blanks ends in a line break, which is no part of its text
// either: kept, it would come back from the readers as a header of two lines.
bool is_header_tail(unsigned short type) {
    return (type >= INDENT_TAB && type <= NON_INDENT_SPACE) || is_atx_marker(type) ||
           type == MARKER_SETEXT_1 || type == MARKER_SETEXT_2 ||
           (type >= LINEBREAK && type <= NEWLINE_SPACE);
}

void print_header_text(DString* out, const char* source, const token* header) {
    if (!header->child) return;
    const token* first = header->child;
    while (first && is_atx_marker(first->type))
        first = first->next;
    const size_t start = first ? first->start : header->start;
    const token* last = token_chain_last(header->child);
    while (last && is_header_tail(last->type))
        last = last->prev();
    const size_t end = last ? last->start + last->len : header->start + header->len;
    if (end > start) print_attribute_text(out, source, start, end - start);
}

const char* metadata_value(const scratch_pad* scratch, const char* key) {
    meta* const* m = scratch->metadata_table.find(key);
    return m && *m ? (*m)->value : nullptr;
}

// The two vocabularies of one outline.
struct outline_format {
    const char* item;     // an item's start tag up to its attributes
    const char* preamble; // after `item` (and an identifier): the preamble's text
    const char* note;     // between an item's text and its note
    const char* close;    // an item's end tag
    bool identifiers;     // every item carries a fresh "uuid" attribute
};

constexpr outline_format kOpml{"<outline", " text=\"&gt;&gt;Preamble&lt;&lt;\" _note=\"",
                               "\" _note=\"", "</outline>\n", false};
constexpr outline_format kItmz{"<topic ", "text=\"&gt;&gt;Preamble&lt;&lt;\" note=\"", "\" note=\"",
                               "</topic>\n", true};

// Draws the identifiers of one map's topics. Every map gets new ones: the engine's
// generator starts alike for every note.
struct identifiers {
    orv_random random;
    bool seeded = false;
    void put(DString* out) {
        if (!seeded) random.seed(std::random_device{}());
        seeded = true;
        CStringPtr id(uuid_new(random));
        d_string_append(out, "uuid=\"");
        if (id) d_string_append(out, id.get());
        d_string_append(out, "\" ");
    }
};

// The start tag of an item up to its first attribute.
void put_item(DString* out, const outline_format& format, identifiers& ids) {
    put(out, format.item);
    if (format.identifiers) ids.put(out);
}

// The metadata item, one child for each key, when the note has metadata.
void put_metadata(DString* out, scratch_pad* scratch, const outline_format& format,
                  identifiers& ids) {
    if (scratch->metadata_table.empty()) return;
    put_item(out, format, ids);
    put(out, format.identifiers ? "text=\"&gt;&gt;Metadata&lt;&lt;\">\n"
                                : " text=\"&gt;&gt;Metadata&lt;&lt;\">\n");
    for (const auto& entry : scratch->metadata_table) {
        put_item(out, format, ids);
        put(out, format.identifiers ? "text=\"" : " text=\"");
        print_attribute_text(out, entry.key.c_str());
        put(out, format.note);
        print_attribute_text(out, entry.value ? entry.value->value : nullptr);
        put(out, "\"/>\n");
    }
    put(out, format.close);
}

// One export's outline: the items still open, innermost last, and whether the
// innermost item's note is still to be written (its start tag is then unfinished).
class outline_writer {
  public:
    outline_writer(const outline_format& format, DString* out, const char* source,
                   scratch_pad* scratch)
        : format_(format), out_(out), source_(source), scratch_(scratch) {}

    // Each token of the chain; only the document and headers write.
    void write_chain(const token* t) {
        for (; t; t = t->next) {
            if (t->type == DOCUMENT)
                write_document(t);
            else if (is_header(t))
                write_header(t);
        }
    }

  private:
    void write_header(const token* header) {
        add(header);
        put(out_, " text=\"");
        print_header_text(out_, source_, header);
        trim_trailing_whitespace_d_string(out_);
        put(out_, format_.note);
    }

    void write_document(const token* document) {
        if (format_.identifiers) {
            put(out_, "<iThoughts>\n<topic ");
            ids_.put(out_);
            put(out_, "text=\"");
            print_attribute_text(out_, metadata_value(scratch_, "title"));
            put(out_, "\">\n");
        } else {
            put(out_, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<opml version=\"1.0\">\n");
            orv_export_title_opml(out_, scratch_);
            put(out_, "<body>\n");
        }
        open_preamble(document);
        // Only the document's own headers are items; nothing deeper is looked at.
        for (const token* t = document->child; t; t = t->next)
            if (is_header(t)) write_header(t);
        add(document);
        write_metadata();
        put(out_, format_.identifiers ? "</topic></iThoughts>\n" : "</body>\n</opml>\n");
    }

    // The text before the first header, when there is some, is an item of its own.
    void open_preamble(const token* document) {
        const token* first = document->child;
        while (first && first->type == BLOCK_META)
            first = first->next;
        if (!first || is_header(first)) return;
        put_item(out_, format_, ids_);
        put(out_, format_.preamble);
        note_pending_ = true;
        open_.push_back(first);
    }

    void write_metadata() { put_metadata(out_, scratch_, format_, ids_); }

    short level_of(const token* t) const {
        const short base = scratch_->base_header_level;
        if (t->type >= BLOCK_H1 && t->type <= BLOCK_H6)
            return static_cast<short>(t->type - BLOCK_H1 + base);
        if (t->type == BLOCK_SETEXT_1) return base;
        if (t->type == BLOCK_SETEXT_2) return static_cast<short>(base + 1);
        if (t->type == DOCUMENT) return 0;
        return static_cast<short>(99 + base);
    }

    // Finishes the innermost item's note, closes the items `t` does not nest in, and
    // opens `t`'s item (unless `t` is the document, which closes them all).
    void add(const token* t) {
        if (!open_.empty() && note_pending_) {
            const token* p = open_.back();
            size_t start = p->start;
            if (p->type >= BLOCK_H1 && p->type <= BLOCK_H6)
                start = p->start + p->len;
            else if (p->type == BLOCK_SETEXT_1 || p->type == BLOCK_SETEXT_2)
                start = p->next ? p->next->start : p->start + p->len;
            const size_t end = t->type == DOCUMENT ? t->start + t->len : t->start;
            if (end > start) print_attribute_text(out_, source_, start, end - start);
            put(out_, "\">");
            note_pending_ = false;
        }
        const short level = level_of(t);
        while (!open_.empty() && level_of(open_.back()) >= level) {
            put(out_, format_.close);
            open_.pop_back();
        }
        if (t->type == DOCUMENT) return;
        open_.push_back(t);
        put_item(out_, format_, ids_);
        note_pending_ = true;
    }

    const outline_format& format_;
    DString* out_;
    const char* source_;
    scratch_pad* scratch_;
    std::vector<const token*> open_;
    bool note_pending_ = false;
    identifiers ids_;
};

} // namespace

void orv_print_source_opml(DString* out, const char* source, size_t start, size_t len) {
    print_attribute_text(out, source, start, len);
}

void orv_print_source_itmz(DString* out, const char* source, size_t start, size_t len) {
    print_attribute_text(out, source, start, len);
}

void orv_export_header_opml(DString* out, const char* source, const token* header) {
    if (out && source && header) print_header_text(out, source, header);
}

void orv_export_header_itmz(DString* out, const char* source, const token* header) {
    if (out && source && header) print_header_text(out, source, header);
}

void orv_export_title_opml(DString* out, scratch_pad* scratch) {
    if (!out || !scratch) return;
    const char* title = metadata_value(scratch, "title");
    if (!title) return;
    put(out, "<head><title>");
    print_attribute_text(out, title);
    put(out, "</title></head>\n");
}

void orv_export_token_tree_opml(DString* out, const char* source, const token* first,
                                scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    outline_writer(kOpml, out, source, scratch).write_chain(first);
}

void orv_export_token_tree_itmz(DString* out, const char* source, const token* first,
                                scratch_pad* scratch) {
    if (!out || !source || !scratch) return;
    outline_writer(kItmz, out, source, scratch).write_chain(first);
}

void orv_export_opml(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    orv_export_token_tree_opml(out, source, root, scratch);
}

void orv_export_itmz(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    orv_export_token_tree_itmz(out, source, root, scratch);
}

void print_uuid_itmz(DString* out) {
    if (out) identifiers().put(out);
}

void orv_export_title_itmz(DString* out, scratch_pad* scratch) {
    if (!out || !scratch) return;
    put(out, "<topic ");
    print_uuid_itmz(out);
    put(out, "text=\"");
    print_attribute_text(out, metadata_value(scratch, "title"));
    put(out, "\">\n");
}

void orv_export_metadata_opml(DString* out, scratch_pad* scratch) {
    identifiers none;
    if (out && scratch) put_metadata(out, scratch, kOpml, none);
}

void orv_export_metadata_itmz(DString* out, scratch_pad* scratch) {
    identifiers ids;
    if (out && scratch) put_metadata(out, scratch, kItmz, ids);
}

DString* itmz_create(DString* xml, orv_engine* e) {
    if (!xml || !e) return nullptr;
    DStringPtr result = make_d_string();
    if (!result) return nullptr;
    zip_archive archive;
    zip_new_archive(&archive, &e->state->errors);
    if (!zip_add_member(&archive, "mapdata.xml", xml->text, xml->length, kZipLevelBest))
        e->state->report("Error adding asset to zip.\n");
    if (!zip_finalize_archive(&archive, result.get()))
        e->state->report("Error finalizing zip archive.\n");
    return result.release();
}

DString* itmz_style() {
    return d_string_new(
        "<style version=\"2\" name=\"\" canvasStyle=\"0\" mapLayout=\"1\" topicHugging=\"1\" "
        "layoutDensity=\"0\" radialLayout=\"0\" mapViewStyle=\"0\" level1LinkStyle=\"5\" "
        "level1LinkStyleTapered=\"1\" levelNLinkStyle=\"3\" linkThickness=\"2\" autoAlign=\"1\" "
        "calloutShape=\"0\" rainbow=\"0\" rainbowStartColor=\"\" rainbowRange=\"0\" "
        "rainbowClockwise=\"1\" rainbowAngularDistribution=\"0\" inheritColor=\"1\"  "
        "calloutFont=\"HelveticaNeue | Helvetica Neue |  | \" calloutFontSize=\"14\" "
        "noteFont=\"HelveticaNeue | Helvetica Neue |  | \" noteFontSize=\"14\">"
        "<level n=\"0\" topicShape=\"2\" textFont=\"Helvetica | Helvetica |  | \" "
        "textFontSize=\"14\" />"
        "<level n=\"1\" topicShape=\"0\" />"
        "</style>");
}

// SPDX-License-Identifier: MIT
// OpenDocument token writer: the rule of every token type, for running text and for
// the code (raw) and math sub-writers, walked by the writer driver. The tree is only
// read: markers a rule consumes are hidden from the walk, not retyped.
#include "processor/engine_state.h"
#include "processor/export.h"
#include "processor/label.h"
#include "processor/links.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/scanners.h"
#include "processor/writer.h"
#include "processor/writer_driver.h"
#include "processor/writer_metadata.h"
#include "processor/writer_opendocument.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

namespace {

// Appends the bytes unchanged, without any XML escaping. It is meant for markup and fixed texts
// that are already escaped; text from the note goes through odf_put_text or odf_put_attribute
// instead.
inline void put(DString* out, std::string_view s) {
    // The length is passed along, so the view needs no terminating zero.
    d_string_append_c_array(out, s.data(), s.size());
}

// Decimal form without locale or allocation. 24 bytes hold any 64-bit value, at most 19 digits and
// a sign, so the conversion cannot run out of room and its error code is not looked at.
inline void put_int(DString* out, long n) {
    char digits[24];
    // to_chars writes no terminating zero; the length comes from the returned end, so -12 gives 3
    // bytes.
    const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    d_string_append_c_array(out, digits, static_cast<size_t>(end - digits));
}

// A view into the source, not a copy: it is valid as long as the source buffer is.
inline std::string_view source_of(const char* source, const token* t) {
    return {source + t->start, t->len};
}

// Tells an opening marker from a closing one by position: with a pair at 3 and 9, the token at 3
// gives true and the one at 9 false. An unmatched token also gives false, so rules that treat
// false as "closer" test mate() first.
bool opens_before_mate(const token* t) {
    return t->mate() && t->start < t->mate()->start;
}

bool is_blank(unsigned type) {
    return type == INDENT_TAB || type == INDENT_SPACE || type == NON_INDENT_SPACE;
}

// The comparison relies on the bare fence types being consecutive in the token enumeration. A null
// token is accepted and is no fence.
bool is_closing_fence_line(const token* t) {
    return t && ((t->type >= LINE_FENCE_BARE_3 && t->type <= LINE_FENCE_BARE_5) ||
                 t->type == CODE_FENCE_LINE);
}

// A dimension as written in a note, lower-cased, with a final "px" read as points.
std::string dimension_px_to_pt(const char* value) {
    // A missing value becomes an empty string, which passes through the steps below unchanged.
    std::string d(value ? value : "");
    // The cast to unsigned char is needed because tolower is undefined for negative values, which
    // bytes above 127 are where char is signed.
    for (char& c : d)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    // Only the unit is replaced, the number stays: "300PX" becomes "300pt". The size test comes
    // first because compare throws when its start lies outside the string.
    if (d.size() >= 2 && d.compare(d.size() - 2, 2, "px") == 0) d.replace(d.size() - 2, 2, "pt");
    return d;
}

// The first attribute with the key wins. Null means the attribute is absent, while one present
// without a value gives an empty string; image() chooses its layout by that difference. A null
// link has no attributes.
const char* attribute_value(const struct link* l, const char* key) {
    for (const attr* a = l ? l->attributes : nullptr; a; a = a->next)
        if (a->key && strcmp(a->key, key) == 0) return a->value ? a->value : "";
    return nullptr;
}

// An image alone in its paragraph (optionally followed by its destination or
// reference, a line end and a final hard break) stands as a figure.
bool image_stands_alone(const token* image) {
    // Anything before the image in its chain makes it an inline image.
    if (image->prev()) return false;
    const token* t = image->next;
    // The optional parts are stepped over in the order they can follow: destination or reference,
    // then one line end. Each step tests for the end of the chain, so an image with nothing after
    // it passes straight to the last test.
    if (t && (t->type == PAIR_PAREN || t->type == PAIR_BRACKET)) t = t->next;
    if (t && t->type == NEWLINE) t = t->next;
    // A hard break counts as the paragraph's end only if it is the last token; text after it keeps
    // the image inline.
    return !t || (t->type == LINEBREAK && !t->next);
}

// A table's first part ends with the row of column alignments, which is not written.
template <class Driver> void hide_alignment_row(Driver& d, const token* t) {
    // The token may be a header or a section, so its parent decides: only the part that
    // table_first_part names holds the alignment row, as its last child. The row is hidden and not
    // removed, because table_start reads the alignments from the tree.
    const token* table = d.ancestor();
    if (t->child && table && table->type == BLOCK_TABLE && table_first_part(table) == t)
        d.hide(token_chain_last(t->child));
}

// Sub-writers a rule chooses for its children.
enum mode : uint8_t { kText = 0, kRaw = 1, kMath = 2 };

// The tokens whose rule is a fixed text, their own source text or nothing, whatever the
// export's state: one table instead of a rule each.
struct simple_rule {
    // kNone means the type has no entry, and text_rule goes on to its switch. It differs from a
    // fixed empty text, which settles the token without output.
    enum : uint8_t { kNone, kFixed, kSource } kind = kNone;
    const char* text = "";
};

// Built at compile time by calling the lambda on the spot, and indexed by token type. A type
// outside the array would stop the compilation, since the initializer must be a constant
// expression.
constexpr auto kSimpleRules = [] {
    std::array<simple_rule, 256> rules{};
    // The texts go out through put(), so they have to be escaped here already, as "&lt;" and
    // "&gt;" are below.
    const auto fixed = [&rules](unsigned type, const char* text) {
        rules[type] = {simple_rule::kFixed, text};
    };
    // An empty text swallows the token silently. Without an entry, a type that has no case in
    // text_rule either would be reported as unknown.
    fixed(LINE_SETEXT_2, "");
    fixed(BLOCK_EMPTY, "");
    fixed(BLOCK_HTML, "");
    fixed(BLOCK_META, "");
    fixed(PAIR_HTML_COMMENT, "");
    fixed(TABLE_DIVIDER, "");
    fixed(SKIPPED, "");
    fixed(HEADER_LABEL, "");
    fixed(OBJECT_REPLACEMENT, "");
    // Covers the whole run of marker types between the two ends, so a type inserted between them
    // in the enumeration is silenced as well.
    for (unsigned type = MARKER_BLOCKQUOTE; type <= MARKER_DEFLIST_COLON; ++type)
        fixed(type, "");
    // These markers show as text where a change is not processed. When critic() processes one, it
    // hides the markers before the walk reaches them, so these entries are not used for it.
    fixed(CRITIC_ADD_OPEN, "{++");
    fixed(CRITIC_ADD_CLOSE, "++}");
    fixed(CRITIC_DEL_OPEN, "{--");
    fixed(CRITIC_DEL_CLOSE, "--}");
    fixed(CRITIC_COM_OPEN, "{&gt;&gt;");
    fixed(CRITIC_COM_CLOSE, "&lt;&lt;}");
    fixed(CRITIC_SUB_OPEN, "{~~");
    fixed(CRITIC_SUB_DIV, "~&gt;");
    fixed(CRITIC_SUB_DIV_A, "~");
    fixed(CRITIC_SUB_DIV_B, "&gt;");
    fixed(CRITIC_SUB_CLOSE, "~~}");
    fixed(CRITIC_HI_OPEN, "{==");
    fixed(CRITIC_HI_CLOSE, "==}");
    fixed(STAR, "*");
    // Start and stop are separate tokens, each writing half of a span. The surrounding
    // PAIR_EMPHASIS and PAIR_STRONG write nothing themselves, so the balance of the XML depends on
    // starts and stops coming in pairs.
    fixed(EMPH_START, "<text:span text:style-name=\"ORV-Italic\">");
    fixed(STRONG_START, "<text:span text:style-name=\"ORV-Bold\">");
    fixed(EMPH_STOP, "</text:span>");
    fixed(STRONG_STOP, "</text:span>");
    fixed(BRACKET_LEFT, "[");
    fixed(BRACKET_RIGHT, "]");
    fixed(BRACKET_ABBREVIATION_LEFT, "[>");
    fixed(BRACKET_CITATION_LEFT, "[#");
    // Openers left unmatched are the note's text.
    fixed(BRACKET_FOOTNOTE_LEFT, "[^");
    fixed(BRACKET_GLOSSARY_LEFT, "[?");
    fixed(BRACKET_IMAGE_LEFT, "![");
    fixed(BRACKET_VARIABLE_LEFT, "[%");
    fixed(PAREN_LEFT, "(");
    fixed(PAREN_RIGHT, ")");
    fixed(COLON, ":");
    fixed(EQUAL, "=");
    fixed(PLUS, "+");
    fixed(SLASH, "/");
    fixed(ANGLE_LEFT, "&lt;");
    fixed(ANGLE_RIGHT, "&gt;");
    fixed(BRACE_DOUBLE_LEFT, "{{");
    fixed(BRACE_DOUBLE_RIGHT, "}}");
    // Running text shows one ampersand for both forms. raw_rule differs for the long one, where
    // code must show the entity as it was spelled.
    fixed(AMPERSAND, "&amp;");
    fixed(AMPERSAND_LONG, "&amp;");
    // A tab needs its own element, because OpenDocument treats a literal tab in text as white
    // space that may collapse into one blank.
    fixed(INDENT_TAB, "<text:tab/>");
    fixed(INDENT_SPACE, " ");
    fixed(NON_INDENT_SPACE, " ");
    // Tokens that stand for themselves. Their text depends on the source, so only the kind is set
    // and text_rule sends the source range through odf_put_text. PAIR_RAW_FILTER gets here when no
    // code span before it has consumed it.
    for (unsigned type :
         {PAIR_RAW_FILTER, UNDERSCORE,  PIPE, HASH_1,      HASH_2,    HASH_3,       HASH_4,
          HASH_5,          HASH_6,      TOC,  TOC_SINGLE,  TOC_RANGE, BACKSLASH,    RAW_FILTER_LEFT,
          BRACE_LEFT,      BRACE_RIGHT, HASH, LIST_NUMBER, PERCENT,   RESERVED_225, TEXT})
        rules[type].kind = simple_rule::kSource;
    return rules;
}();
// The table must have a slot for each token type; a larger enumeration stops the build here
// instead of leaving types without a rule.
static_assert(TOKEN_TYPE_COUNT <= 256);

// State of one export. The driver calls enter() for a token, walks its children if the answer is
// visit::children, and calls exit() afterwards. What a rule changes for its subtree is saved in
// d.word() and put back in exit(), so nested blocks restore each other's settings in reverse
// order.
struct OdfWriter {
    using driver = writer_driver<OdfWriter>;
    // Keeps the pointer without owning it, so the scratch pad has to outlive the writer.
    explicit OdfWriter(scratch_pad* scratch) : pad(scratch) {}

    scratch_pad* pad;
    // The token type whose paragraph style the next paragraph takes: blockquotes and
    // definitions give "Quotations", notes "Footnote", anything else "Standard".
    unsigned short paragraph_type = BLOCK_PARA;
    // The paragraph of a note written inline ('[^text]'), which holds its bracket's
    // tokens as they are: its markers are passed over (see inline_note_parts_of).
    const token* inline_note = nullptr;
    short tight_list = 0; // kept as the other writers keep it; no effect here
    // True between entering and leaving a table's header part; table_cell picks the heading style
    // by it.
    bool in_table_head = false;
    // The column of the current cell, counted in spanned columns: zero at each row's start,
    // advanced when a cell ends.
    int table_column_index = 0;
    autolink_scan autolinks; // what the angle-bracket pairs so far showed of the text

    // A note cannot stand inside a note. A note referenced from a note's text shows
    // its number there and is written once, after the outermost note.
    struct pending_note {
        // May be null when the lookup finds no entry; note_body then writes an empty body.
        const footnote* note;
        // The first letter selects the note class in note_element. Comparisons and the hash use
        // the pointer, not the text, so each kind must keep passing the same literal.
        const char* id_prefix; // "fn", "gn", "cite"
        // Position among the used notes of its kind, counted from 1. Together with the prefix it
        // forms the note's id, such as "fn3".
        int64_t number;
    };
    // Above zero while a note's body is being written. References met then are put off instead of
    // opening a second note element inside the first.
    int note_depth = 0;
    // Worked off in order of first reference, and it can grow while it is being worked off.
    std::vector<pending_note> deferred;
    // The notes in `deferred`, so that a note nested in many others is looked up
    // rather than searched for among them all.
    struct note_key_hash {
        // The standard library has no hash for pairs. One half is shifted so that the two pointers
        // do not enter the result in the same way.
        size_t operator()(const std::pair<const footnote*, const char*>& k) const {
            return std::hash<const void*>()(k.first) ^ (std::hash<const void*>()(k.second) << 1);
        }
    };
    // Holds the same notes as the list and must be filled and cleared together with it, or a later
    // note would be taken for one already waiting.
    std::unordered_set<std::pair<const footnote*, const char*>, note_key_hash> deferred_notes;

    visit enter(driver& d, const token* t, uint8_t m);
    // Inlined into the walk, which makes one copy of it for notes with marked terms
    // and one for the rest.
    [[gnu::always_inline]] void exit(driver& d, const token* t, uint8_t m);

    // Rules
    visit text_rule(driver& d, const token* t);
    visit raw_rule(driver& d, const token* t);
    visit math_rule(driver& d, const token* t);
    void fenced_code(driver& d, const token* t);
    void header(driver& d, const token* t, int level);
    void table_start(driver& d, const token* t);
    void table_caption(driver& d, const token* t);
    visit table_cell(driver& d, const token* t);
    void code_span(driver& d, const token* t);
    void angle_link(driver& d, const token* t);
    void bracket(driver& d, const token* t);
    void link(driver& d, const token* text, const struct link* l);
    void image(driver& d, const token* text, const struct link* l, bool figure);
    visit critic(driver& d, const token* t);
    void note(driver& d, const token* t, const token* locator);
    void footnote_note(driver& d, const token* t);
    void glossary_note(driver& d, const token* t);
    void abbreviation_note(driver& d, const token* t);
    void citation_note(driver& d, const token* t, const token* locator);
    void unresolved_note(driver& d, const token* t, std::string_view open);
    void note_body(driver& d, const footnote* note, unsigned short type);
    void note_element(driver& d, const pending_note& p);
    void write_note(driver& d, const pending_note& p);
    void variable(driver& d, const token* t);
    void toc(driver& d, const token* t);
    void toc_entries(driver& d, int* position, short current_min, short min_level, short max_level);
    void unknown(const driver& d, const token* t);

    // Writes `t`'s children less its opening marker and that marker's mate.
    void children_without_markers(driver& d, const token* t, uint8_t m = kText) {
        // The first child is taken to be the opening marker. Its mate is recognised by identity,
        // so other brackets inside stay, and an opener without a mate drops nothing but itself. A
        // token without children writes nothing.
        const token* opener = t->child;
        const token* closer = opener ? opener->mate() : nullptr;
        for (const token* c = opener ? opener->next : nullptr; c; c = c->next)
            if (c != closer) d.write_token(c, m);
    }
    // The code is passed apart from the token because they can differ: a double backtick used as a
    // quote asks for QUOTE_LEFT_DOUBLE. Without smart typography the source spelling is shown.
    void smart_or_source(driver& d, const token* t, unsigned short code) {
        if (pad->extensions & EXT_SMART)
            orv_print_localized_char_opendocument(d.out, code, pad);
        else
            odf_put_text(d.out, source_of(d.source, t));
    }
    // Asked before a link, image, note or table of contents is written; what it took is then
    // reported through expansion_spent.
    bool expansion_allowed(driver& d);
    // Charges the output grown since `before`. Rules may trim trailing text, so the length can
    // have shrunk; that counts as zero instead of wrapping around. The subtraction stops at zero
    // too: with 10 bytes left, writing 25 leaves 0.
    void expansion_spent(const driver& d, size_t before) {
        const size_t written = d.out->length > before ? d.out->length - before : 0;
        pad->expansion_left -= std::min(written, pad->expansion_left);
    }
    // The same, less what the references written inside counted already, while the
    // allowance fell from `left_before`: each byte counts once, where it was written.
    void expansion_spent(const driver& d, size_t before, size_t left_before) {
        // With output grown from 100 to 400 and the allowance down from 1000 to 800 meanwhile, 300
        // bytes were written and 200 already charged, so 100 more are taken and 700 remain.
        const size_t written = d.out->length > before ? d.out->length - before : 0;
        const size_t counted = left_before - pad->expansion_left;
        // Trimming can leave fewer bytes than were charged inside; the result is then zero, not an
        // unsigned wrap.
        const size_t own = written > counted ? written - counted : 0;
        pad->expansion_left -= std::min(own, pad->expansion_left);
    }
    // A note's element, counted as it is written (see write_note).
    void counted_note_element(driver& d, const pending_note& p) {
        // Both values have to be taken before the element is written, since references in its body
        // lower the allowance themselves.
        const size_t before = d.out->length;
        const size_t left_before = pad->expansion_left;
        note_element(d, p);
        expansion_spent(d, before, left_before);
    }
};

// Whether a reference may still be written in full: notes repeat their whole text at
// each reference, so a note would otherwise write exponentially more than its size.
// The first refusal says so in the output.
bool OdfWriter::expansion_allowed(driver& d) {
    // The test asks whether anything is left, not whether the next item fits. The last item
    // admitted is written whole and may overrun the allowance.
    if (pad->expansion_left > 0) return true;
    // The flag lives in the scratch pad and is set before writing, so the notice appears once, at
    // the first refusal, and later refusals are silent.
    if (!pad->expansion_cut) {
        pad->expansion_cut = true;
        put(d.out, "<text:span text:style-name=\"ORV-Bold\">[References are not expanded from "
                   "here on: this note's references would write more than ");
        // The figure shown is the starting allowance: a fixed floor plus a share for each readable
        // source byte.
        put_int(d.out, static_cast<long>(kExpansionFloor +
                                         kExpansionPerSourceByte * pad->source_readable));
        put(d.out, " bytes.]</text:span>");
    }
    return false;
}

// Reported through the engine's sink with a description of the token (its type, place
// and the start of its text); nothing is written for it.
void OdfWriter::unknown(const driver& d, const token* t) {
    // Caps the printed text, so that a token spanning a large block does not flood the report.
    constexpr uint32_t kShown = 64; // bytes of the token's text in the description
    // The precision given to "%.*s" bounds the read, as token text is not zero-terminated. It has
    // to be an int, hence the cast.
    pad->engine_state->report("Unknown token type: %d\n* (%d) %lu:%lu\t'%.*s'\n", t->type, t->type,
                              static_cast<unsigned long>(t->start),
                              static_cast<unsigned long>(t->len),
                              static_cast<int>(std::min(t->len, kShown)), d.source + t->start);
}

visit OdfWriter::enter(driver& d, const token* t, uint8_t m) {
    // The mode belongs to the token's place in the walk: a rule sets it for its children, and any
    // value other than raw or math means running text.
    switch (m) {
    case kRaw:
        return raw_rule(d, t);
    case kMath:
        return math_rule(d, t);
    default:
        return text_rule(d, t);
    }
}

// What a rule left for after the children; the word holds what it must restore.
inline void OdfWriter::exit(driver& d, const token* t, uint8_t m) {
    // In raw and math mode the same token types opened no element and stored no word, so closing
    // one here would unbalance the XML.
    if (m != kText) return; // the sub-writers add nothing after children
    DString* out = d.out;
    switch (t->type) {
    case BLOCK_BLOCKQUOTE:
        // Gives back the style in force outside the quote, which is again "Quotations" when the
        // quote is nested in another.
        paragraph_type = static_cast<unsigned short>(d.word());
        d.pending_newlines = 0;
        break;
    case BLOCK_DEFINITION_LIST:
        // pad(n) makes sure of n line ends, and pending_newlines states how many already count as
        // there. Writing a line end and setting 1 go together; a wrong count shows as missing or
        // surplus empty lines.
        d.pad(1);
        d.pending_newlines = 1;
        break;
    case BLOCK_DEFINITION: {
        // Unpacks what entering the definition packed: bit 0 says whether a paragraph was opened
        // here, bits 1 to 16 hold the list tightness, and the paragraph type stands above. A word
        // of 5<<17 | 1<<1 | 1 gives back type 5, tightness 1 and an open paragraph.
        const int64_t word = d.word();
        if (word & 1) put(out, "</text:p>");
        tight_list = static_cast<short>((word >> 1) & 0xFFFF);
        paragraph_type = static_cast<unsigned short>(word >> 17);
        d.pending_newlines = 0;
        break;
    }
    case BLOCK_TERM:
        put(out, "</text:span></text:p>\n");
        d.pending_newlines = 2;
        break;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE:
        d.pad(2);
        put(out, "</text:list>");
        // Each list saved the value of the list around it, so the outer one continues as before.
        tight_list = static_cast<short>(d.word());
        d.pending_newlines = 0;
        break;
    case BLOCK_LIST_ITEM:
        put(out, "</text:list-item>");
        d.pending_newlines = 0;
        break;
    case BLOCK_LIST_ITEM_TIGHT:
        // Closes the paragraph the item opened itself. If its first child was a paragraph block,
        // that block wrote its own end tag.
        if (d.word()) put(out, "</text:p>");
        put(out, "</text:list-item>");
        d.pending_newlines = 0;
        break;
    case BLOCK_PARA:
        put(out, "</text:p>");
        d.pending_newlines = 0;
        break;
    case BLOCK_TABLE:
        // The caption follows the table element, so the table is closed first. table_caption also
        // takes the caption paragraph out of the walk.
        d.pad(1);
        put(out, "</table:table>\n");
        table_caption(d, t);
        d.pending_newlines = 0;
        break;
    case BLOCK_TABLE_HEADER:
        in_table_head = false;
        d.pending_newlines = 1;
        break;
    case BLOCK_TABLE_SECTION:
        d.pending_newlines = 0;
        break;
    case TABLE_ROW:
        put(out, "</table:table-row>\n");
        d.pending_newlines = 0;
        break;
    case TABLE_CELL:
        put(out, "</text:p>\n</table:table-cell>\n");
        // Moves on by as many columns as the cell spans: after "||" the next cell is two columns
        // further. The last cell has nothing after it and counts as one. The cap keeps a very long
        // run of dividers from adding a huge number to the index.
        table_column_index +=
            t->next ? static_cast<int>(std::min<uint32_t>(t->next->len, 1024)) : 1;
        d.pending_newlines = 0;
        break;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        // The word is set only where critic() opened a span; accepted, rejected or unprocessed
        // changes have none to close.
        if (d.word()) put(out, "</text:span>");
        break;
    case PAIR_MATH:
        put(out, "</text:span>");
        break;
    case PAIR_BRACKET:
        if (d.word()) put(out, "</text:a>");
        break;
    default:
        break;
    }
}

// Tries the table of fixed rules first, then the switch. A case that returns visit::done has
// written the whole token with its children; one that returns visit::children may leave an end tag
// to exit().
visit OdfWriter::text_rule(driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    const uint64_t ext = pad->extensions;
    const bool smart = ext & EXT_SMART;
    // Keeps the index inside the table; a larger type falls to the switch.
    if (t->type < kSimpleRules.size()) {
        const simple_rule& rule = kSimpleRules[t->type];
        if (rule.kind == simple_rule::kFixed) {
            put(out, rule.text);
            return visit::done;
        }
        if (rule.kind == simple_rule::kSource) {
            odf_put_text(out, source_of(source, t));
            return visit::done;
        }
    }
    switch (t->type) {
    // Containers without an element of their own
    case DOCUMENT:
    case LINE_LIST_BULLETED:
    case LINE_LIST_ENUMERATED:
    case PAIR_BRACE:
    case PAIR_BRACE_DOUBLE:
    case PAIR_EMPHASIS:
    case PAIR_PAREN:
    case PAIR_QUOTE_SINGLE:
    case PAIR_QUOTE_DOUBLE:
    case PAIR_SUBSCRIPT:
    case PAIR_SUPERSCRIPT:
    case PAIR_STAR:
    case PAIR_STRONG:
    case PAIR_UNDERSCORE:
        // Their markers are children too and write the spans themselves, so nothing is opened
        // here. In a strong pair, STRONG_START writes the start tag and STRONG_STOP the end tag.
        return visit::children;
    // Blocks
    case BLOCK_BLOCKQUOTE:
        d.pad(2);
        // Claims two line ends as present, so the first paragraph inside adds no empty lines of
        // its own.
        d.pending_newlines = 2;
        // The old type must be saved before the next line overwrites it; exit() restores it from
        // this word.
        d.word() = paragraph_type;
        paragraph_type = BLOCK_BLOCKQUOTE;
        return visit::children;
    case BLOCK_CODE_FENCED:
        fenced_code(d, t);
        return visit::done;
    case BLOCK_CODE_INDENTED:
        d.pad(2);
        put(out, "<text:p text:style-name=\"Preformatted_20_Text\">");
        // The children are written here in raw mode, so the rule ends with visit::done; returning
        // visit::children would write them a second time.
        d.write_chain(t->child, kRaw);
        put(out, "</text:p>");
        d.pending_newlines = 0;
        return visit::done;
    case BLOCK_DEFINITION_LIST:
        d.pad(2);
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_DEFINITION: {
        d.pad(2);
        // Text has to stand in a paragraph element. A definition that does not start with a
        // paragraph block opens one itself, and bit 0 of the word tells exit() to close it.
        const bool bare = !t->child || t->child->type != BLOCK_PARA;
        // Three values share the one word. The tightness goes through uint16_t, because a negative
        // short would otherwise extend its sign bits over the paragraph type.
        d.word() = static_cast<int64_t>(paragraph_type) << 17 |
                   static_cast<int64_t>(static_cast<uint16_t>(tight_list)) << 1 | (bare ? 1 : 0);
        paragraph_type = BLOCK_DEFINITION;
        const token* second = t->child ? t->child->next : nullptr;
        if (!(second && second->type == BLOCK_EMPTY && second->next)) tight_list = 1;
        if (bare) put(out, "<text:p text:style-name=\"Quotations\">");
        return visit::children;
    }
    case BLOCK_TERM:
        d.pad(2);
        put(out, "<text:p><text:span text:style-name=\"ORV-Bold\">");
        return visit::children;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
        // Relies on BLOCK_H1 to BLOCK_H6 being consecutive: BLOCK_H3 gives 3.
        header(d, t, t->type - BLOCK_H1 + 1);
        return visit::done;
    case BLOCK_SETEXT_1:
        header(d, t, 1);
        return visit::done;
    case BLOCK_SETEXT_2:
        header(d, t, 2);
        return visit::done;
    case BLOCK_HR:
        d.pad(2);
        put(out, "<text:p text:style-name=\"Horizontal_20_Line\"/>");
        d.pending_newlines = 0;
        return visit::done;
    case BLOCK_LIST_BULLETED:
    case BLOCK_LIST_BULLETED_LOOSE:
    case BLOCK_LIST_ENUMERATED:
    case BLOCK_LIST_ENUMERATED_LOOSE: {
        // Saved before the new list sets its own value; exit() puts it back.
        d.word() = tight_list;
        tight_list = (t->type == BLOCK_LIST_BULLETED || t->type == BLOCK_LIST_ENUMERATED) ? 1 : 0;
        d.pad(2);
        const bool bullets = t->type == BLOCK_LIST_BULLETED || t->type == BLOCK_LIST_BULLETED_LOOSE;
        // L1 and L2 are the bulleted and the numbered list style of the style block.
        put(out,
            bullets ? "<text:list text:style-name=\"L1\">" : "<text:list text:style-name=\"L2\">");
        d.pending_newlines = 1;
        return visit::children;
    }
    case BLOCK_LIST_ITEM:
        d.pad(2);
        put(out, "<text:list-item>\n");
        d.pending_newlines = 2;
        return visit::children;
    case BLOCK_LIST_ITEM_TIGHT: {
        d.pad(2);
        put(out, "<text:list-item>\n");
        // As with definitions, an item that starts with plain text needs a paragraph around it.
        const bool bare = !t->child || t->child->type != BLOCK_PARA;
        if (bare) put(out, "<text:p text:style-name=\"P1\">\n");
        // Remembers whether that paragraph was opened, for the matching end tag.
        d.word() = bare;
        d.pending_newlines = 2;
        return visit::children;
    }
    case BLOCK_PARA:
        d.pad(2);
        // The style follows from the surrounding block, not from the paragraph. The four note
        // types share "Footnote", and a type not named here gives "Standard".
        switch (paragraph_type) {
        case BLOCK_BLOCKQUOTE:
        case BLOCK_DEFINITION:
            put(out, "<text:p text:style-name=\"Quotations\">");
            break;
        case PAIR_BRACKET_ABBREVIATION:
        case PAIR_BRACKET_FOOTNOTE:
        case PAIR_BRACKET_GLOSSARY:
        case PAIR_BRACKET_CITATION:
            put(out, "<text:p text:style-name=\"Footnote\">");
            break;
        default:
            put(out, "<text:p text:style-name=\"Standard\">");
        }
        // For an inline note the text of one token is partly marker, so its remainder is written
        // from the source and the token is hidden from the walk. If the token covers bytes 20 to
        // 30 and the text starts at 22, 8 bytes are written. Hiding must come before the children
        // are walked, or the marker would appear.
        if (t == inline_note) {
            const inline_note_parts parts = inline_note_parts_of(t, d.source);
            if (parts.text)
                odf_put_text(out, {d.source + parts.text_from,
                                   parts.text->start + parts.text->len - parts.text_from});
            d.hide(parts.hide_a, parts.hide_b);
        }
        return visit::children;
    case BLOCK_TABLE:
        table_start(d, t);
        return visit::children;
    case BLOCK_TABLE_HEADER:
        d.pad(2);
        // Set before any cell is walked; exit() clears it for the body rows.
        in_table_head = true;
        hide_alignment_row(d, t);
        return visit::children;
    case BLOCK_TABLE_SECTION:
        d.pad(2);
        d.pending_newlines = 2;
        hide_alignment_row(d, t);
        return visit::children;
    case TABLE_ROW:
        put(out, "<table:table-row>\n");
        // Each row counts its columns afresh, otherwise the alignments of the second row would be
        // looked up past the table's end.
        table_column_index = 0;
        return visit::children;
    case TABLE_CELL:
        return table_cell(d, t);
    case BLOCK_TOC:
        toc(d, t);
        return visit::done;
    // Links, notes, code and math
    case PAIR_ANGLE:
        angle_link(d, t);
        return visit::done;
    case PAIR_BACKTICK:
        code_span(d, t);
        return visit::done;
    case PAIR_BRACKET:
    case PAIR_BRACKET_IMAGE:
        bracket(d, t);
        return visit::done;
    case PAIR_BRACKET_ABBREVIATION:
    case PAIR_BRACKET_FOOTNOTE:
    case PAIR_BRACKET_GLOSSARY:
    case PAIR_BRACKET_CITATION:
        // With notes switched off the bracket is plain text, and its opener writes "[^", "[?",
        // "[#" or "[>" from the table.
        if (!(ext & EXT_NOTES)) return visit::children;
        note(d, t, nullptr);
        return visit::done;
    case PAIR_BRACKET_VARIABLE:
        variable(d, t);
        return visit::done;
    case PAIR_MATH:
        put(out, "<text:span text:style-name=\"math\">");
        // The inner tokens follow math_rule, while this token stays in text mode, so exit() closes
        // the span.
        d.children_mode(kMath);
        return visit::children;
    case PAIR_CRITIC_ADD:
    case PAIR_CRITIC_DEL:
    case PAIR_CRITIC_COM:
    case PAIR_CRITIC_SUB_ADD:
    case PAIR_CRITIC_SUB_DEL:
    case PAIR_CRITIC_HI:
        return critic(d, t);
    // CriticMarkup markers outside a processed change
    // Inline markers and text
    case APOSTROPHE:
    case DASH_M:
    case DASH_N:
    case ELLIPSIS:
        smart_or_source(d, t, t->type);
        return visit::done;
    // A backtick run has three readings: without a mate it is text, with a mate of two apostrophes
    // it is an opening double quote, and otherwise it delimits code, where position decides
    // between start and end tag.
    case BACKTICK:
        if (!t->mate())
            odf_put_text(out, source_of(source, t));
        else if (t->mate()->type == QUOTE_RIGHT_ALT)
            smart_or_source(d, t, QUOTE_LEFT_DOUBLE);
        else
            put(out, opens_before_mate(t) ? "<text:span text:style-name=\"Source_20_Text\">"
                                          : "</text:span>");
        return visit::done;
    case QUOTE_SINGLE:
        // A curly quote needs both smart typography and a partner to tell its direction; a lone
        // quote stays straight.
        if (t->mate() && smart)
            orv_print_localized_char_opendocument(
                out, opens_before_mate(t) ? QUOTE_LEFT_SINGLE : QUOTE_RIGHT_SINGLE, pad);
        else
            put(out, "'");
        return visit::done;
    case QUOTE_DOUBLE:
        if (t->mate() && smart)
            orv_print_localized_char_opendocument(
                out, opens_before_mate(t) ? QUOTE_LEFT_DOUBLE : QUOTE_RIGHT_DOUBLE, pad);
        else
            put(out, "&quot;");
        return visit::done;
    case QUOTE_RIGHT_ALT:
        // Two apostrophes become a closing double quote only with a partner, which is the double
        // backtick handled above.
        if (t->mate() && smart)
            orv_print_localized_char_opendocument(out, QUOTE_RIGHT_DOUBLE, pad);
        else
            put(out, "''");
        return visit::done;
    case ESCAPED_CHARACTER: {
        // The byte after the backslash is the character meant. A token of one byte has none and
        // shows the backslash itself.
        const char c = t->len > 1 ? source[t->start + 1] : '\\';
        // An escaped blank becomes the two UTF-8 bytes of U+00A0. In compatibility mode it falls
        // through and stays an ordinary blank.
        if (c == ' ' && !(ext & EXT_COMPATIBILITY))
            put(out, "\302\240"); // no-break space
        else if (c == '\t' || c == '"' || c == '&' || c == '<' || c == '>')
            orv_print_char_opendocument(out, c, false);
        else
            odf_put_text(out, std::string_view(&c, 1));
        return visit::done;
    }
    case HTML_ENTITY:
        // The leading ampersand is escaped, so "&copy;" goes out as "&amp;copy;" and is shown as
        // spelled. XML knows only five named entities by itself; any other left as it stands would
        // make the document malformed.
        put(out, "&amp;");
        if (t->len > 1) odf_put_text(out, std::string_view(source + t->start + 1, t->len - 1));
        return visit::done;
    case HTML_COMMENT_START:
        // Smart typography turns the two hyphens into an en dash, written as a character
        // reference.
        put(out, smart ? "&lt;!&#8211;" : "&lt;!--");
        return visit::done;
    case HTML_COMMENT_STOP:
        put(out, smart ? "&#8211;&gt;" : "--&gt;");
        return visit::done;
    case MATH_PAREN_OPEN:
        // Without a partner no span is opened, since no closing token would end it. The delimiter
        // is then plain text.
        put(out, t->mate() ? "<text:span text:style-name=\"math\">\\(" : "\\(");
        return visit::done;
    case MATH_BRACKET_OPEN:
        put(out, t->mate() ? "<text:span text:style-name=\"math\">\\[" : "\\[");
        return visit::done;
    case MATH_PAREN_CLOSE:
        put(out, t->mate() ? "\\)</text:span>" : "\\)");
        return visit::done;
    case MATH_BRACKET_CLOSE:
        put(out, t->mate() ? "\\]</text:span>" : "\\]");
        return visit::done;
    case MATH_DOLLAR_SINGLE:
    case MATH_DOLLAR_DOUBLE: {
        const bool single = t->type == MATH_DOLLAR_SINGLE;
        // Dollar signs open and close with the same token, so position decides. "$x$" becomes a
        // span around "\(x\)", the double form one around "\[x\]", and a single stray "$" stays.
        if (!t->mate())
            put(out, single ? "$" : "$$");
        else if (opens_before_mate(t))
            put(out, single ? "<text:span text:style-name=\"math\">\\("
                            : "<text:span text:style-name=\"math\">\\[");
        else
            put(out, single ? "\\)</text:span>" : "\\]</text:span>");
        return visit::done;
    }
    case SUPERSCRIPT:
    case SUBSCRIPT: {
        const bool super = t->type == SUPERSCRIPT;
        const char* open = super ? "<text:span text:style-name=\"ORV-Superscript\">"
                                 : "<text:span text:style-name=\"ORV-Subscript\">";
        // Three forms: a paired marker writes a start or an end tag by position; a lone one-byte
        // marker is literal text; a longer token holds its text as a child and writes the complete
        // span.
        if (t->mate()) {
            put(out, opens_before_mate(t) ? open : "</text:span>");
        } else if (t->len == 1) {
            put(out, super ? "^" : "~");
        } else {
            put(out, open);
            d.write_token(t->child);
            put(out, "</text:span>");
        }
        return visit::done;
    }
    case LINEBREAK:
        // A break that ends its chain would leave an empty last line, so it is dropped.
        if (t->next) {
            put(out, "<text:line-break/>\n");
            d.pending_newlines = 0;
        }
        return visit::done;
    case NEWLINE:
        // The end of the paragraph supplies its own line end; one inside the text is kept as white
        // space.
        if (t->next) put(out, "\n");
        return visit::done;
    default:
        unknown(d, t);
        return visit::done;
    }
}

// Code text: everything as it stands, escaped for XML; line ends become line breaks.
visit OdfWriter::raw_rule(driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    switch (t->type) {
    case ANGLE_LEFT:
        put(out, "&lt;");
        break;
    case ANGLE_RIGHT:
        put(out, "&gt;");
        break;
    case AMPERSAND:
        put(out, "&amp;");
        break;
    case AMPERSAND_LONG:
        // Code shows the source spelling, so the entity's own ampersand is escaped: the reader
        // sees "&amp;" and not "&".
        put(out, "&amp;amp;");
        break;
    case CODE_FENCE:
        // Neither the fence nor the token after it belongs to the code; both are passed over.
        d.take_next(1);
        break;
    case QUOTE_DOUBLE:
        put(out, "&quot;");
        break;
    case ESCAPED_CHARACTER: {
        // Nothing is unescaped in code: the backslash is kept and the character follows it.
        put(out, "\\");
        // A lone backslash yields zero here, and nothing more is written.
        const char c = t->len > 1 ? source[t->start + 1] : '\0';
        if (c == '\t' || c == '"' || c == '&' || c == '<' || c == '>')
            orv_print_char_opendocument(out, c, false);
        else if (c)
            odf_put_text(out, std::string_view(&c, 1));
        break;
    }
    case HTML_ENTITY:
        put(out, "&amp;");
        if (t->len > 1) odf_put_text(out, std::string_view(source + t->start + 1, t->len - 1));
        break;
    case HTML_COMMENT_START:
        put(out, "&lt;!--");
        break;
    case HTML_COMMENT_STOP:
        put(out, "--&gt;");
        break;
    case SUPERSCRIPT:
    case SUBSCRIPT:
        // A childless marker is its own text. One with a child writes its sign, and then the child
        // stays in raw mode.
        if (!t->child) {
            odf_put_text(out, source_of(source, t));
            break;
        }
        put(out, t->type == SUPERSCRIPT ? "^" : "~");
        d.children_mode(kRaw);
        return visit::children;
    case INDENT_TAB:
        put(out, "<text:tab/>");
        break;
    case MARKER_H1:
    case MARKER_H2:
    case MARKER_H3:
    case MARKER_H4:
    case MARKER_H5:
    case MARKER_H6:
        // Writes the hash marks and the blanks around them, and stops at the first other byte.
        // Tabs become elements so that they are not collapsed.
        for (size_t i = 0; i < t->len; ++i) {
            const char c = source[t->start + i];
            if (c == '\t')
                put(out, "<text:tab/>");
            else if (c == ' ' || c == '#')
                d_string_append_c(out, c);
            else
                break;
        }
        break;
    case MARKER_LIST_BULLET:
    case MARKER_LIST_ENUMERATOR: {
        odf_put_text(out, source_of(source, t));
        // The blanks after a list marker belong to the code's text.
        size_t end = t->start + t->len;
        // The next token's start ends the run, so that blanks which belong to that token are not
        // written twice. A one-byte marker at 0 with the next token at 4 gives three blanks.
        // Without a next token, the first byte that is neither blank nor tab ends it.
        const size_t limit = t->next ? t->next->start : SIZE_MAX;
        while (end < limit && (source[end] == ' ' || source[end] == '\t'))
            orv_print_char_opendocument(out, source[end++], false);
        break;
    }
    case SKIPPED:
        break;
    case LINEBREAK:
        put(out, "  <text:line-break/>");
        break;
    case NEWLINE:
        put(out, "<text:line-break/>");
        break;
    case MATH_PAREN_OPEN:
    case MATH_PAREN_CLOSE:
    case MATH_BRACKET_OPEN:
    case MATH_BRACKET_CLOSE:
        odf_put_text(out, source_of(source, t));
        break;
    default:
        // Containers have no markup in code. The mode has to be set again for their children, or
        // they would be written as running text.
        if (t->child) {
            d.children_mode(kRaw);
            return visit::children;
        }
        // A leaf without a case of its own, known or not, shows its source text; nothing is
        // reported in this mode.
        odf_put_text(out, source_of(source, t));
    }
    return visit::done;
}

visit OdfWriter::math_rule(driver& d, const token* t) {
    // The delimiters are put in their backslash form without a span, because the pair around them
    // has opened one already. All other tokens take the raw rule.
    switch (t->type) {
    case MATH_PAREN_OPEN:
        put(d.out, "\\(");
        return visit::done;
    case MATH_PAREN_CLOSE:
        put(d.out, "\\)");
        return visit::done;
    case MATH_BRACKET_OPEN:
        put(d.out, "\\[");
        return visit::done;
    case MATH_BRACKET_CLOSE:
        put(d.out, "\\]");
        return visit::done;
    default: {
        const visit v = raw_rule(d, t);
        // raw_rule has just chosen raw mode for the children. Setting math mode over it makes
        // nested delimiters come back to this rule.
        if (v == visit::children) d.children_mode(kMath);
        return v;
    }
    }
}

void OdfWriter::fenced_code(driver& d, const token* t) {
    d.pad(2);
    // The returned string is owned here and released on each of the ways out below. An empty block
    // passes null instead of a first line.
    CStringPtr word(get_fence_language_specifier(t->child ? t->child->child : nullptr, d.source));
    if (word && strncmp(word.get(), "{=", 2) == 0) {
        // A raw block: its text goes out unchanged for the formats it names.
        if (!raw_filter_text_matches(word.get(), EXPORT_ODT) || !t->child) return;
        const token* last = t->child;
        while (last->next)
            last = last->next;
        // A closed block needs a last line that is a closing fence and is not the opening line.
        // Its text runs from the second line's start to the closing fence: from 10 to 42 gives 32
        // bytes.
        if (t->child->next && is_closing_fence_line(last) && last != t->child) {
            const size_t from = t->child->next->start;
            if (last->start > from) odf_put_raw(d.out, {d.source + from, last->start - from});
            d.pending_newlines = 1;
        } else {
            // An unclosed block has no fence to stop at, so the text runs from the end of its
            // first line to the end of the block.
            const size_t from = t->child->start + t->child->len;
            const size_t end = t->start + t->len;
            // The offsets are unsigned; without the test an empty block could turn into a huge
            // length.
            if (end > from) odf_put_raw(d.out, {d.source + from, end - from});
            d.pending_newlines = 0;
        }
        return;
    }
    // The whole block is one paragraph; its line ends become line breaks.
    put(d.out, "<text:p text:style-name=\"Preformatted_20_Text\">");
    // Starts after the opening fence line, so the language name is not shown. The closing fence is
    // left to raw_rule, which skips it.
    if (t->child) d.write_chain(t->child->next, kRaw);
    put(d.out, "</text:p>");
    d.pending_newlines = 0;
}

void OdfWriter::header(driver& d, const token* t, int level) {
    DString* out = d.out;
    d.pad(2);
    put(out, "<text:h text:outline-level=\"");
    // Shifts the level by the base level: a level 2 header under base level 3 becomes level 4, and
    // base level 1 changes nothing.
    put_int(out, level - 1 + pad->base_header_level);
    put(out, "\">");
    if (!(pad->extensions & EXT_NO_LABELS)) {
        // The bookmark is the target of links to this header, including those toc_entries writes.
        // A missing label leaves the name empty but keeps the XML well-formed.
        label_text label(header_label(d.source, t, pad));
        put(out, "<text:bookmark text:name=\"");
        if (label) odf_put_attribute(out, label.get());
        put(out, "\"/>");
    }
    // A manual label "[label]" names the header and is not part of its text.
    const token* manual = find_manual_label(t, d.source);
    for (const token* c = t->child; c; c = c->next)
        if (c != manual) d.write_token(c);
    // Trailing blanks, line ends and tabs of the text go.
    for (size_t before = SIZE_MAX; before != out->length;) {
        // Repeats until a pass removes nothing, because blanks and tabs can alternate. "Title", a
        // tab element and a blank take three passes: the first removes the blank and the tab, the
        // second any blank before it, and the third finds no change. Starting at SIZE_MAX makes
        // the first pass run.
        before = out->length;
        trim_trailing_whitespace_d_string(out);
        constexpr std::string_view kTab = "<text:tab/>";
        if (d_string_view(out).size() >= kTab.size() &&
            d_string_view(out).substr(out->length - kTab.size()) == kTab) {
            out->length -= kTab.size();
            // The length was set by hand, so the terminating zero has to be moved with it.
            out->text[out->length] = '\0';
        }
    }
    put(out, "</text:h>");
    d.pending_newlines = 0;
}

void OdfWriter::table_start(driver& d, const token* t) {
    d.pad(2);
    put(d.out, "<table:table>\n");
    d.pending_newlines = 2;
    // Must come before the column loop, which uses the count it sets. table_cell later reads the
    // alignments it stores, and the row they come from is hidden from the output.
    read_table_column_alignments(d.source, t, pad);
    // One column element for each column counted in the alignment row.
    for (int i = 0; i < pad->table_column_count; ++i)
        put(d.out, "<table:table-column/>\n");
    d.pending_newlines = 1;
}

// The caption paragraph after a table, numbered by the office application; the
// paragraph itself is then not written again.
void OdfWriter::table_caption(driver& d, const token* t) {
    // Everything below relies on this test: the next block exists and its first child is the
    // caption bracket.
    if (!table_has_caption(t)) return;
    const token* caption = t->next->child;
    // In "[caption][label]" the second bracket names the table; with one bracket, the caption
    // supplies the label as well.
    const token* label_token =
        caption->next && caption->next->type == PAIR_BRACKET ? caption->next : caption;
    CStringPtr name(label_from_token(d.source, label_token));
    DString* out = d.out;
    put(out, "<text:p><text:bookmark text:name=\"");
    if (name) odf_put_attribute(out, name.get());
    // The sequence field holds a placeholder text that stays visible until the office application
    // recalculates its fields.
    put(out, "\"/>Table <text:sequence text:name=\"Table\" text:formula=\"ooow:Table+1\" "
             "style:num-format=\"1\"> Update Fields to calculate numbers</text:sequence>:");
    children_without_markers(d, caption);
    put(out, "<text:bookmark-end text:name=\"");
    if (name) odf_put_attribute(out, name.get());
    put(out, "\"/></text:p>\n");
    // The paragraph after the table has been written as the caption, so the walk skips it.
    d.take_next(1);
}

visit OdfWriter::table_cell(driver& d, const token* t) {
    DString* out = d.out;
    put(out, "<table:table-cell");
    // A divider of two or more bars joins columns, and its length is the number of columns: "||"
    // spans 2. exit() advances the column index by the same length, which keeps later cells on
    // their own alignments.
    if (t->next && t->next->type == TABLE_DIVIDER && t->next->len >= 2) {
        put(out, " table:number-columns-spanned=\"");
        put_int(out, t->next->len);
        put(out, "\"");
    }
    // Header cells take the heading style whatever their column's alignment says.
    if (in_table_head) {
        put(out, ">\n<text:p text:style-name=\"Table_20_Heading\"");
    } else {
        put(out, ">\n<text:p");
        // Columns above index 47 are not looked up; they take 'n' and with it the plain table
        // style.
        const char align =
            table_column_index > 47 ? 'n' : table_column_alignment(pad, table_column_index);
        // Upper and lower case give the same style. Left alignment and no alignment both end in
        // the default.
        switch (align) {
        case 'c':
        case 'C':
            put(out, " text:style-name=\"ORV-Table-Center\"");
            break;
        case 'r':
        case 'R':
            put(out, " text:style-name=\"ORV-Table-Right\"");
            break;
        default:
            put(out, " text:style-name=\"ORV-Table\"");
        }
    }
    // The paragraph's start tag was left open for the style attribute and is closed here; exit()
    // writes the end tags of paragraph and cell.
    put(out, ">");
    return visit::children;
}

// A code span: its blanks at both ends and its backtick runs are not written.
void OdfWriter::code_span(driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    const token* opener = t->child;
    // Without a mate the loop below runs to the end of the children, and no token counts as last.
    const token* closer = opener ? opener->mate() : nullptr;
    if (t->next && t->next->type == PAIR_RAW_FILTER) {
        // "`...`{=odt}": the code itself is the output, for the formats it names.
        if (raw_filter_matches(t->next, source, EXPORT_FODT) && opener && closer) {
            // The text between the two backtick runs goes out unescaped. An empty span, where the
            // closer starts right at this offset, writes nothing.
            const size_t from = opener->start + opener->len;
            if (closer->start > from) odf_put_raw(out, {source + from, closer->start - from});
        }
        // The filter is consumed even when it names other formats; the code then leaves no trace
        // in this output.
        d.take_next(1);
        return;
    }
    put(out, "<text:span text:style-name=\"Source_20_Text\">");
    // In an empty span `first` is the closer and `last` the opener, so the loop ends before its
    // first step.
    const token* first = opener ? opener->next : nullptr;
    const token* last = closer ? closer->prev() : nullptr;
    const auto dropped = [](const token* c) {
        return c && (is_blank(c->type) || c->type == NEWLINE || c->type == LINEBREAK ||
                     c->type == NEWLINE_SPACE || c->type == LINEBREAK_SPACE);
    };
    for (const token* c = first; c && c != closer; c = c->next) {
        // Blank tokens are dropped only at the two ends; those between words stay.
        if ((c == first || c == last) && dropped(c)) continue;
        if ((c == first || c == last) && c->type == TEXT) {
            // Blanks inside the end tokens go as well, by narrowing the view and leaving the
            // source as it is. If one token is both first and last it is trimmed on both sides,
            // and one of blanks alone becomes empty.
            std::string_view text = source_of(source, c);
            if (c == first)
                while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
                    text.remove_prefix(1);
            if (c == last)
                while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
                    text.remove_suffix(1);
            odf_put_text(out, text);
            continue;
        }
        if (c->type == ESCAPED_CHARACTER && c->len > 1 && source[c->start + 1] == ' ' &&
            c->next == last && dropped(last)) {
            put(out, "\\"); // its blank went with the span's end
            continue;
        }
        d.write_token(c, kRaw);
    }
    put(out, "</text:span>");
}

void OdfWriter::angle_link(driver& d, const token* t) {
    DString* out = d.out;
    const char* source = d.source;
    CStringPtr url;
    // The scan state is carried from one angle pair to the next, so this call has to see the pairs
    // in document order. The returned address is owned here; null means the text is no link.
    url.reset(autolink_accept(source, t, autolinks));
    if (!url) {
        // Three outcomes without a link: text that is no HTML is written with its angle brackets,
        // a comment gives its inner text, and other HTML is dropped. For "<!--x-->", 8 bytes long,
        // the offset 4 and the length 8-7 leave just the "x".
        if (!scan_html(source + t->start)) {
            d.write_chain(t->child);
        } else if (scan_html_comment(source + t->start) && t->len >= 7) {
            // A comment's text goes out as it is: a way to write raw markup.
            odf_put_raw(out, {source + t->start + 4, t->len - 7});
        }
        return;
    }
    put(out, "<text:a xlink:type=\"simple\" xlink:href=\"");
    // A bare mail address needs the scheme in the target. It is not added to the visible text,
    // which shows the address as written.
    if (scan_email(url.get()) && strncmp(url.get(), "mailto:", 7) != 0) put(out, "mailto:");
    odf_put_attribute(out, url.get());
    put(out, "\">");
    orv_print_string_opendocument(out, url.get(), false);
    put(out, "</text:a>");
}

void OdfWriter::bracket(driver& d, const token* t) {
    // Checked before the allowance and before any link lookup, so that a bracket in front of a
    // citation is not taken for a link of its own.
    if (t->type == PAIR_BRACKET && (pad->extensions & EXT_NOTES) && t->next &&
        t->next->type == PAIR_BRACKET_CITATION) {
        // "[p. 23][#key]": the first bracket is the citation's locator.
        citation_note(d, t->next, t);
        // citation_note has already written the second bracket.
        d.take_next(1);
        return;
    }
    // Past the allowance the bracket is shown with its source marks, and a destination after it
    // follows as text, since nothing is skipped.
    if (!expansion_allowed(d)) {
        d.write_chain(t->child);
        return;
    }
    struct link* l = nullptr;
    short skip = 0;
    bool free_link = false;
    // Finds the target from an inline destination or a definition. It also reports how many
    // following tokens that used up, and whether the result was made for this use alone.
    parse_brackets(d.source, pad, t, &l, &skip, &free_link);
    if (!l) {
        d.write_chain(t->child);
        return;
    }
    // Takes ownership only of a link made for this use. One that is shared with other references
    // must not be freed here.
    LinkPtr one_off(free_link ? l : nullptr);
    const size_t before = d.out->length;
    if (t->type == PAIR_BRACKET)
        link(d, t, l);
    else
        image(d, t, l, image_stands_alone(t));
    expansion_spent(d, before);
    // The destination or reference after the text is part of the link and must not appear as text.
    if (skip > 0) d.take_next(static_cast<unsigned>(skip));
}

void OdfWriter::link(driver& d, const token* text, const struct link* l) {
    DString* out = d.out;
    put(out, "<text:a xlink:type=\"simple\" xlink:href=\"");
    // A link without an address keeps its element with an empty target, so its text still shows.
    if (l->url) odf_put_attribute(out, l->url);
    put(out, "\"");
    if (l->title && *l->title) {
        put(out, " office:name=\"");
        odf_put_attribute(out, l->title);
        put(out, "\"");
    }
    put(out, ">");
    // A marker such as "[#" at 10 is two bytes long, so the byte at 11, the "#", is written before
    // the text. The bracket itself is not.
    const token* opener = text->child;
    // The rest of a longer opening marker ("[#") is part of the text.
    if (opener && opener->len > 1 && opener->next && opener->next->type == TEXT)
        odf_put_text(out, {d.source + opener->start + opener->len - 1, 1});
    children_without_markers(d, text);
    put(out, "</text:a>");
}

void OdfWriter::image(driver& d, const token* text, const struct link* l, bool figure) {
    DString* out = d.out;
    // Builds two nested frames: the outer one holds a text box, the inner one in its first
    // paragraph holds the picture. This lets a caption paragraph stand in the same box under the
    // image.
    put(out,
        "<draw:frame text:anchor-type=\"as-char\"\ndraw:z-index=\"0\" draw:style-name=\"fr1\"");
    const char* width_value = attribute_value(l, "width");
    const char* height_value = attribute_value(l, "height");
    // Ends inside the inner frame's start tag, so that size attributes can follow; the ">" comes
    // just before the image element.
    static constexpr std::string_view kInner =
        "<draw:text-box><text:p><draw:frame text:anchor-type=\"as-char\" draw:z-index=\"1\" ";
    // The width sizes the outer frame. The inner frame gets explicit sizes only when a height is
    // given too. Without a width the outer frame takes 95% and no height is written.
    if (width_value) {
        const std::string width = dimension_px_to_pt(width_value);
        put(out, " svg:width=\"");
        odf_put_attribute(out, width);
        put(out, "\">\n");
        put(out, kInner);
        if (height_value) {
            put(out, "svg:height=\"");
            odf_put_attribute(out, dimension_px_to_pt(height_value));
            put(out, "\" svg:width=\"");
            odf_put_attribute(out, width);
            put(out, "\" ");
        }
    } else {
        put(out, " svg:width=\"95%\">\n");
        put(out, kInner);
    }
    put(out, ">\n<draw:image xlink:href=\"");
    if (l->url) {
        if (pad->package_assets) {
            // The asset has to be registered before it can be looked up. Its stored path then
            // replaces the address below "Pictures/"; without packaging the image keeps pointing
            // to its original address.
            store_asset(pad, l->url);
            const asset* a = extract_asset(pad, l->url);
            put(out, "Pictures/");
            if (a && a->asset_path) odf_put_attribute(out, a->asset_path);
        } else {
            odf_put_attribute(out, l->url);
        }
    }
    put(out, "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\" "
             "draw:filter-name=\"&lt;All formats&gt;\"/>\n</draw:frame></text:p>");
    // "![]" is three bytes long and has no caption text, so it gets no caption even when it stands
    // alone.
    if (figure && text->len > 3) {
        put(out, "\n<text:p>Figure <text:sequence text:name=\"Figure\" "
                 "text:formula=\"ooow:Figure+1\" style:num-format=\"1\"> Update Fields to "
                 "calculate numbers</text:sequence>: ");
        children_without_markers(d, text);
        put(out, "</text:p>");
    }
    put(out, "\n</draw:text-box></draw:frame>\n");
    d.pending_newlines = 1;
}

visit OdfWriter::critic(driver& d, const token* t) {
    const uint64_t ext = pad->extensions;
    const bool accept = ext & EXT_CRITIC_ACCEPT;
    const bool reject = ext & EXT_CRITIC_REJECT;
    const bool on = ext & EXT_CRITIC;
    // The change's markers hidden, then its text bare or in a span of `style`.
    const auto change = [&](const char* style) {
        // The hiding must happen before the children are walked; otherwise the markers would be
        // written from the table of fixed texts.
        d.hide_markers(t);
        if (style) {
            put(d.out, "<text:span text:style-name=\"");
            put(d.out, style);
            put(d.out, "\">");
            // Tells exit() that a span is open. Without a style nothing is stored and nothing is
            // closed.
            d.word() = 1;
        }
        return visit::children;
    };
    switch (t->type) {
    case PAIR_CRITIC_ADD:
        // Rejecting drops the addition with its text, and this is tested before the general
        // switch. With processing off, the change and its markers are shown as typed.
        if (reject) return visit::done;
        if (!on) return visit::children;
        return change(accept ? nullptr : "Underline");
    case PAIR_CRITIC_DEL:
        // The mirror image of an addition: accepting removes the text, rejecting keeps it without
        // a span.
        if (accept) return visit::done;
        if (!on) return visit::children;
        return change(reject ? nullptr : "Strike");
    case PAIR_CRITIC_COM:
        // A comment is no part of either version of the text, so both accepting and rejecting
        // remove it.
        if (accept || reject) return visit::done;
        if (!on) return visit::children;
        return change("Comment");
    case PAIR_CRITIC_SUB_ADD:
        // The new half of a substitution is processed only right after its old half. One standing
        // alone is shown with its markers, so no text is lost to an incomplete change.
        if (!on || !t->prev() || t->prev()->type != PAIR_CRITIC_SUB_DEL) return visit::children;
        if (reject) return visit::done;
        return change(accept ? nullptr : "Underline");
    case PAIR_CRITIC_SUB_DEL:
        // The same test from the other side; both halves must agree that they form a pair, or one
        // would be resolved and the other not.
        if (!on || !t->next || t->next->type != PAIR_CRITIC_SUB_ADD) return visit::children;
        if (accept) return visit::done;
        return change(reject ? nullptr : "Strike");
    default: // PAIR_CRITIC_HI
        // Accepting or rejecting keeps the highlighted text and removes only the colour.
        if (accept || reject) return change(nullptr);
        if (on) return change("Highlight");
        return visit::children;
    }
}

void OdfWriter::unresolved_note(driver& d, const token* t, std::string_view open) {
    // The opener is passed in as text, because the loop over the children skips the marker token.
    put(d.out, open);
    if (!t->child) {
        // A term the automatic search marked: its own text.
        odf_put_text(d.out, source_of(d.source, t));
        put(d.out, "]");
        return;
    }
    d.write_chain(t->child->next);
    const token* last = t->child;
    while (last->next)
        last = last->next;
    // A closing bracket among the children has already written its "]". The test adds one where
    // the chain ends without it, or where there is nothing after the opener.
    if (last == t->child || last->type != BRACKET_RIGHT) put(d.out, "]");
}

// A note's text, written where it is referenced, its paragraphs in the note style.
void OdfWriter::note_body(driver& d, const footnote* note, unsigned short type) {
    // Type, line-end count and inline note are all saved and put back, because the note is written
    // in the middle of another paragraph, which continues afterwards.
    const unsigned short saved = paragraph_type;
    paragraph_type = type;
    const short saved_newlines = d.pending_newlines;
    d.pending_newlines = 2; // the first paragraph starts right after the body's start
    const token* const saved_note = inline_note;
    // A note that owns its content was written inline, and its paragraph still has marker text in
    // it; BLOCK_PARA recognises it by this pointer.
    inline_note = note && note->owns_content ? note->content : nullptr;
    if (note && note->content) d.write_chain(note->content);
    inline_note = saved_note;
    d.pending_newlines = saved_newlines;
    paragraph_type = saved;
}

void OdfWriter::note(driver& d, const token* t, const token* locator) {
    // A refused note is shown in its source form with the marker of its kind, so the reference
    // stays readable.
    if (!expansion_allowed(d)) {
        const std::string_view open = t->type == PAIR_BRACKET_FOOTNOTE   ? "[^"
                                      : t->type == PAIR_BRACKET_GLOSSARY ? "[?"
                                      : t->type == PAIR_BRACKET_CITATION ? "[#"
                                                                         : "[>";
        unresolved_note(d, t, open);
        return;
    }
    // write_note charges each note element itself. Both snapshots are needed so that the last line
    // adds just the rest, such as the glossary term or the reference mark.
    const size_t before = d.out->length;
    const size_t left_before = pad->expansion_left;
    switch (t->type) {
    case PAIR_BRACKET_FOOTNOTE:
        footnote_note(d, t);
        break;
    case PAIR_BRACKET_GLOSSARY:
        glossary_note(d, t);
        break;
    case PAIR_BRACKET_ABBREVIATION:
        abbreviation_note(d, t);
        break;
    default:
        citation_note(d, t, locator);
    }
    expansion_spent(d, before, left_before);
}

// "<text:note>" with the note's text: a footnote, glossary entry or citation (endnote).
void OdfWriter::note_element(driver& d, const pending_note& p) {
    // The id joins prefix and number, as in "fn3" or "cite2". The text:ref-name of a reference
    // uses the same form, so the two have to change together.
    put(d.out, "<text:note text:id=\"");
    put(d.out, p.id_prefix);
    put_int(d.out, static_cast<long>(p.number));
    put(d.out, *p.id_prefix == 'f'   ? "\" text:note-class=\"footnote\"><text:note-body>"
               : *p.id_prefix == 'g' ? "\" text:note-class=\"glossary\"><text:note-body>"
                                     : "\" text:note-class=\"endnote\"><text:note-body>");
    // Raised only around the body, so that references inside it are put off and those after it are
    // written in place again.
    ++note_depth;
    // Citations pass the footnote type; all the note types lead to the same paragraph style.
    note_body(d, p.note, *p.id_prefix == 'g' ? PAIR_BRACKET_GLOSSARY : PAIR_BRACKET_FOOTNOTE);
    --note_depth;
    put(d.out, "</text:note-body></text:note>");
}

void OdfWriter::write_note(driver& d, const pending_note& p) {
    // Inside a note the element is only queued. The set admits each note once, so a hundred
    // references to it from other notes still give one element.
    if (note_depth > 0) {
        if (deferred_notes.emplace(p.note, p.id_prefix).second) deferred.push_back(p);
        return;
    }
    // Each note counts against the allowance as it is written, so that the references
    // in the notes after it see what it took. A note referenced inside a note is written
    // after the outermost; counted only when the outermost was done, nested notes of
    // three bytes each wrote about twice the allowance. Every note referenced before
    // the cut is still written, once.
    counted_note_element(d, p);
    // The notes its text referenced, each once; theirs join the list as they are met.
    for (size_t i = 0; i < deferred.size(); ++i) {
        // A copy, because writing this note can append to the list and move its storage, which
        // would leave a reference dangling.
        const pending_note next = deferred[i];
        // A note that refers to itself is queued while it is being written; it must not be written
        // again.
        if (next.note != p.note || next.id_prefix != p.id_prefix) counted_note_element(d, next);
    }
    // The next outermost note starts with an empty queue and set.
    deferred.clear();
    deferred_notes.clear();
}

void OdfWriter::footnote_note(driver& d, const token* t) {
    // Stays at -1 if the lookup finds nothing. Found notes are numbered from 1, so the stack index
    // is n-1.
    int64_t n = -1;
    footnote_from_bracket(d.source, pad, t, &n);
    if (n < 0) return unresolved_note(d, t, "[^");
    const auto* note =
        static_cast<const footnote*>(stack_peek_index(pad->used_footnotes.get(), n - 1));
    // Outside a note the note element shows its own mark. Inside one it is written later, so the
    // number has to be put here by hand, as a reference to the id that element will carry.
    if (note_depth > 0) {
        // Refers to the note written after the outer one, as the office suite labels it.
        put(d.out, "<text:span text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                   "text:note-class=\"footnote\" text:reference-format=\"text\" "
                   "text:ref-name=\"fn");
        put_int(d.out, static_cast<long>(n));
        put(d.out, "\">");
        put_int(d.out, static_cast<long>(n));
        put(d.out, "</text:note-ref></text:span>");
    }
    write_note(d, {note, "fn", n});
}

void OdfWriter::glossary_note(driver& d, const token* t) {
    // The size is compared after the lookup: growth means that this is the entry's first use.
    const size_t before = pad->used_glossaries->size;
    int64_t n = -1;
    glossary_from_bracket(d.source, pad, t, &n);
    if (n < 0) return unresolved_note(d, t, "[?");
    const auto* entry =
        static_cast<const footnote*>(stack_peek_index(pad->used_glossaries.get(), n - 1));
    // The term is part of the sentence and is written at each use, before any note.
    if (entry) orv_print_string_opendocument(d.out, entry->clean_text, true);
    if (pad->used_glossaries->size == before) return; // a later use: the term alone
    write_note(d, {entry, "gn", n});
}

void OdfWriter::abbreviation_note(driver& d, const token* t) {
    // Abbreviations produce no note element. The first use gives the full text with the short form
    // in brackets, later ones the short form alone.
    const size_t before = pad->used_abbreviations->size;
    int64_t n = -1;
    abbreviation_from_bracket(d.source, pad, t, &n);
    if (n < 0) return unresolved_note(d, t, "[>");
    const auto* a =
        static_cast<const footnote*>(stack_peek_index(pad->used_abbreviations.get(), n - 1));
    if (!a) return;
    if (pad->used_abbreviations->size > before) {
        orv_print_string_opendocument(d.out, a->clean_text, true);
        put(d.out, " (");
        orv_print_string_opendocument(d.out, a->label_id, true);
        put(d.out, ")");
    } else {
        orv_print_string_opendocument(d.out, a->label_id, true);
    }
}

void OdfWriter::citation_note(driver& d, const token* t, const token* locator) {
    bool not_cited = false;
    // A locator "[notcited]" lists the work without a mark in the text. It is compared in label
    // form, as label_from_string makes it.
    if (locator) {
        CStringPtr text(text_inside_pair(d.source, locator));
        CStringPtr label(text ? label_from_string(text.get()) : nullptr);
        not_cited = label && strcmp(label.get(), "notcited") == 0;
    }
    const size_t before = pad->used_citations->size;
    int64_t n = -1;
    citation_from_bracket(d.source, pad, t, &n);
    if (n < 0) return unresolved_note(d, t, "[#");
    // The lookup adds a citation to the used ones at its first reference, so a grown stack marks
    // the first.
    const bool first = pad->used_citations->size > before;
    // A reference to a citation already in the document, or one inside a note (whose
    // endnote follows the outer note), refers to it by number.
    if ((!first || note_depth > 0) && !not_cited) {
        // Written here for the cases where no endnote element appears at this spot to show the
        // mark.
        put(d.out, "<text:span text:style-name=\"Footnote_20_anchor\"><text:note-ref "
                   "text:note-class=\"endnote\" text:reference-format=\"text\" "
                   "text:ref-name=\"cite");
        put_int(d.out, static_cast<long>(n));
        put(d.out, "\">");
        put_int(d.out, static_cast<long>(n));
        put(d.out, "</text:note-ref></text:span>");
    }
    // The endnote exists once; later references have written their number above and are done.
    if (!first) return;
    const auto* note =
        static_cast<const footnote*>(stack_peek_index(pad->used_citations.get(), n - 1));
    write_note(d, {note, "cite", n});
}

void OdfWriter::variable(driver& d, const token* t) {
    // The key is owned here, while the value is only borrowed from the scratch pad and must not be
    // freed.
    CStringPtr key(own_text_inside_pair(d.source, t));
    const char* value = key ? extract_metadata(pad, key.get()) : nullptr;
    if (value)
        orv_print_string_opendocument(d.out, value, true);
    else
        d.write_chain(t->child);
}

void OdfWriter::toc(driver& d, const token* t) {
    d.pad(2);
    if (!expansion_allowed(d)) return;
    // The levels taken by a plain marker without digits.
    short min = 1;
    short max = 6;
    const token* marker = t->child ? t->child->child : nullptr;
    if (marker && marker->type != TOC) {
        // Reads a single digit at an offset in the marker; an offset past its end or a byte that
        // is no digit gives 0.
        const auto digit = [&](size_t at) -> short {
            if (at >= t->len) return 0;
            const unsigned char c = static_cast<unsigned char>(d.source[t->start + at]);
            return isdigit(c) ? static_cast<short>(c - '0') : 0;
        };
        // In "{{TOC:2-4}}" offset 6 is the "2" and offset 8 the "4". The single form "{{TOC:3}}"
        // uses its one digit as both limits.
        min = digit(6);
        max = marker->type == TOC_RANGE ? digit(8) : min;
    }
    const size_t before = d.out->length;
    // The entries below set the label counter back and forth. Restoring it lets the headers after
    // the table continue the sequence of the body.
    const int saved = pad->label_counter;
    // A random label is drawn for the headers without a manual one, in order: the
    // header at index i has the label the body gave it when the counter stood at the
    // number of such headers before it.
    pad->toc_label_counters.clear();
    if (pad->extensions & EXT_RANDOM_LABELS) {
        stack* headers = pad->header_list;
        int counter = 0;
        // For three headers of which the second has a manual label the counters are 0, 1 and 1: a
        // manual label uses up no random one.
        for (size_t i = 0; headers && i < headers->size; ++i) {
            pad->toc_label_counters.push_back(counter);
            if (!find_manual_label(static_cast<const token*>(stack_peek_index(headers, i)), d.source))
                ++counter;
        }
    }
    DString* out = d.out;
    put(out, "<text:table-of-content text:style-name=\"Sect1\" text:protected=\"true\" "
             "text:name=\"Table of Contents1\">\n"
             "<text:table-of-content-source text:outline-level=\"10\">\n"
             "<text:index-title-template text:style-name=\"Contents_20_Heading\">Table of "
             "Contents</text:index-title-template>\n"
             "</text:table-of-content-source>\n<text:index-body>\n"
             "<text:index-title text:style-name=\"Sect1\" text:name=\"Table of Contents1_Head\">\n"
             "<text:p text:style-name=\"Contents_20_Heading\">Table of Contents</text:p>\n"
             "</text:index-title>\n");
    int position = 0;
    // Starts with a lower limit of 0, so the outermost call handles each header it meets and does
    // not return early.
    toc_entries(d, &position, 0, min, max);
    put(out, "</text:index-body>\n</text:table-of-content>\n\n");
    // Has to follow the entries, each of which moves the counter.
    pad->label_counter = saved;
    expansion_spent(d, before);
    d.pending_newlines = 1;
}

void OdfWriter::toc_entries(driver& d, int* position, short current_min, short min_level,
                            short max_level) {
    stack* headers = pad->header_list;
    const int count = headers ? static_cast<int>(headers->size) : 0;
    DString* out = d.out;
    // The nested calls share the one position, so each header is consumed once however deep the
    // recursion goes.
    while (*position < count) {
        const auto at = static_cast<size_t>(*position);
        const token* h = static_cast<const token*>(stack_peek_index(headers, at));
        const short level = raw_level_for_header(h);
        if (level >= min_level && level <= max_level) {
            // A header above this call's level belongs to a caller. For levels 1, 2, 1 the inner
            // call meets the third header at index 2, steps back to 1 and returns; the caller's
            // increment at its loop end brings it to 2 again, and the header is written there.
            if (level < current_min) {
                --*position;
                return;
            }
            // Set before the label is made, so that the link gets the same label as the header in
            // the body. Without recorded counters the header's index is used.
            pad->label_counter =
                at < pad->toc_label_counters.size() ? pad->toc_label_counters[at] : *position;
            label_text label(header_label(d.source, h, pad));
            put(out, "<text:p text:style-name=\"TOC_Item\"><text:a xlink:type=\"simple\" "
                     "xlink:href=\"#");
            if (label) odf_put_attribute(out, label.get());
            put(out, "\" text:style-name=\"Index_20_Link\" "
                     "text:visited-style-name=\"Index_20_Link\">");
            const token* manual = find_manual_label(h, d.source);
            for (const token* c = h->child; c; c = c->next)
                if (c != manual) d.write_token(c);
            // Headers can end in blanks or a line end, which would stand before the tab.
            trim_trailing_whitespace_d_string(out);
            // The page number is a fixed 1. The tab moves it to the right-hand stop of the
            // TOC_Item style.
            put(out, " <text:tab/>1</text:a></text:p>\n");
            if (*position + 1 < count) {
                const token* next = static_cast<const token*>(stack_peek_index(headers, at + 1));
                // A deeper header follows, so its group is handled by a nested call that starts
                // one level below this one. Levels may jump: from 1 to 3 the nested call still
                // begins at 2.
                if (raw_level_for_header(next) > level) {
                    ++*position;
                    toc_entries(d, position, static_cast<short>(level + 1), min_level, max_level);
                    trim_trailing_whitespace_d_string(out);
                }
            }
        }
        // Also passes over headers outside the wanted levels, and completes the step back made by
        // a nested call.
        ++*position;
    }
}

} // namespace

// Writes the document's content only; the namespaces and the style block come from their own
// functions. The result is added to the string, and a missing argument leaves it untouched.
void orv_export_opendocument(DString* out, const char* source, const token* root,
                             scratch_pad* scratch) {
    if (!out || !source || !root || !scratch) return;
    // A new writer for each export, so no list, table or note state carries over from an earlier
    // one.
    OdfWriter writer(scratch);
    // The source ranges and marked terms are handed over by pointer or as held in the scratch pad,
    // which therefore has to stay alive and unchanged in place during the walk.
    writer_driver<OdfWriter> d(writer, out, source, scratch->ranges, &scratch->engine_state->marked);
    d.write_token(root);
}

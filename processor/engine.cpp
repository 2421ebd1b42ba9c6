// SPDX-License-Identifier: MIT
// Engine life cycle and parsing: the road from a text to a finished token tree.
#include "processor/orvelle.h"

#include "processor/asset.h"
#include "processor/block_hooks.h"
#include "processor/delimiters.h"
#include "processor/engine_dispatch.h"
#include "processor/engine_state.h"
#include "processor/links.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/token.h"
#include "processor/token_pairs.h"
#include "processor/tokenizer.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace {

// Fills the table for the critic pass; without EXT_CRITIC it adds nothing, so a table from this
// call pairs no token. The options are the same for each pair, and only the token types differ.
constexpr void fill_critic_pairings(token_pair_engine* t, uint64_t extensions) {
    if (!(extensions & EXT_CRITIC)) return;
    const int options = PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH;
    token_pair_engine_add_pairing(t, CRITIC_ADD_OPEN, CRITIC_ADD_CLOSE, PAIR_CRITIC_ADD, options);
    token_pair_engine_add_pairing(t, CRITIC_DEL_OPEN, CRITIC_DEL_CLOSE, PAIR_CRITIC_DEL, options);
    token_pair_engine_add_pairing(t, CRITIC_COM_OPEN, CRITIC_COM_CLOSE, PAIR_CRITIC_COM, options);
    // A substitution has two halves and is registered as two separate pairs: its opener closes on
    // CRITIC_SUB_DIV_A, and CRITIC_SUB_DIV_B opens the half that ends on CRITIC_SUB_CLOSE. Both
    // divider tokens have to be present for both halves to pair.
    token_pair_engine_add_pairing(t, CRITIC_SUB_OPEN, CRITIC_SUB_DIV_A, PAIR_CRITIC_SUB_DEL,
                                  options);
    token_pair_engine_add_pairing(t, CRITIC_SUB_DIV_B, CRITIC_SUB_CLOSE, PAIR_CRITIC_SUB_ADD,
                                  options);
    token_pair_engine_add_pairing(t, CRITIC_HI_OPEN, CRITIC_HI_CLOSE, PAIR_CRITIC_HI, options);
}

// The bracket-like and emphasis-like tables, in registration order.
constexpr void fill_inline_pairings(token_pair_engine* bracket, token_pair_engine* emph,
                                    uint64_t extensions) {
    // Used by most of the bracket pairs below. STAR and UNDERSCORE take 0 instead, so they get
    // neither flag, and the backtick pairs choose their own mix.
    const int empty_prune = PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH;
    const bool notes = extensions & EXT_NOTES;
    token_pair_engine_add_pairing(bracket, BRACKET_LEFT, BRACKET_RIGHT, PAIR_BRACKET, empty_prune);
    // The marked brackets share BRACKET_RIGHT with the plain one. With EXT_NOTES off they are
    // still registered, but yield PAIR_BRACKET; if they were left out, their closing bracket could
    // be taken by an earlier open one.
    token_pair_engine_add_pairing(bracket, BRACKET_CITATION_LEFT, BRACKET_RIGHT,
                                  notes ? PAIR_BRACKET_CITATION : PAIR_BRACKET, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACKET_FOOTNOTE_LEFT, BRACKET_RIGHT,
                                  notes ? PAIR_BRACKET_FOOTNOTE : PAIR_BRACKET, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACKET_GLOSSARY_LEFT, BRACKET_RIGHT,
                                  notes ? PAIR_BRACKET_GLOSSARY : PAIR_BRACKET, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACKET_ABBREVIATION_LEFT, BRACKET_RIGHT,
                                  notes ? PAIR_BRACKET_ABBREVIATION : PAIR_BRACKET, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACKET_VARIABLE_LEFT, BRACKET_RIGHT,
                                  PAIR_BRACKET_VARIABLE, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACKET_IMAGE_LEFT, BRACKET_RIGHT, PAIR_BRACKET_IMAGE,
                                  empty_prune);
    token_pair_engine_add_pairing(bracket, PAREN_LEFT, PAREN_RIGHT, PAIR_PAREN, empty_prune);
    token_pair_engine_add_pairing(bracket, ANGLE_LEFT, ANGLE_RIGHT, PAIR_ANGLE, empty_prune);
    token_pair_engine_add_pairing(bracket, BRACE_DOUBLE_LEFT, BRACE_DOUBLE_RIGHT, PAIR_BRACE_DOUBLE,
                                  empty_prune);
    // The same type stands on both sides here, so the type alone does not tell an opener from a
    // closer. That is settled per token by the role assignment that runs before the pairing
    // passes.
    token_pair_engine_add_pairing(emph, STAR, STAR, PAIR_STAR, 0);
    token_pair_engine_add_pairing(emph, UNDERSCORE, UNDERSCORE, PAIR_UNDERSCORE, 0);
    // BACKTICK is an opener in both tables. The bracket table runs first and pairs it with another
    // BACKTICK; the emphasis table then pairs one with QUOTE_RIGHT_ALT. Both ask for
    // PAIRING_MATCH_LENGTH, so the lengths of the two ends count.
    token_pair_engine_add_pairing(bracket, BACKTICK, BACKTICK, PAIR_BACKTICK,
                                  PAIRING_MATCH_LENGTH | PAIRING_PRUNE_MATCH);
    token_pair_engine_add_pairing(emph, BACKTICK, QUOTE_RIGHT_ALT, PAIR_QUOTE_ALT,
                                  PAIRING_ALLOW_EMPTY | PAIRING_MATCH_LENGTH);
    token_pair_engine_add_pairing(emph, QUOTE_SINGLE, QUOTE_SINGLE, PAIR_QUOTE_SINGLE, empty_prune);
    token_pair_engine_add_pairing(emph, QUOTE_DOUBLE, QUOTE_DOUBLE, PAIR_QUOTE_DOUBLE, empty_prune);
    // Compatibility mode stops here: math, superscript, subscript, single braces and raw filters
    // get no pairing at all. A pair that must work in that mode has to be registered above this
    // line.
    if (extensions & EXT_COMPATIBILITY) return;
    token_pair_engine_add_pairing(bracket, MATH_PAREN_OPEN, MATH_PAREN_CLOSE, PAIR_MATH,
                                  empty_prune);
    token_pair_engine_add_pairing(bracket, MATH_BRACKET_OPEN, MATH_BRACKET_CLOSE, PAIR_MATH,
                                  empty_prune);
    token_pair_engine_add_pairing(bracket, MATH_DOLLAR_SINGLE, MATH_DOLLAR_SINGLE, PAIR_MATH,
                                  empty_prune);
    token_pair_engine_add_pairing(bracket, MATH_DOLLAR_DOUBLE, MATH_DOLLAR_DOUBLE, PAIR_MATH,
                                  empty_prune);
    token_pair_engine_add_pairing(emph, SUPERSCRIPT, SUPERSCRIPT, PAIR_SUPERSCRIPT,
                                  PAIRING_PRUNE_MATCH);
    token_pair_engine_add_pairing(emph, SUBSCRIPT, SUBSCRIPT, PAIR_SUBSCRIPT, PAIRING_PRUNE_MATCH);
    token_pair_engine_add_pairing(emph, BRACE_LEFT, BRACE_RIGHT, PAIR_BRACE, PAIRING_PRUNE_MATCH);
    // Shares BRACE_RIGHT with the pair above; which opener it meets decides between PAIR_BRACE and
    // PAIR_RAW_FILTER.
    token_pair_engine_add_pairing(emph, RAW_FILTER_LEFT, BRACE_RIGHT, PAIR_RAW_FILTER,
                                  PAIRING_PRUNE_MATCH);
}

// The pairing tables depend only on three extension bits. Made for each engine, or
// once in a process when first asked for, they cost a first conversion a few dozen
// thousand instructions and three fresh pages, about a tenth of converting a short
// note; so each table is made when the program is compiled, and every engine shares
// it read-only. The critic table depends on one bit, the HTML table on none, the
// bracket and emphasis tables on two.
constexpr token_pair_engine critic_table(uint64_t extensions) {
    token_pair_engine t;
    fill_critic_pairings(&t, extensions);
    return t;
}

constexpr token_pair_engine html_table() {
    token_pair_engine t;
    token_pair_engine_add_pairing(&t, HTML_COMMENT_START, HTML_COMMENT_STOP, PAIR_HTML_COMMENT,
                                  PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH);
    return t;
}

// The two tables that vary with the same two extension bits, filled together in one call and
// picked together by one index.
struct InlineTables {
    token_pair_engine bracket;
    token_pair_engine emph;
};

constexpr InlineTables inline_tables(uint64_t extensions) {
    InlineTables t;
    fill_inline_pairings(&t.bracket, &t.emph, extensions);
    return t;
}

// Indexed by whether EXT_CRITIC is set: 0 is the empty table, 1 the filled one.
constexpr token_pair_engine kCriticTables[] = {critic_table(0), critic_table(EXT_CRITIC)};
constexpr token_pair_engine kHtmlTable = html_table();
// The position is a two-bit number: EXT_NOTES adds 1 and EXT_COMPATIBILITY adds 2.
// inline_tables_for computes the same number, so the order here and the sum there must change
// together.
constexpr InlineTables kInlineTables[] = {inline_tables(0), inline_tables(EXT_NOTES),
                                          inline_tables(EXT_COMPATIBILITY),
                                          inline_tables(EXT_NOTES | EXT_COMPATIBILITY)};

// The bracket table for a tree read by one HTML export alone: a footnote's markers are
// read only by its writer, which knows them from the pair's span and makes them again
// for the notes it writes, so the pair keeps none. Footnotes nested in one another
// would otherwise hold three tokens a level, forty times the text in memory.
constexpr token_pair_engine one_html_export_brackets(uint64_t extensions) {
    token_pair_engine t = inline_tables(extensions).bracket;
    // Only with EXT_NOTES does a footnote opener yield PAIR_BRACKET_FOOTNOTE; without it the pair
    // is a plain PAIR_BRACKET, and the table stays equal to the usual one.
    if (extensions & EXT_NOTES) t.no_markers[PAIR_BRACKET_FOOTNOTE] = 1;
    return t;
}

// Must list the extension sets in the order of kInlineTables, since orv_bracket_pairings_for_parse
// carries an index from one array to the other. The assertion below checks the length, not the
// order.
constexpr token_pair_engine kOneHtmlExportBrackets[] = {
    one_html_export_brackets(0), one_html_export_brackets(EXT_NOTES),
    one_html_export_brackets(EXT_COMPATIBILITY),
    one_html_export_brackets(EXT_NOTES | EXT_COMPATIBILITY)};
static_assert(std::size(kOneHtmlExportBrackets) == std::size(kInlineTables));

// The tables' bits by type (quiet_lines::table_bits), for each set of tables an engine
// is made with: made when the program is compiled, as the tokenizer of every whole-text
// parse reads them.
constexpr inline_table_bits table_bits(const token_pair_engine& critic,
                                       const token_pair_engine& bracket,
                                       const token_pair_engine& emph) {
    // The position in this array is the bit number: critic 0, HTML 1, bracket 2, emphasis 3. It
    // has to follow the order in which the inline stages run.
    const token_pair_engine* tables[kInlineStageTables] = {&critic, &kHtmlTable, &bracket,
                                                           &emph};
    inline_table_bits bits{};
    // A type found in no table keeps 0. STAR opens and closes in the emphasis table alone, so it
    // gets kPairs, kOpensIn << 3 and kClosesIn << 3; BACKTICK opens in tables 2 and 3 but closes
    // only in 2.
    for (unsigned type = 0; type < bits.size(); ++type)
        for (size_t i = 0; i < kInlineStageTables; ++i) {
            if (tables[i]->openers.has(type)) bits[type] |= kPairs | (kOpensIn << i);
            if (tables[i]->closers.has(type)) bits[type] |= kPairs | (kClosesIn << i);
        }
    return bits;
}

// One entry for each of the 2 critic and 4 inline choices, 8 in all, addressed as
// [critic][inline]. orv_inline_stage_table_bits looks entries up with the same two indices.
constexpr auto kTableBits = [] {
    std::array<std::array<inline_table_bits, std::size(kInlineTables)>, std::size(kCriticTables)>
        bits{};
    for (size_t c = 0; c < std::size(kCriticTables); ++c)
        for (size_t i = 0; i < std::size(kInlineTables); ++i)
            bits[c][i] = table_bits(kCriticTables[c], kInlineTables[i].bracket,
                                    kInlineTables[i].emph);
    return bits;
}();

// Turns the extension bits into an index of kInlineTables: notes alone give 1, compatibility alone
// 2, both 3. Other bits have no influence.
const InlineTables& inline_tables_for(uint64_t extensions) {
    return kInlineTables[(extensions & EXT_NOTES ? 1 : 0) +
                         (extensions & EXT_COMPATIBILITY ? 2 : 0)];
}

// Lets callers treat ten neighbouring stack fields of the engine as an array, from
// abbreviation_stack to table_stack. The assertion holds the distance between the first and the
// last at nine pointers; a stack added between them needs both numbers raised, and a field of
// another type must not be put there.
stack** engine_stacks(orv_engine* e, size_t* count) {
    static_assert(offsetof(orv_engine, table_stack) - offsetof(orv_engine, abbreviation_stack) ==
                  9 * sizeof(stack*));
    *count = 10;
    return &e->abbreviation_stack;
}

// The one check for a finished engine: state, four tables and ten stacks. orv_engine_create runs
// it after trying every allocation, rather than testing each as it goes.
bool allocated(orv_engine* e) {
    if (!e->state) return false;
    if (!e->critic_pairings || !e->html_pairings || !e->bracket_pairings || !e->emph_pairings)
        return false;
    size_t n = 0;
    stack** stacks = engine_stacks(e, &n);
    for (size_t i = 0; i < n; ++i)
        if (!stacks[i]) return false;
    return true;
}

} // namespace

// Finds the engine's table by its address, not its contents, and returns the table at the same
// index in kOneHtmlExportBrackets. An engine whose bracket table is not one of these constants
// gets its own table back, whatever the export. The result points at a constant and must not be
// written to.
token_pair_engine* orv_bracket_pairings_for_parse(const orv_engine* e) {
    if (e->state && e->state->tree_for_one_export && e->state->one_export_is_html)
        for (size_t i = 0; i < std::size(kInlineTables); ++i)
            if (e->bracket_pairings == &kInlineTables[i].bracket)
                return const_cast<token_pair_engine*>(&kOneHtmlExportBrackets[i]);
    return e->bracket_pairings;
}

// Recognises the tables by address, and all four must be the shared constants. If even one was
// replaced the answer is NULL, because the precomputed bits would no longer describe what the
// engine pairs with.
const inline_table_bits* orv_inline_stage_table_bits(const orv_engine* e) {
    if (!e || e->html_pairings != &kHtmlTable) return nullptr;
    for (size_t c = 0; c < std::size(kCriticTables); ++c)
        for (size_t i = 0; i < std::size(kInlineTables); ++i)
            if (e->critic_pairings == &kCriticTables[c] &&
                e->bracket_pairings == &kInlineTables[i].bracket &&
                e->emph_pairings == &kInlineTables[i].emph)
                return &kTableBits[c][i];
    return nullptr;
}

unsigned short orv_quote_style_for_language(unsigned short language) {
    switch (language) {
    case LANG_SPANISH:
        return QUOTES_SPANISH;
    case LANG_GERMAN:
        return QUOTES_GERMAN;
    case LANG_FRENCH:
        return QUOTES_FRENCH;
    case LANG_DUTCH:
        return QUOTES_DUTCH;
    case LANG_SWEDISH:
        return QUOTES_SWEDISH;
    default:
        return QUOTES_ENGLISH; // English, Hebrew and unknown codes
    }
}

// Keeps the pointer to `d` without copying the text, so the source must outlive the engine's use
// of it. On failure it returns NULL and leaves `d` with the caller.
orv_engine* orv_engine_create(DString* d, uint64_t extensions) {
    // Zeroed memory matters: orv_engine_free may run on a half-made engine, and the root, the
    // asset table and the header links must read as null there.
    auto* e = static_cast<orv_engine*>(calloc(1, sizeof(orv_engine)));
    if (!e) return nullptr;
    e->source = d;
    e->extensions = extensions;
    // Either bit is enough to turn metadata off.
    e->allow_meta = !(extensions & (EXT_COMPATIBILITY | EXT_SKIP_METADATA));
    e->state = new (std::nothrow) orv_engine_state;

    // The engine's fields are not const, but nothing changes a table once made.
    e->critic_pairings =
        const_cast<token_pair_engine*>(&kCriticTables[extensions & EXT_CRITIC ? 1 : 0]);
    e->html_pairings = const_cast<token_pair_engine*>(&kHtmlTable);
    const InlineTables& inline_pairings = inline_tables_for(extensions);
    e->bracket_pairings = const_cast<token_pair_engine*>(&inline_pairings.bracket);
    e->emph_pairings = const_cast<token_pair_engine*>(&inline_pairings.emph);
    size_t n = 0;
    stack** stacks = engine_stacks(e, &n);
    for (size_t i = 0; i < n; ++i)
        stacks[i] = stack_new(0);
    // Passing false keeps the source alive for the caller, as orv_engine_create_with_string relies
    // on when it frees the string itself.
    if (!allocated(e)) {
        orv_engine_free(e, false);
        return nullptr;
    }
    return e;
}

orv_engine* orv_engine_create_with_dstring(DString* d, uint64_t extensions) {
    return orv_engine_create(d, extensions);
}

// Makes the DString here, so release the engine with free_source true, or the string is leaked.
orv_engine* orv_engine_create_with_string(const char* text, uint64_t extensions) {
    DString* d = d_string_new(text);
    if (!d) return nullptr;
    orv_engine* e = orv_engine_create(d, extensions);
    if (!e) d_string_free(d, true);
    return e;
}

// Stores the code as given, even an unknown one, which then goes with English quotes. Set both
// fields through this call, or the language and its quote style drift apart.
void orv_engine_set_language(orv_engine* e, unsigned short language) {
    if (!e) return;
    e->language = language;
    e->quote_language = orv_quote_style_for_language(language);
}

// Drops the results of the last parse but keeps the source, extensions, language, tables and the
// stacks themselves, ready for another parse. The null tests on state and stacks are needed
// because orv_engine_free also calls this for an engine whose creation failed halfway.
void orv_engine_reset(orv_engine* e) {
    if (!e) return;
    e->parse_finished = 0;
    // The tree goes before the arena is cleared, since its tokens may lie in that arena and
    // freeing the tree afterwards would read released memory.
    token_tree_free(e->root);
    e->root = nullptr;
    if (e->state && e->state->own_tokens) e->state->own_tokens->clear();
    if (e->state) e->state->marked.clear();
    if (e->state) e->state->tree_holds_remade_rows = false;
    if (e->state) e->state->headers.clear();

    // These stacks own their entries, so each is popped and freed; the link and metadata stacks
    // below need the same with their own release functions.
    for (stack* s :
         {e->abbreviation_stack, e->citation_stack, e->footnote_stack, e->glossary_stack})
        while (s && s->size)
            footnote_free(static_cast<footnote*>(stack_pop(s)));
    while (e->link_stack && e->link_stack->size)
        link_free(static_cast<struct link*>(stack_pop(e->link_stack)));
    while (e->metadata_stack && e->metadata_stack->size)
        meta_free(static_cast<meta*>(stack_pop(e->metadata_stack)));
    asset_list_free(e->asset_hash);
    e->asset_hash = nullptr;
    release_header_links(e);
    if (e->state) e->state->link_records.clear();
    // Entries of these four are forgotten, not freed. With the six emptied above, this covers the
    // ten stacks of engine_stacks.
    for (stack* s : {e->critic_stack, e->definition_stack, e->header_stack, e->table_stack})
        if (s) s->size = 0;
}

// Resets first, while the stacks and the state still exist, because the reset empties them. The
// pairing tables are not released: they are constants shared by other engines. State came from new
// and the engine from calloc, hence delete for one and free for the other.
void orv_engine_free(orv_engine* e, bool free_source) {
    if (!e) return;
    orv_engine_reset(e);
    stack_free(e->header_links);
    if (free_source) d_string_free(e->source, true);
    size_t n = 0;
    stack** stacks = engine_stacks(e, &n);
    for (size_t i = 0; i < n; ++i)
        stack_free(stacks[i]);
    delete e->state;
    free(e);
}

DString* orv_engine_d_string(orv_engine* e) {
    return e ? e->source : nullptr;
}

// The tree stays the engine's: the next parse, reset or free releases it, so a pointer kept from
// here goes stale then.
token* orv_engine_root(orv_engine* e) {
    return e ? e->root : nullptr;
}

// Parses a range of the source and returns the tree without storing it in the engine, so the
// caller has to free it. Any earlier tree and its notes, links and metadata are gone once the
// reset has run, even if the parse then fails.
token* orv_engine_parse_substring(orv_engine* e, size_t start, size_t len) {
    if (!e || !e->source) return nullptr;
    const size_t size = e->source->length;
    // Start is clamped first so that size - start cannot wrap; comparing with that difference also
    // avoids an overflow in start + len. With 10 bytes, start 4 and length -1 give 6 bytes, and
    // start 12 gives an empty range at 10.
    if (start > size) start = size;
    if (len > size - start) len = size - start; // also turns -1 into "to the end"

    orv_engine_reset(e);
    const uint64_t saved = e->extensions;
    // A range that begins inside the text is parsed with metadata skipped. The bit is set for this
    // call only; both ways out below put the saved extensions back.
    if (start != 0) e->extensions |= EXT_SKIP_METADATA;

    if (e->extensions & (EXT_SOURCE_OPML | EXT_SOURCE_ITMZ)) {
        if (!read_foreign_source(e, start, len)) {
            e->extensions = saved;
            return nullptr;
        }
        // The range chose what the reader took in; what gets parsed is the whole of the engine's
        // source as it stands afterwards, so the length is fetched again.
        start = 0;
        len = e->source->length;
    }

    StackPtr scratch = make_stack();
    token* root = orv_parse_document(e, start, len, scratch.get());
    e->extensions = saved;
    return root;
}

void orv_engine_parse_string(orv_engine* e) {
    if (!e) return;
    // The tree stays the engine's, so its tokens may come from an arena: the caller's,
    // or else the engine's own. A tree handed to the caller (a substring's) never does.
    token_arena* given = e->tokens;
    // A failed allocation leaves e->tokens null instead of stopping the parse.
    if (!given && e->state) {
        if (!e->state->own_tokens) e->state->own_tokens.reset(new (std::nothrow) token_arena);
        e->tokens = e->state->own_tokens.get();
    }
    token* root = orv_engine_parse_substring(e, 0, D_STRING_TO_END);
    // Put back at once, so a later orv_engine_parse_substring does not build a caller's tree in
    // the engine's own arena, which the next reset would clear.
    e->tokens = given;
    token_tree_free(e->root); // nothing, unless a reader failed after the reset
    e->root = root;
}

// Parses through a temporary engine that is freed, with its source, before the return. The tree
// survives because a substring parse never sets e->root, and a fresh engine has no arena in
// e->tokens. The caller frees the tree.
token* orv_string_parse(const char* text, uint64_t extensions) {
    orv_engine* e = orv_engine_create_with_string(text, extensions);
    if (!e) return nullptr;
    token* root = orv_engine_parse_substring(e, 0, D_STRING_TO_END);
    orv_engine_free(e, true);
    return root;
}

// Returns a new heap copy on each call, to be released with free; it is NULL when memory runs out.
char* orv_version() {
    return strdup("6.7.0");
}

// SPDX-License-Identifier: MIT
// Public interface of the Orvelle Markdown processor: the parse engine, its
// extension bits, languages and output formats, and the one-shot string forms.
#pragma once

#include "processor/d_string.h"
#include "processor/stack.h"

#include <cstdint>
#include <memory>

struct token;
struct token_pair_engine;
struct asset;
struct orv_engine_state;
class output_ranges;
class token_arena;

// Extension bits of an engine.
enum orv_extensions : uint64_t {
    EXT_COMPATIBILITY = 0x1,     // plain Markdown: no metadata, tables, fences, notes, math ...
    EXT_COMPLETE = 0x2,          // writers produce a complete document
    EXT_SNIPPET = 0x4,           // metadata never switches EXT_COMPLETE on
    EXT_SMART = 0x8,             // smart typography
    EXT_NOTES = 0x10,            // footnotes, citations, glossary, abbreviations
    EXT_NO_LABELS = 0x20,        // no header ids
    EXT_SKIP_METADATA = 0x80,    // no metadata block is read
    EXT_RESERVED = 0x100,        // set by callers with EXT_COMPATIBILITY; read by nothing
    EXT_CRITIC = 0x200,          // CriticMarkup pairing and output
    EXT_CRITIC_ACCEPT = 0x400,   // writers show accepted changes
    EXT_CRITIC_REJECT = 0x800,   // writers show rejected changes
    EXT_RANDOM_FOOT = 0x1000,    // random note anchor numbers
    EXT_TRANSCLUDE = 0x2000,     // callers transclude before parsing
    EXT_SOURCE_OPML = 0x4000,    // the source is OPML
    EXT_SOURCE_ITMZ = 0x8000,    // the source is ITMZ zip data
    EXT_RANDOM_LABELS = 0x10000, // random header labels
};

enum orv_language : unsigned short {
    LANG_ENGLISH = 0,
    LANG_SPANISH = 1,
    LANG_GERMAN = 2,
    LANG_FRENCH = 3,
    LANG_DUTCH = 4,
    LANG_SWEDISH = 5,
    LANG_HEBREW = 6,
};
inline constexpr unsigned short ORV_LANGUAGE_COUNT = 7;

// Any code an engine may hold, made safe for indexing a per-language table:
// codes outside the known languages read the English entry.
inline unsigned short orv_language_index(unsigned short language) {
    return language < ORV_LANGUAGE_COUNT ? language : static_cast<unsigned short>(LANG_ENGLISH);
}

enum quote_style : unsigned short {
    QUOTES_ENGLISH = 0,
    QUOTES_DUTCH = 1,
    QUOTES_FRENCH = 2,
    QUOTES_GERMAN = 3,
    QUOTES_GERMAN_GUILL = 4,
    QUOTES_SPANISH = 5,
    QUOTES_SWEDISH = 6,
};

// The quote style that goes with a language (English for unknown codes).
unsigned short orv_quote_style_for_language(unsigned short language);

enum export_format : unsigned short {
    EXPORT_HTML = 0,
    EXPORT_EPUB = 1,
    EXPORT_LATEX = 2,
    EXPORT_BEAMER = 3,
    EXPORT_MEMOIR = 4,
    EXPORT_FODT = 5,
    EXPORT_ODT = 6,
    EXPORT_TEXTBUNDLE = 7,
    EXPORT_TEXTBUNDLE_ZIP = 8,
    EXPORT_OPML = 9,
    EXPORT_ITMZ = 10,
    EXPORT_ORV_SOURCE = 11,
    EXPORT_HTML_ASSETS = 12,
};

// Parse state for one text.
struct orv_engine {
    DString* source;              // owned only when freed with its source
    token* root;                  // tree of the last whole-text parse
    uint64_t extensions;          // orv_extensions bits
    unsigned short recurse_depth; // nesting of the block parser, 0 between parses
    unsigned char allow_meta;     // 1 while a metadata block may still be read
    unsigned char parse_finished; // 1 once orv_engine_finish_parse settled the tree

    // Pairing tables for the engine's extensions: shared by all engines, read-only.
    token_pair_engine* critic_pairings;
    token_pair_engine* html_pairings;
    token_pair_engine* bracket_pairings;
    token_pair_engine* emph_pairings;

    stack* abbreviation_stack; // note-definition records (owned)
    stack* citation_stack;     // note-definition records (owned)
    stack* critic_stack;       // CriticMarkup tokens met by the HTML writer
    stack* definition_stack;   // definition blocks of the tree
    stack* footnote_stack;     // note-definition records (owned)
    stack* glossary_stack;     // note-definition records (owned)
    stack* header_stack;       // header blocks of the tree
    stack* link_stack;         // link records (owned)
    stack* metadata_stack;     // meta records (owned)
    stack* table_stack;        // table blocks of the tree

    unsigned short language;          // orv_language code, stored as given
    unsigned short quote_language;    // quote_style code
    asset* asset_hash;                // image assets kept by the last export
    uint32_t random_seed_base_labels; // label seed handed back by the last export
    stack* header_links; // automatic links of the first headers, made as their blocks were
                         // finished; by header, NULL items allowed (owned); NULL unless a
                         // conversion asked for them ahead of its parse
    orv_engine_state* state; // generators and parse pools of this engine (owned)
    token_arena* tokens;     // where its parses make their tokens (not owned); NULL: the heap
    // Where its exports record each token's output range (not owned; cleared by each
    // export); NULL: not recorded.
    output_ranges* ranges;
};

// Life cycle.
orv_engine* orv_engine_create(DString* d, uint64_t extensions);
orv_engine* orv_engine_create_with_dstring(DString* d, uint64_t extensions);
orv_engine* orv_engine_create_with_string(const char* text, uint64_t extensions);
void orv_engine_set_language(orv_engine* e, unsigned short language);
void orv_engine_reset(orv_engine* e);
void orv_engine_free(orv_engine* e, bool free_source);
DString* orv_engine_d_string(orv_engine* e);
token* orv_engine_root(orv_engine* e);

// Parsing.
token* orv_engine_parse_substring(orv_engine* e, size_t start, size_t len);
void orv_engine_parse_string(orv_engine* e);
token* orv_string_parse(const char* text, uint64_t extensions);
// The parse's last step, which only output needs: definition blocks become notes and
// links (and empty blocks), headers and captioned tables become link targets, and
// abbreviation and glossary terms are marked in the text. Done once per parse; every
// export runs it first, so that writers only read the tree.
void orv_engine_finish_parse(orv_engine* e);

// Metadata.
bool orv_engine_has_metadata(orv_engine* e, size_t* end);
bool orv_string_has_metadata(const char* text, size_t* end);
bool orv_d_string_has_metadata(DString* d, size_t* end);
char* orv_engine_metadata_keys(orv_engine* e);
char* orv_string_metadata_keys(const char* text);
char* orv_d_string_metadata_keys(DString* d);
char* orv_engine_metavalue_for_key(orv_engine* e, const char* key);
char* orv_string_metavalue_for_key(const char* text, const char* key);
char* orv_d_string_metavalue_for_key(DString* d, const char* key);
void orv_engine_update_metavalue_for_key(orv_engine* e, const char* key, const char* value);
void orv_d_string_update_metavalue_for_key(DString* d, const char* key, const char* value);
char* orv_string_update_metavalue_for_key(const char* text, const char* key, const char* value);
void metadata_stack_describe(orv_engine* e);

// Transclusion manifest: new stack of new heap paths, or NULL when transclusion
// is not available.
stack* orv_engine_transclusion_manifest(orv_engine* e, const char* search_folder,
                                        const char* source_path);
stack* orv_string_transclusion_manifest(const char* text, const char* search_folder,
                                        const char* source_path);
stack* orv_d_string_transclusion_manifest(DString* d, const char* search_folder,
                                          const char* source_path);

// Conversion. Every result is new (caller frees); NULL when the format cannot be
// produced (the reason is printed on standard error).
char* orv_engine_convert(orv_engine* e, unsigned short format);
char* orv_string_convert(const char* text, uint64_t extensions, unsigned short format,
                         unsigned short language);
char* orv_d_string_convert(DString* d, uint64_t extensions, unsigned short format,
                           unsigned short language);
DString* orv_engine_convert_to_data(orv_engine* e, unsigned short format, const char* directory);
DString* orv_string_convert_to_data(const char* text, uint64_t extensions, unsigned short format,
                                    unsigned short language, const char* directory);
DString* orv_d_string_convert_to_data(DString* d, uint64_t extensions, unsigned short format,
                                      unsigned short language, const char* directory);
void orv_engine_convert_to_file(orv_engine* e, unsigned short format, const char* directory,
                                const char* path);
void orv_d_string_convert_to_file(DString* d, uint64_t extensions, unsigned short format,
                                  unsigned short language, const char* directory, const char* path);
void orv_string_convert_to_file(const char* text, uint64_t extensions, unsigned short format,
                                unsigned short language, const char* directory, const char* path);

// OPML and ITMZ sources read into Markdown (new DString, caller frees).
DString* orv_engine_convert_opml_to_text(orv_engine* e);
DString* orv_string_convert_opml_to_text(const char* text);
DString* orv_d_string_convert_opml_to_text(DString* d);
DString* orv_engine_convert_itmz_to_text(orv_engine* e);
// Always NULL with a message: zip data holds NULs; use the DString form.
DString* orv_string_convert_itmz_to_text(const char* text);
DString* orv_d_string_convert_itmz_to_text(DString* d);

// New heap string "6.7.0".
char* orv_version();

// Owning handle for C++ callers; frees the engine but not its source.
struct OrvEngineDeleter {
    void operator()(orv_engine* e) const { orv_engine_free(e, false); }
};
using OrvEnginePtr = std::unique_ptr<orv_engine, OrvEngineDeleter>;

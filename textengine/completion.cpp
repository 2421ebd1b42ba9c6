// SPDX-License-Identifier: MIT
// Completion word lists. All three trees use the owning object as the payload of every
// key (a marker, never freed). The internal list follows the text lazily: an edit only
// clears a flag, and the next completion request rebuilds the list.
#include "textengine/completion.h"

#include "textengine/fuzzy.h"
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"
#include "textengine/tst.h"
#include "textengine/word_split.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// Every key of the external and of the internal list in tree order, one a line, made
// when a completion first asks after the list changed: a one-letter word matches most of
// a notebook's words, and scanning one string finds them several times faster than a
// walk over the tree's scattered nodes. The lists change only through this file, which
// lets the keys go at every change.
struct CompletionKeys {
    std::string external, internal;
    bool external_valid = false, internal_valid = false;
};

namespace {

using CharPtr = std::unique_ptr<char, FreeDeleter>;

CompletionKeys* keys_of(_Glyphwork* gw) {
    if (!gw->completion_keys) gw->completion_keys = new (std::nothrow) CompletionKeys;
    return gw->completion_keys;
}

void keys_changed(_Glyphwork* gw, const tst_node* const* tree) {
    CompletionKeys* keys = gw->completion_keys;
    if (!keys) return;
    if (tree == &gw->external_words) keys->external_valid = false;
    if (tree == &gw->internal_words) keys->internal_valid = false;
}

// The keys of one of the two lists, brought up to date; NULL when out of memory.
const std::string* keys_for(_Glyphwork* gw, const tst_node* tree) {
    CompletionKeys* keys = keys_of(gw);
    if (!keys) return nullptr;
    const bool external = tree == gw->external_words;
    std::string& listed = external ? keys->external : keys->internal;
    bool& valid = external ? keys->external_valid : keys->internal_valid;
    if (!valid) {
        DStringPtr out = make_d_string("");
        char key[TST_KEY_BUFFER_SIZE];
        tst_enumerate(tree, key, 0, out.get(), nullptr);
        listed.assign(out->text, out->length);
        valid = true;
    }
    return &listed;
}

void empty_tree(tst_node** tree) {
    tst_node_free(*tree);
    *tree = nullptr;
}

using Listing = char* (*)(_Glyphwork* gw, const tst_node* tree, const char* typed, int16_t budget);

// External candidates, then internal ones, ranked; the typed word's capitalisation is
// given to them unless it has none to give.
char* ranked_completions(_Glyphwork* gw, const char* typed, bool recursive, bool match_empty,
                         int16_t budget, Listing listing) {
    if (!gw || !typed || (!*typed && !match_empty)) return nullptr;
    update_internal_dictionary(gw, typed);
    std::string joined;
    if (gw->options & GLYPH_EXTERNAL_COMPLETE) {
        CharPtr external(listing(gw, gw->external_words, typed, budget));
        if (external) joined = external.get();
    }
    if (gw->options & GLYPH_INTERNAL_COMPLETE) {
        CharPtr internal(listing(gw, gw->internal_words, typed, budget));
        if (!joined.empty() && joined.back() != '\n') joined += '\n';
        if (internal) joined += internal.get();
    }
    char* ranked = sort_strings_by_fuzzy_match(typed, joined.c_str(), recursive);
    const int code = string_case(typed, -1);
    if (code != CASE_NONE && code != CASE_LOWER)
        apply_case_to_list(ranked, static_cast<int64_t>(strlen(ranked)), code);
    return ranked;
}

char* fuzzy_listing(_Glyphwork* gw, const tst_node* tree, const char* typed, int16_t) {
    if (!tree) return strdup("");
    const std::string* keys = keys_for(gw, tree);
    return keys ? tst_fuzzy_matches_in_keys(*keys, typed) : tst_enumerate_fuzzy_matches(tree, typed);
}

char* levenshtein_listing(_Glyphwork*, const tst_node* tree, const char* typed, int16_t budget) {
    return tst_enumerate_levenshtein_matches(tree, typed, budget);
}

char* all_listing(_Glyphwork* gw, const tst_node* tree, const char* typed, int16_t budget) {
    if (!tree) return strdup("");
    const std::string* keys = keys_for(gw, tree);
    return keys ? tst_all_matches_in_keys(tree, *keys, typed, budget)
                : tst_enumerate_all_matches(tree, typed, budget);
}

} // namespace

void ext_cleanup_completion(_Glyphwork* gw) {
    empty_tree(&gw->external_words);
    empty_tree(&gw->internal_words);
    empty_tree(&gw->custom_words);
    delete gw->completion_keys;
    gw->completion_keys = nullptr;
}

void core_add_completion_word(tst_node** tree, const char* word, void* payload) {
    tst_insert(tree, word, payload);
}

void core_add_completion_words_from_text(tst_node** tree, const char* text, void* payload) {
    if (!tree || !text || !payload) return;
    std::string word;
    split_completion_words(text, [&](std::string_view found) {
        word.assign(found);
        tst_insert(tree, word.c_str(), payload);
    });
}

void gw_add_completion_word(_Glyphwork* gw, const char* word) {
    if (!gw || !word) return;
    tst_insert(&gw->external_words, word, gw);
    keys_changed(gw, &gw->external_words);
}

void gw_add_completion_wordlist(_Glyphwork* gw, const char* list) {
    if (!gw) return;
    core_add_completion_wordlist(&gw->external_words, list, gw);
    keys_changed(gw, &gw->external_words);
}

void gw_replace_completion_wordlist(_Glyphwork* gw, const char* list) {
    if (!gw) return;
    empty_tree(&gw->external_words);
    gw_add_completion_wordlist(gw, list);
}

void gw_add_completion_words_from_text(_Glyphwork* gw, const char* text) {
    if (!gw) return;
    core_add_completion_words_from_text(&gw->external_words, text, gw);
    keys_changed(gw, &gw->external_words);
}

void gw_replace_completion_words_from_text(_Glyphwork* gw, const char* text) {
    if (!gw) return;
    empty_tree(&gw->external_words);
    gw_add_completion_words_from_text(gw, text);
}

void gw_erase_completion_dict(_Glyphwork* gw) {
    if (!gw) return;
    empty_tree(&gw->external_words);
    keys_changed(gw, &gw->external_words);
}

void gw_add_custom_completion_word(_Glyphwork* gw, const char* entry) {
    if (gw && entry) tst_insert(&gw->custom_words, entry, gw);
}

void gw_erase_custom_completion_dict(_Glyphwork* gw) {
    if (gw) empty_tree(&gw->custom_words);
}

void update_internal_dictionary(_Glyphwork* gw, const char* typed) {
    if (!gw || !(gw->options & GLYPH_INTERNAL_COMPLETE) || gw->internal_words_valid) return;
    empty_tree(&gw->internal_words);
    keys_changed(gw, &gw->internal_words);
    core_add_completion_words_from_text(&gw->internal_words, gw_dstring(gw)->text, gw);
    // The word being typed is in the text; it is no completion of itself.
    if (typed) tst_remove(&gw->internal_words, typed);
    gw->internal_words_valid = true;
}

char* gw_completions_for_prefix(_Glyphwork* gw, const char* typed) {
    if (!gw || !typed) return nullptr;
    update_internal_dictionary(gw, typed);
    CharPtr internal, external;
    if (gw->options & GLYPH_INTERNAL_COMPLETE)
        internal.reset(tst_enumerate_prefix_matches(gw->internal_words, typed));
    if (gw->options & GLYPH_EXTERNAL_COMPLETE)
        external.reset(tst_enumerate_prefix_matches(gw->external_words, typed));
    if (!internal && !external) return nullptr;
    std::string joined = internal ? internal.get() : "";
    if (external && *external) {
        if (!joined.empty()) joined += '\n';
        joined += external.get();
    }
    return strdup(joined.c_str());
}

char* gw_fuzzy_completions(_Glyphwork* gw, const char* typed, bool recursive, bool match_empty) {
    return ranked_completions(gw, typed, recursive, match_empty, 0, fuzzy_listing);
}

char* gw_levenshtein_corrections(_Glyphwork* gw, const char* typed, bool recursive,
                                 bool match_empty, int16_t budget) {
    return ranked_completions(gw, typed, recursive, match_empty, budget, levenshtein_listing);
}

char* gw_all_completions(_Glyphwork* gw, const char* typed, bool recursive, bool match_empty,
                         int16_t budget) {
    return ranked_completions(gw, typed, recursive, match_empty, budget, all_listing);
}

char* gw_custom_fuzzy_completions(_Glyphwork* gw, const char* typed, bool recursive,
                                  bool match_empty) {
    if (!gw || !typed || (!*typed && !match_empty)) return nullptr;
    CharPtr matches(tst_enumerate_fuzzy_matches(gw->custom_words, typed));
    return sort_strings_by_fuzzy_match(typed, matches.get(), recursive);
}

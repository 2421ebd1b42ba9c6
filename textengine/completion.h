// SPDX-License-Identifier: MIT
// The three completion word lists of a text object (external, internal, custom) and
// the ranked completions of the word being typed. Every list returned is a new heap
// string, entries separated by LF.
#pragma once

#include <cstdint>

struct _Glyphwork;
struct tst_node;

// Filling.
void core_add_completion_word(tst_node** tree, const char* word, void* payload);
void core_add_completion_words_from_text(tst_node** tree, const char* text, void* payload);
void gw_add_completion_word(_Glyphwork* gw, const char* word);
void gw_add_completion_wordlist(_Glyphwork* gw, const char* list);
void gw_replace_completion_wordlist(_Glyphwork* gw, const char* list);
void gw_add_completion_words_from_text(_Glyphwork* gw, const char* text);
void gw_replace_completion_words_from_text(_Glyphwork* gw, const char* text);
void gw_erase_completion_dict(_Glyphwork* gw);
void gw_add_custom_completion_word(_Glyphwork* gw, const char* entry);
void gw_erase_custom_completion_dict(_Glyphwork* gw);
// Rebuilds the internal list from the text when an edit made it stale, leaving out the
// word being typed.
void update_internal_dictionary(_Glyphwork* gw, const char* typed);

// Asking. `recursive` picks the best-alignment scorer over the single greedy pass;
// `match_empty` lets an empty typed word list everything.
char* gw_completions_for_prefix(_Glyphwork* gw, const char* typed);
char* gw_fuzzy_completions(_Glyphwork* gw, const char* typed, bool recursive, bool match_empty);
char* gw_levenshtein_corrections(_Glyphwork* gw, const char* typed, bool recursive,
                                 bool match_empty, int16_t budget);
char* gw_all_completions(_Glyphwork* gw, const char* typed, bool recursive, bool match_empty,
                         int16_t budget);
char* gw_custom_fuzzy_completions(_Glyphwork* gw, const char* typed, bool recursive,
                                  bool match_empty);

// SPDX-License-Identifier: MIT
// The extension functions that gw_new, gw_free and gw_replace call. Every typing hook
// receives the replace range (it may move or resize it) and the new text (it may rewrite
// it) and returns the selection it wants after the edit, or the not-found range when it
// leaves the edit alone. Features that are not built yet are seams in seam_*.cpp: they
// allow every edit and change nothing; the feature's own file replaces its seam file.
#pragma once

#include "processor/d_string.h"
#include "textengine/range.h"

#include <cstdint>

struct _Glyphwork;
struct patch_group;

// Text expansions and the host clipboard (expansion.cpp).
range replace_expansion(_Glyphwork* gw, range* r, DString* text);
void ext_init_clipboard(_Glyphwork* gw);
void ext_cleanup_expansion(_Glyphwork* gw); // trigger and key-binding trees, replaced text

// Completion word lists (completion.cpp).
void ext_cleanup_completion(_Glyphwork* gw); // the three word trees

// Smart typing (smart_pairs.cpp, smart_enter.cpp).
void ext_init_pairs(_Glyphwork* gw);
void ext_cleanup_pairs(_Glyphwork* gw);
range ext_replace_pairs(_Glyphwork* gw, range* r, DString* text);
range ext_replace_placeholder(_Glyphwork* gw, range* r, DString* text);
range ext_replace_tabs(_Glyphwork* gw, range* r, DString* text);
range ext_replace_newlines(_Glyphwork* gw, range* r, DString* text);

// CriticMarkup change tracking (critic_map.cpp, critic_tracking.cpp).
void ext_init_critic(_Glyphwork* gw);
void ext_cleanup_critic(_Glyphwork* gw);
bool ext_allow_edit_critic(_Glyphwork* gw, uint64_t location, uint64_t length, const char* text,
                           uint64_t text_length);
range ext_replace_critic(_Glyphwork* gw, range* r, DString* text);
void critic_update_map(_Glyphwork* gw);

// Undo history (seam_undo.cpp).
void gw_reset_undo_stack(_Glyphwork* gw);
void undo_record_change(_Glyphwork* gw, range r, DString* text, uint64_t kind, range checked,
                        range selection);
void patch_group_free(patch_group* entry);

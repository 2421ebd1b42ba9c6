// SPDX-License-Identifier: MIT
// Patches: hunks with context made from two texts, applied to a third text that
// may have changed since, each hunk found by approximate matching.
#pragma once

#include "textengine/diff.h"

// Patch chain turning old into new; NULL when either text is NULL.
patch* dmp_patch_from_old_new(const char* old_text, const char* new_text,
                              const dmp_settings* settings);
// Patches from a diff list (its old text is rebuilt from the list).
patch* dmp_patch_from_diffs(const diff* list, const dmp_settings* settings);
patch* dmp_patch_from_old_diffs(const char* old_text, const diff* list,
                                const dmp_settings* settings);
void dmp_add_context_to_patch(patch* p, const char* text, const dmp_settings* settings);
// Cuts hunks longer than the match max bits, in place (the head record stays the
// head); returns the head.
patch* patch_splitmax(patch* chain, const dmp_settings* settings);
// Pads the first and last hunks; returns the malloc'd padding text.
char* patch_add_padding(patch* chain, const dmp_settings* settings);
// New malloc'd text with the chain applied; *applied (optional) is false when any
// hunk could not be applied. Hunks that fail are skipped, the others still apply.
char* dmp_apply_patch_to_string(const patch* chain, const char* text, bool* applied,
                                const dmp_settings* settings);

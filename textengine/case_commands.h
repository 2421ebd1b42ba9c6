// SPDX-License-Identifier: MIT
// Lower Case, Sentence Case, Title Case and Upper Case over every selected range,
// changing only prose (the words of paragraphs, list items, headers and table cells,
// never markup, code or metadata); one undo step per command.
#pragma once

#include <cstdint>

struct _Glyphwork;

enum case_change_kind : uint16_t {
    CASE_CHANGE_LOWER = 1,
    CASE_CHANGE_SENTENCE = 2,
    CASE_CHANGE_TITLE = 3,
    CASE_CHANGE_UPPER = 4,
};

void gw_lower_case_selections(_Glyphwork* gw);
void gw_sentence_case_selections(_Glyphwork* gw);
void gw_title_case_selections(_Glyphwork* gw);
void gw_upper_case_selections(_Glyphwork* gw);
void case_change_core(_Glyphwork* gw, uint16_t kind);

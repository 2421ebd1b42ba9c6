// SPDX-License-Identifier: MIT
// Where completion applies in a note: the delimited text around a range (a label in
// square brackets, a transclusion in double braces), whether that is a wiki link, and
// whether a location touches a character that is not white space. Pure functions over
// the view's string, in UTF-16 units.
#pragma once

#include "editor/gw_text_storage.h" // CharRange

#include <QString>
#include <QStringView>

namespace completion {

// The user's completion settings that change what counts as a label or wiki link.
struct ContextOptions {
    bool autocompleteFootnotes = false; // "[^" labels count even where footnotes are excluded
    bool supportWikiLinks = false;      // "[[" … "]]" is a wiki link
};

// The delimited range around `r`, both delimiters included: the first `closer` at or
// after r's end with no `opener` before it, and the last `opener` ending at or before r's
// start with no `closer` after it. With `excludingFootnotes` (and footnotes not allowed)
// an opener followed by "^" is no match. Not found: location CharRange::kNotFound.
CharRange rangeOfText(QStringView s, CharRange r, QStringView opener, QStringView closer, bool excludingFootnotes,
                      const ContextOptions& options);
CharRange rangeOfLabel(QStringView s, CharRange r, bool excludingFootnotes, const ContextOptions& options);
CharRange rangeOfTransclusion(QStringView s, CharRange r);
bool rangeIsInsideLabel(QStringView s, CharRange r, bool excludingFootnotes, const ContextOptions& options);
bool rangeIsInsideTransclusion(QStringView s, CharRange r);
// Inside "{{{" … "}}}", or (with wiki links on) inside "[[" … "]]".
bool rangeIsInsideWikiLink(QStringView s, CharRange r, const ContextOptions& options);
// The text between the brackets (braces) of the label (transclusion) at the end of `r`.
CharRange fixLabelCompletionRange(QStringView s, CharRange r, const ContextOptions& options);
CharRange fixTransclusionCompletionRange(QStringView s, CharRange r);
// True when the character before `location`, or the one at it, is neither white space
// nor a line break.
bool locationInNonWhiteSpace(QStringView s, uint64_t location);

} // namespace completion

// SPDX-License-Identifier: MIT
#include "editor/completion_ranges.h"

namespace completion {
namespace {

// Finds the delimited text around a range by searching outward from it for the nearest closer and
// opener. One general search does the work; the label and transclusion look-ups only choose its
// delimiters, the wiki-link test looks one character beyond what they found, and the functions
// that fix a range search from its end and strip the delimiters. Nothing is kept between calls.
constexpr CharRange kNone{};

bool found(CharRange r) { return r.location != CharRange::kNotFound; }

// First whole occurrence of `needle` inside [from, to), or -1.
qsizetype indexWithin(QStringView s, QStringView needle, qsizetype from, qsizetype to) {
    if (from < 0 || from > to) return -1;
    const qsizetype at = s.indexOf(needle, from);
    // The search itself runs to the end of the string, so a match that crosses `to` is dropped
    // here: "{{" found at 4 ends at 6 and is not inside a range ending at 5.
    return at >= 0 && at + needle.size() <= to ? at : -1;
}

bool isWhiteSpace(QChar c) { return c.isSpace(); }

} // namespace

// In "a [bc] d" with r = {3, 1}, the closer is found at 5 and the opener at 2, which gives {2, 4},
// the text "[bc]".
CharRange rangeOfText(QStringView s, CharRange r, QStringView opener, QStringView closer, bool excludingFootnotes,
                      const ContextOptions& options) {
    const auto size = uint64_t(s.size());
    // Comparing the length with what is left after the location avoids a sum that could wrap
    // around.
    if (r.location > size || r.length > size - r.location) return kNone;
    const auto start = qsizetype(r.location);
    const auto end = qsizetype(r.end());
    const qsizetype closerAt = s.indexOf(closer, end);
    if (closerAt < 0) return kNone;
    if (indexWithin(s, opener, end, closerAt) >= 0) return kNone;
    // Without this guard the start position below would go negative, which lastIndexOf takes as
    // counted from the end of the string.
    if (start < opener.size()) return kNone;
    const qsizetype openerAt = s.lastIndexOf(opener, start - opener.size());
    if (openerAt < 0) return kNone;
    if (indexWithin(s, closer, openerAt, start) >= 0) return kNone;
    const qsizetype afterOpener = openerAt + opener.size();
    if (excludingFootnotes && !options.autocompleteFootnotes && afterOpener < s.size() && s[afterOpener] == u'^')
        return kNone;
    return {uint64_t(openerAt), uint64_t(closerAt + closer.size() - openerAt)};
}

CharRange rangeOfLabel(QStringView s, CharRange r, bool excludingFootnotes, const ContextOptions& options) {
    return rangeOfText(s, r, u"[", u"]", excludingFootnotes, options);
}

CharRange rangeOfTransclusion(QStringView s, CharRange r) { return rangeOfText(s, r, u"{{", u"}}", false, {}); }

bool rangeIsInsideLabel(QStringView s, CharRange r, bool excludingFootnotes, const ContextOptions& options) {
    return found(rangeOfLabel(s, r, excludingFootnotes, options));
}

bool rangeIsInsideTransclusion(QStringView s, CharRange r) { return found(rangeOfTransclusion(s, r)); }

// In "{{{x}}}" with r on the x, the transclusion found is {1, 5}, and the braces at 0 and 6 frame
// it. Once a transclusion is found its frame decides the answer, and no label is tried.
bool rangeIsInsideWikiLink(QStringView s, CharRange r, const ContextOptions& options) {
    // One more delimiter on each side of the transclusion or label makes a wiki link.
    const auto framedBy = [&s](CharRange inner, QChar before, QChar after) {
        // Keeps both indexes below inside the string when the inner range touches either end.
        if (inner.location == 0 || inner.end() >= uint64_t(s.size())) return false;
        return s[qsizetype(inner.location) - 1] == before && s[qsizetype(inner.end())] == after;
    };
    const CharRange transclusion = rangeOfTransclusion(s, r);
    if (found(transclusion)) return framedBy(transclusion, u'{', u'}');
    if (!options.supportWikiLinks) return false;
    const CharRange label = rangeOfLabel(s, r, false, options);
    return found(label) && framedBy(label, u'[', u']');
}

// Only r's end counts, as an empty range, so the opener may lie inside r. The label found holds
// both brackets, so the subtraction cannot wrap: "[]" with the end at 1 gives {1, 0}.
CharRange fixLabelCompletionRange(QStringView s, CharRange r, const ContextOptions& options) {
    const CharRange label = rangeOfLabel(s, {r.end(), 0}, false, options);
    if (!found(label)) return kNone;
    return {label.location + 1, label.length - 2};
}

CharRange fixTransclusionCompletionRange(QStringView s, CharRange r) {
    const CharRange transclusion = rangeOfTransclusion(s, {r.end(), 0});
    if (!found(transclusion)) return kNone;
    return {transclusion.location + 2, transclusion.length - 4};
}

// At 0 only the character after is examined, at the string's end only the one before. A location
// past the end, or an empty string, gives false.
bool locationInNonWhiteSpace(QStringView s, uint64_t location) {
    const auto size = uint64_t(s.size());
    if (location > 0 && location <= size && !isWhiteSpace(s[qsizetype(location) - 1])) return true;
    return location < size && !isWhiteSpace(s[qsizetype(location)]);
}

} // namespace completion

// SPDX-License-Identifier: MIT
#include "textengine/stats.h"

#include "processor/char.h"
#include "textengine/glyphwork.h"
#include "textengine/utf16.h"

#include <algorithm>
#include <array>
#include <cstring>

// Counting is a small state machine over the bytes; the totals of a text are the sum of
// the steps plus a closing rule for the last byte. An edit is counted exactly by running
// the machine from just before the edit over the old and the new text until both runs
// are in the same state again inside the unchanged text after the edit.

namespace {

// What the counting machine tells bytes apart by, one small number per byte: its blank,
// punctuation and line-end classes, its UTF-16 width, and whether it is a LF, a CR, or an
// apostrophe or hyphen. Two spans of as many bytes that are alike byte by byte step the
// machine alike, wherever they stand: replacing one with the other changes no count. That
// is what a case change does to almost every range it edits.
constexpr std::array<unsigned char, 256> make_counting_kinds() {
    std::array<unsigned char, 256> kinds{};
    for (unsigned c = 0; c < 256; ++c) {
        const unsigned char cls = char_detail::classify(c);
        unsigned char kind = (cls & CHAR_WHITESPACE ? 1 : 0) | (cls & CHAR_PUNCTUATION ? 2 : 0) |
                             (cls & CHAR_LINE_ENDING ? 4 : 0);
        kind |= static_cast<unsigned char>(utf16_width_table[c] << 3);
        if (c == '\n') kind |= 1 << 5;
        if (c == '\r') kind |= 2 << 5;
        if (c == '\'' || c == '-') kind |= 3 << 5;
        kinds[c] = kind;
    }
    return kinds;
}
constexpr std::array<unsigned char, 256> kCountingKinds = make_counting_kinds();

bool count_alike(const unsigned char* a, const unsigned char* b, uint64_t n) {
    for (uint64_t i = 0; i < n; ++i)
        if (kCountingKinds[a[i]] != kCountingKinds[b[i]]) return false;
    return true;
}

struct Counts {
    int64_t characters = 0, words = 0, lines = 0, paragraphs = 0;
};

// The machine's state: what it remembers of the bytes stepped so far. Only these three
// facts of the byte before steer a step, so the state is three bits.
enum StateBit : unsigned char {
    kInWord = 1,       // a byte came before, and it does not separate words
    kAfterLf = 2,      // the byte before is a LF
    kHasContent = 4,   // non-blank text seen in the current paragraph
};

struct CountState {
    unsigned char bits = 0;
    bool has_prev = false;
    unsigned char prev = 0; // the byte before, for the closing rule
};

CountState state_after(bool has_prev, unsigned char prev, bool content) {
    CountState s;
    s.has_prev = has_prev;
    s.prev = prev;
    if (has_prev && !char_is_whitespace_or_line_ending_or_punctuation(prev)) s.bits |= kInWord;
    if (has_prev && prev == '\n') s.bits |= kAfterLf;
    if (content) s.bits |= kHasContent;
    return s;
}

// One step of the machine for each state and kind of byte, as two tables: a step is two
// look-ups and one add, where testing the byte's classes and the state's facts one after
// the other cost a count of a command's edits several times as many instructions. One
// table gives the next state; the other what the step adds to the counts, in four lanes
// of one word, added up together: the words (plus one, as a step may take one away), the
// lines, the paragraphs and the UTF-16 units. A CR ends a line unless a LF follows, which
// the loop looks at itself.
constexpr unsigned kKinds = 128;
constexpr unsigned kWordsLane = 0, kLinesLane = 16, kParagraphsLane = 32, kUnitsLane = 48;
// A lane gains at most 2 a step: this many steps fit before one could overflow into the next.
constexpr uint64_t kStepsPerSum = 0x7FFF;

struct Step {
    unsigned char next;
    uint64_t adds;
};

constexpr Step step_for(unsigned char bits, unsigned char kind) {
    const bool blank_or_line_end = kind & 5, separator = kind & 7;
    const unsigned special = kind >> 5, width = (kind >> 3) & 3;
    const bool lf = special == 1, cr = special == 2, joiner = special == 3;
    uint64_t words = 1, paragraphs = 0;
    bool content = bits & kHasContent;
    if ((lf || cr) && content && (bits & kAfterLf)) {
        paragraphs = 1;
        content = false;
    }
    if (joiner && (bits & kInWord)) --words;
    if (separator && (bits & kInWord)) ++words;
    if (!blank_or_line_end) content = true;
    const unsigned char next = (separator ? 0 : kInWord) | (lf ? kAfterLf : 0) | (content ? kHasContent : 0);
    return {next, words << kWordsLane | uint64_t{lf} << kLinesLane | paragraphs << kParagraphsLane |
                      uint64_t{width} << kUnitsLane};
}

template <typename Field>
constexpr auto make_step_table(Field field) {
    std::array<decltype(field(Step{})), 8 * kKinds> table{};
    for (unsigned bits = 0; bits < 8; ++bits)
        for (unsigned kind = 0; kind < kKinds; ++kind)
            table[bits * kKinds + kind] = field(step_for(static_cast<unsigned char>(bits), static_cast<unsigned char>(kind)));
    return table;
}
constexpr auto kNextStates = make_step_table([](Step s) { return s.next; });
constexpr auto kStepAdds = make_step_table([](Step s) { return s.adds; });
static_assert([] {
    for (unsigned char kind : kCountingKinds)
        if (kind >= kKinds) return false;
    return true;
}());

void add_lanes(Counts& counts, uint64_t sum, uint64_t steps) {
    constexpr uint64_t kLane = 0xFFFF;
    counts.words += int64_t((sum >> kWordsLane) & kLane) - int64_t(steps);
    counts.lines += int64_t((sum >> kLinesLane) & kLane);
    counts.paragraphs += int64_t((sum >> kParagraphsLane) & kLane);
    counts.characters += int64_t((sum >> kUnitsLane) & kLane);
}

// Steps over `n` bytes; `after` is the byte that follows them (-1: none), which a CR at
// their end looks at.
void step_span(CountState& s, Counts& counts, const unsigned char* bytes, uint64_t n, int after) {
    if (n == 0) return;
    unsigned bits = s.bits;
    for (uint64_t from = 0; from < n; from += kStepsPerSum) {
        const uint64_t to = n - from > kStepsPerSum ? from + kStepsPerSum : n;
        uint64_t sum = 0;
        for (uint64_t i = from; i < to; ++i) {
            const unsigned char c = bytes[i];
            const unsigned at = bits * kKinds + kCountingKinds[c];
            bits = kNextStates[at];
            sum += kStepAdds[at];
            if (c == '\r') counts.lines += (i + 1 < n ? bytes[i + 1] : after) != '\n'; // CR LF counts once, at its LF
        }
        add_lanes(counts, sum, to - from);
    }
    s.bits = static_cast<unsigned char>(bits);
    s.has_prev = true;
    s.prev = bytes[n - 1];
}

void finish(const CountState& s, Counts& n) {
    if (!s.has_prev) return;
    unsigned char c = s.prev;
    if (c == '\n' || c == '\r') {
        if (s.bits & kHasContent) ++n.paragraphs;
    } else if (c == ' ' || c == '\t') {
        ++n.lines;
        ++n.paragraphs;
    } else {
        if (!char_is_punctuation(c)) ++n.words;
        ++n.lines;
        ++n.paragraphs;
    }
}

Counts count_span(const unsigned char* bytes, uint64_t n) {
    CountState s;
    Counts counts;
    step_span(s, counts, bytes, n, -1);
    finish(s, counts);
    return counts;
}

// The content flag as a run from the start of the text would have it at `pos`: set by
// the last non-blank byte before it unless a blank line came after that byte.
bool content_before(const unsigned char* text, uint64_t pos) {
    for (uint64_t q = pos; q-- > 0;) {
        unsigned char c = text[q];
        if (!char_is_whitespace_or_line_ending(c)) return true;
        if ((c == '\n' || c == '\r') && q > 0 && text[q - 1] == '\n') return false;
    }
    return false;
}

void store(_Glyphwork* gw, const Counts& n) {
    gw->char_count = n.characters;
    gw->word_count = n.words;
    gw->line_count = n.lines;
    gw->para_count = n.paragraphs;
}

} // namespace

void stats_from_string(const char* text, uint64_t length, int64_t* characters, int64_t* words,
                       int64_t* lines, int64_t* paragraphs) {
    Counts counts;
    if (text) {
        uint64_t n = length == RANGE_NOT_FOUND_VALUE ? strlen(text) : strnlen(text, length);
        counts = count_span(reinterpret_cast<const unsigned char*>(text), n);
    }
    if (characters) *characters = counts.characters;
    if (words) *words = counts.words;
    if (lines) *lines = counts.lines;
    if (paragraphs) *paragraphs = counts.paragraphs;
}

void gw_calculate_stats(_Glyphwork* gw) {
    if (!gw) return;
    if (!(gw->options & GLYPH_COUNTS)) {
        gw->char_count = gw->word_count = gw->line_count = gw->para_count = -1;
        return;
    }
    const DString* text = gw->storage->text;
    store(gw, count_span(reinterpret_cast<const unsigned char*>(text->text), text->length));
}

namespace {

// Counts one edit reading no byte at or after `limit`; false, with nothing counted, when
// the count needs one.
bool replace_stats(_Glyphwork* gw, range r, const DString* text, uint64_t limit) {
    const DString* old_text = gw->storage->text;
    const auto* t = reinterpret_cast<const unsigned char*>(old_text->text);
    uint64_t size = old_text->length;
    if (r.location > size) return true;
    if (r.length > size - r.location) r.length = size - r.location;
    const uint64_t readable = std::min(size, limit);
    const auto* inserted = reinterpret_cast<const unsigned char*>(text ? text->text : "");
    uint64_t inserted_length = text ? text->length : 0;

    // The byte before the edit looks ahead into it (CR LF), so start one byte earlier.
    uint64_t start = r.location > 0 ? r.location - 1 : 0;
    const CountState before = state_after(start > 0, start > 0 ? t[start - 1] : 0, content_before(t, start));

    const uint64_t tail = r.location + r.length;
    if (tail < size && tail >= readable) return false;
    if (r.length == inserted_length && count_alike(t + r.location, inserted, r.length)) return true;
    const int after_edit = tail < size ? t[tail] : -1;
    CountState old_state = before, new_state = before;
    Counts removed, added;
    step_span(old_state, removed, t + start, tail - start, after_edit);
    step_span(new_state, added, t + start, r.location - start, inserted_length > 0 ? inserted[0] : after_edit);
    step_span(new_state, added, inserted, inserted_length, after_edit);
    // Both runs read the same bytes after the edit; once their states agree, the rest of
    // the text counts the same for both and the closing rule cancels.
    // Both step here in one loop, byte by byte, their lanes added up apart.
    bool in_step = false;
    uint64_t i = tail, old_adds = 0, new_adds = 0, steps = 0;
    for (; i < size && !in_step; ++i) {
        if (i + 1 >= readable && i + 1 < size) return false;
        const unsigned char c = t[i];
        const unsigned kind = kCountingKinds[c];
        const unsigned old_at = old_state.bits * kKinds + kind, new_at = new_state.bits * kKinds + kind;
        old_state.bits = kNextStates[old_at];
        new_state.bits = kNextStates[new_at];
        old_adds += kStepAdds[old_at];
        new_adds += kStepAdds[new_at];
        if (c == '\r' && !(i + 1 < size && t[i + 1] == '\n')) { // CR LF counts once, at its LF
            ++removed.lines;
            ++added.lines;
        }
        if (++steps == kStepsPerSum) {
            add_lanes(removed, old_adds, steps);
            add_lanes(added, new_adds, steps);
            old_adds = new_adds = steps = 0;
        }
        in_step = old_state.bits == new_state.bits;
    }
    add_lanes(removed, old_adds, steps);
    add_lanes(added, new_adds, steps);
    if (i > tail) {
        old_state.has_prev = new_state.has_prev = true;
        old_state.prev = new_state.prev = t[i - 1];
    }
    if (!in_step) {
        finish(old_state, removed);
        finish(new_state, added);
    }
    gw->char_count += added.characters - removed.characters;
    gw->word_count += added.words - removed.words;
    gw->line_count += added.lines - removed.lines;
    gw->para_count += added.paragraphs - removed.paragraphs;
    return true;
}

} // namespace

void ext_replace_stats(_Glyphwork* gw, range r, const DString* text) {
    if (gw) replace_stats(gw, r, text, UINT64_MAX);
}

bool ext_replace_stats_before(_Glyphwork* gw, range r, const DString* text, uint64_t limit) {
    return !gw || replace_stats(gw, r, text, limit);
}

int64_t gw_count_character(const _Glyphwork* gw) {
    return gw ? gw->char_count : -1;
}
int64_t gw_count_word(const _Glyphwork* gw) {
    return gw ? gw->word_count : -1;
}
int64_t gw_count_line(const _Glyphwork* gw) {
    return gw ? gw->line_count : -1;
}
int64_t gw_count_paragraph(const _Glyphwork* gw) {
    return gw ? gw->para_count : -1;
}
void ext_init_stats(_Glyphwork*) {}
bool ext_allow_edit_stats(_Glyphwork*, uint64_t, uint64_t, const char*, uint64_t) {
    return true;
}

// SPDX-License-Identifier: MIT
#include "textengine/shift_commands.h"

#include "textengine/cleanup.h"
#include "textengine/command_edits.h"
#include "textengine/glyphwork.h"
#include "textengine/heap_copy.h"
#include "textengine/selection.h"
#include "textengine/undo.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace {

// Indentation a left shift removes: one tab, or else up to four spaces.
constexpr uint64_t kOutdentSpaces = 4;

// The range clamped to the text.
std::string_view clamped(const char* text, uint64_t location, uint64_t length) {
    const uint64_t size = strlen(text);
    if (location > size) location = size;
    if (length > size - location) length = size - location;
    return std::string_view(text + location, length);
}

uint64_t outdent_width(std::string_view line) {
    if (!line.empty() && line[0] == '\t') return 1;
    uint64_t n = 0;
    while (n < kOutdentSpaces && n < line.size() && line[n] == ' ')
        ++n;
    return n;
}

// Every line of the range: the first, and each that begins after an LF that is not the
// range's last byte.
template <typename Line> std::string per_line(std::string_view range, Line line) {
    std::string out;
    out.reserve(range.size() + range.size() / 8 + 1);
    size_t pos = 0;
    do {
        size_t end = range.find('\n', pos);
        end = end == std::string_view::npos ? range.size() : end + 1;
        line(out, range.substr(pos, end - pos));
        pos = end;
    } while (pos < range.size());
    return out;
}

std::string outdented(std::string_view range) {
    if (range.empty()) return {};
    return per_line(range, [](std::string& out, std::string_view line) {
        out.append(line.substr(outdent_width(line)));
    });
}

std::string indented(std::string_view range) {
    if (range.empty()) return "\t";
    return per_line(range, [](std::string& out, std::string_view line) {
        out += '\t';
        out.append(line);
    });
}

// The whole line that holds `position`, its line end included; a position on a line
// end (CR LF counted as one) belongs to the line the end closes.
range line_holding(const char* text, uint64_t position) {
    if (position > 0 && text[position] == '\n' && text[position - 1] == '\r') --position;
    return line_range_for_range(text, position, 0);
}

struct Moved {
    std::string text;
    uint64_t location;
    uint64_t length;
};

Moved moved_up(const char* text, range lines) {
    const uint64_t p = lines.location, n = lines.length;
    range before = p > 0 ? line_holding(text, p - 1) : range{0, 0};
    Moved m{std::string(text + p, n), before.location, p + n - before.location};
    if (m.text.empty() || m.text.back() != '\n') m.text += '\n';
    if (p == 0) m.text += '\n';
    m.text.append(text + before.location, before.length);
    return m;
}

Moved moved_down(const char* text, range lines) {
    const uint64_t p = lines.location, n = lines.length, size = strlen(text);
    Moved m{{}, p, n};
    if (p + n < size) {
        range after = line_holding(text, p + n);
        m.text.assign(text + after.location, after.length);
        m.length = range_max(after) - p;
    }
    if (m.text.empty() || m.text.back() != '\n') m.text += '\n';
    m.text.append(text + p, n);
    return m;
}

range whole_lines(const char* text, uint64_t location, uint64_t length) {
    range r = line_range_for_range(text, location, length);
    return range_is_not_found(r) ? range{location, length} : r;
}

} // namespace

char* shift_string_range_left(const char* text, uint64_t location, uint64_t length) {
    return text ? heap_copy(outdented(clamped(text, location, length))) : nullptr;
}

char* shift_string_range_right(const char* text, uint64_t location, uint64_t length) {
    return text ? heap_copy(indented(clamped(text, location, length))) : nullptr;
}

char* shift_string_range_up(const char* text, uint64_t location, uint64_t length,
                            uint64_t* out_location, uint64_t* out_length) {
    if (!text) return nullptr;
    std::string_view r = clamped(text, location, length);
    Moved m = moved_up(text, whole_lines(text, static_cast<uint64_t>(r.data() - text), r.size()));
    if (out_location) *out_location = m.location;
    if (out_length) *out_length = m.length;
    return heap_copy(m.text);
}

char* shift_string_range_down(const char* text, uint64_t location, uint64_t length,
                              uint64_t* out_location, uint64_t* out_length) {
    if (!text) return nullptr;
    std::string_view r = clamped(text, location, length);
    Moved m = moved_down(text, whole_lines(text, static_cast<uint64_t>(r.data() - text), r.size()));
    if (out_location) *out_location = m.location;
    if (out_length) *out_length = m.length;
    return heap_copy(m.text);
}

char* shift_string_left(const char* text) {
    return text ? shift_string_range_left(text, 0, strlen(text)) : nullptr;
}
char* shift_string_right(const char* text) {
    return text ? shift_string_range_right(text, 0, strlen(text)) : nullptr;
}
char* shift_string_up(const char* text, uint64_t* out_location, uint64_t* out_length) {
    return text ? shift_string_range_up(text, 0, strlen(text), out_location, out_length) : nullptr;
}
char* shift_string_down(const char* text, uint64_t* out_location, uint64_t* out_length) {
    return text ? shift_string_range_down(text, 0, strlen(text), out_location, out_length)
                : nullptr;
}

namespace {

// Change tracking wrapped the edit of `lines` (its new text `size` bytes long) in markup:
// the selection is the tracked change as a whole, whose bytes are no longer the lines'.
bool select_tracked_change(_Glyphwork* gw, range lines, uint64_t size) {
    const range inserted = gw->inserted_range;
    if (!(gw->options & GLYPH_TRACK_CHANGES) || range_is_not_found(inserted) ||
        (inserted.location == lines.location && inserted.length == size))
        return false;
    gw->selection = inserted;
    return true;
}

// A checked range, the whole lines it touches and the text they are in.
struct SelectedLines {
    range sel;
    range lines;
    const char* text;
};

// None, with the action halted, when the range is not within the text.
std::optional<SelectedLines> selected_lines(_Glyphwork* gw, uint64_t location, uint64_t length) {
    range sel{location, length};
    if (!gw_validate_range(gw, &sel)) {
        gw_flag_action_halted(gw);
        return std::nullopt;
    }
    const char* text = gw_dstring(gw)->text;
    return SelectedLines{sel, whole_lines(text, sel.location, sel.length), text};
}

void shift_sideways(_Glyphwork* gw, uint64_t location, uint64_t length, bool right) {
    CommandEdits command(gw);
    const auto selected = selected_lines(gw, location, length);
    if (!selected) return;
    const auto& [sel, lines, text] = *selected;
    std::string_view old(text + lines.location, lines.length);
    const std::string shifted = right ? indented(old) : outdented(old);
    // The first line's own change moves the selection's start; the total its end.
    const int64_t first_change = right ? 1 : -static_cast<int64_t>(outdent_width(old));
    const int64_t total = static_cast<int64_t>(shifted.size()) - static_cast<int64_t>(old.size());
    range left_by = gw_replace(gw, lines.location, lines.length, shifted.data(), shifted.size());
    if (range_is_not_found(left_by) || select_tracked_change(gw, lines, shifted.size())) return;
    int64_t start = static_cast<int64_t>(sel.location) + first_change;
    int64_t end = static_cast<int64_t>(range_max(sel)) + total;
    if (!right) {
        start = std::max<int64_t>(start, static_cast<int64_t>(lines.location));
        end = std::max(end, start);
    }
    const auto size = static_cast<int64_t>(gw_length(gw));
    start = std::clamp<int64_t>(start, 0, size);
    end = std::clamp<int64_t>(end, start, size);
    gw->selection = range{static_cast<uint64_t>(start), static_cast<uint64_t>(end - start)};
}

// The offset where the line after the one holding `i` starts (CR LF is one line end), or
// the string's size.
size_t next_line_start(std::string_view s, size_t i) {
    while (i < s.size() && s[i] != '\n' && s[i] != '\r')
        ++i;
    if (i < s.size() && s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ++i;
    return i < s.size() ? i + 1 : i;
}

// Where a position inside lines shifted sideways lands: each line changes only at its
// start, so a position keeps its column moved by its own line's change, never before the
// line's start.
uint64_t sideways_position(std::string_view old_lines, std::string_view new_lines, uint64_t at,
                           uint64_t position) {
    size_t old_start = 0, new_start = 0;
    while (true) {
        const size_t old_next = next_line_start(old_lines, old_start);
        const size_t new_next = next_line_start(new_lines, new_start);
        if (position < at + old_next || old_next >= old_lines.size() || new_next >= new_lines.size()) {
            const int64_t column = static_cast<int64_t>(position - at) - static_cast<int64_t>(old_start);
            const int64_t change = static_cast<int64_t>(new_next - new_start) -
                                   static_cast<int64_t>(old_next - old_start);
            const auto moved = static_cast<uint64_t>(std::max<int64_t>(column + change, 0));
            return at + std::min<uint64_t>(new_start + moved, new_lines.size());
        }
        old_start = old_next;
        new_start = new_next;
    }
}

// Whether the two ranges (the first before the second) touch a line in common.
bool share_lines(const char* text, range before, range after) {
    const range a = whole_lines(text, before.location, before.length);
    const range b = whole_lines(text, after.location, after.length);
    return range_max(a) > b.location;
}

} // namespace

void gw_shift_left(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (gw) shift_sideways(gw, location, length, false);
}

void gw_shift_right(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (gw) shift_sideways(gw, location, length, true);
}

void gw_shift_up(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return;
    const auto selected = selected_lines(gw, location, length);
    if (!selected) return;
    const auto& [sel, lines, text] = *selected;
    Moved m = moved_up(text, lines);
    CommandEdits command(gw);
    const uint64_t column = sel.location - lines.location;
    if (range_is_not_found(gw_replace(gw, m.location, m.length, m.text.data(), m.text.size())) ||
        select_tracked_change(gw, range{m.location, m.length}, m.text.size()))
        return;
    uint64_t start = std::min<uint64_t>(m.location + column, gw_length(gw));
    gw->selection = range{start, std::min<uint64_t>(sel.length, gw_length(gw) - start)};
}

void gw_shift_down(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return;
    const auto selected = selected_lines(gw, location, length);
    if (!selected) return;
    const auto& [sel, lines, text] = *selected;
    Moved m = moved_down(text, lines);
    CommandEdits command(gw);
    // The selection's end moves as the end of the range's last line does.
    const int64_t moved = static_cast<int64_t>(lines.location + m.text.size()) -
                          static_cast<int64_t>(range_max(lines));
    if (range_is_not_found(gw_replace(gw, m.location, m.length, m.text.data(), m.text.size())) ||
        select_tracked_change(gw, range{m.location, m.length}, m.text.size()))
        return;
    const auto size = static_cast<int64_t>(gw_length(gw));
    const int64_t end = std::clamp<int64_t>(static_cast<int64_t>(range_max(sel)) + moved, 0, size);
    const int64_t start = std::max<int64_t>(end - static_cast<int64_t>(sel.length), 0);
    gw->selection = range{static_cast<uint64_t>(start), static_cast<uint64_t>(end - start)};
}

void gw_shift_selected_text_core(_Glyphwork* gw, int direction) {
    if (!gw) return;
    if (!(gw->options & GLYPH_COMMANDS)) {
        gw_flag_action_halted(gw);
        return;
    }
    void (*shift)(_Glyphwork*, uint64_t, uint64_t) = nullptr;
    switch (direction) {
    case SHIFT_LEFT:
        shift = gw_shift_left;
        break;
    case SHIFT_RIGHT:
        shift = gw_shift_right;
        break;
    case SHIFT_UP:
        shift = gw_shift_up;
        break;
    case SHIFT_DOWN:
        shift = gw_shift_down;
        break;
    default:
        return;
    }
    if (!range_stack_validate(gw->selections, gw_length(gw))) return;
    CommandEdits command(gw);
    UndoStep step(gw); // every range's shift and renumbering is one change
    const uint64_t count = gw->selections->count;
    for (uint64_t i = count; i-- > 0;) {
        // The ranges that share lines with this one are shifted with it, once.
        const char* text = gw_dstring(gw)->text;
        uint64_t first = i;
        while (first > 0 && share_lines(text, gw->selections->items[first - 1], gw->selections->items[first]))
            --first;
        const range head = gw->selections->items[first];
        uint64_t end = range_max(head);
        for (uint64_t k = first; k <= i; ++k)
            end = std::max(end, range_max(gw->selections->items[k]));
        const range r{head.location, end - head.location};
        const range lines = whole_lines(text, r.location, r.length);
        const std::string old_lines(text + lines.location, lines.length);
        uint64_t before = gw_length(gw);
        shift(gw, r.location, r.length);
        const int64_t d1 = static_cast<int64_t>(gw_length(gw) - before);
        if (first < i) {
            // Each range of the group gets its own place in the shifted lines; the last one's
            // is the selection the renumbering below follows. Tracked, the lines are now
            // markup around them: each range selects the tracked change, as one range does.
            const range group_selection = gw->selection;
            const bool tracked = (gw->options & GLYPH_TRACK_CHANGES) || range_is_not_found(gw->inserted_range);
            const std::string_view new_lines(gw_dstring(gw)->text + lines.location,
                                             tracked ? 0 : static_cast<uint64_t>(static_cast<int64_t>(lines.length) + d1));
            const bool sideways = direction == SHIFT_LEFT || direction == SHIFT_RIGHT;
            const auto place = [&](range member) {
                if (tracked) return group_selection;
                if (!sideways) {
                    // Moved up or down, the lines go as one block.
                    const int64_t by = static_cast<int64_t>(group_selection.location) -
                                       static_cast<int64_t>(head.location);
                    return range{static_cast<uint64_t>(static_cast<int64_t>(member.location) + by),
                                 member.length};
                }
                const uint64_t a = sideways_position(old_lines, new_lines, lines.location, member.location);
                const uint64_t b = sideways_position(old_lines, new_lines, lines.location, range_max(member));
                return range{a, b > a ? b - a : 0};
            };
            for (uint64_t k = first; k <= i; ++k) {
                gw->selection = place(gw->selections->items[k]);
                gw_load_results_into_index(gw, k);
            }
        }
        gw_load_results_into_index(gw, i);
        gw_adjust_ranges_for_delta(gw, d1, i, count);
        const range shift_replaced = gw->replaced_range, shift_inserted = gw->inserted_range;
        if (range_is_not_found(shift_inserted)) continue;

        // The lists around the moved or indented lines are renumbered.
        const range shifted_selection = gw->selection;
        range selection = shifted_selection;
        before = gw_length(gw);
        orv_cleanup_lists_in_range(gw, shift_inserted.location, shift_inserted.length, &selection);
        const int64_t d2 = static_cast<int64_t>(gw_length(gw) - before);
        const range cleaned = gw->replaced_range;
        if (range_is_not_found(cleaned)) {
            gw->replaced_range = shift_replaced;
            gw->inserted_range = shift_inserted;
            gw->selection = shifted_selection; // a refused renumbering leaves the shift's own
        } else {
            // Both edits as one: the span of the text before the command (the cleanup's
            // end taken back by the shift's change) and the span of the text after it.
            const uint64_t start = std::min(shift_replaced.location, cleaned.location);
            const int64_t cleaned_old_end = static_cast<int64_t>(range_max(cleaned)) - d1;
            const uint64_t old_end =
                std::max<int64_t>(static_cast<int64_t>(range_max(shift_replaced)), cleaned_old_end);
            gw->replaced_range = range{start, old_end - start};
            const uint64_t new_start = std::min(shift_inserted.location, cleaned.location);
            const int64_t new_end =
                static_cast<int64_t>(std::max(range_max(shift_inserted), range_max(cleaned))) + d2;
            gw->inserted_range = range{new_start, static_cast<uint64_t>(new_end) - new_start};
            gw_load_results_into_index(gw, i);
        }
        gw_adjust_ranges_for_delta(gw, d2, i, count);
        i = first;
    }
    gw_merge_modification_ranges(gw, count);
}

void gw_shift_selected_text_left(_Glyphwork* gw) {
    gw_shift_selected_text_core(gw, SHIFT_LEFT);
}
void gw_shift_selected_text_right(_Glyphwork* gw) {
    gw_shift_selected_text_core(gw, SHIFT_RIGHT);
}
void gw_shift_selected_text_up(_Glyphwork* gw) {
    gw_shift_selected_text_core(gw, SHIFT_UP);
}
void gw_shift_selected_text_down(_Glyphwork* gw) {
    gw_shift_selected_text_core(gw, SHIFT_DOWN);
}

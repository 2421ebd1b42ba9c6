// SPDX-License-Identifier: MIT
#include "textengine/shift_commands.h"

#include "textengine/cleanup.h"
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
    const auto selected = selected_lines(gw, location, length);
    if (!selected) return;
    const auto& [sel, lines, text] = *selected;
    std::string_view old(text + lines.location, lines.length);
    const std::string shifted = right ? indented(old) : outdented(old);
    // The first line's own change moves the selection's start; the total its end.
    const int64_t first_change = right ? 1 : -static_cast<int64_t>(outdent_width(old));
    const int64_t total = static_cast<int64_t>(shifted.size()) - static_cast<int64_t>(old.size());
    range left_by = gw_replace(gw, lines.location, lines.length, shifted.data(), shifted.size());
    if (range_is_not_found(left_by)) return;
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
    const uint64_t column = sel.location - lines.location;
    if (range_is_not_found(gw_replace(gw, m.location, m.length, m.text.data(), m.text.size())))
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
    // The selection's end moves as the end of the range's last line does.
    const int64_t moved = static_cast<int64_t>(lines.location + m.text.size()) -
                          static_cast<int64_t>(range_max(lines));
    if (range_is_not_found(gw_replace(gw, m.location, m.length, m.text.data(), m.text.size())))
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
    UndoStep step(gw); // every range's shift and renumbering is one change
    const uint64_t count = gw->selections->count;
    for (uint64_t i = count; i-- > 0;) {
        const range r = gw->selections->items[i];
        uint64_t before = gw_length(gw);
        shift(gw, r.location, r.length);
        const int64_t d1 = static_cast<int64_t>(gw_length(gw) - before);
        gw_load_results_into_index(gw, i);
        gw_adjust_ranges_for_delta(gw, d1, i, count);
        const range shift_replaced = gw->replaced_range, shift_inserted = gw->inserted_range;
        if (range_is_not_found(shift_inserted)) continue;

        // The lists around the moved or indented lines are renumbered.
        range selection = gw->selection;
        before = gw_length(gw);
        orv_cleanup_lists_in_range(gw, shift_inserted.location, shift_inserted.length, &selection);
        const int64_t d2 = static_cast<int64_t>(gw_length(gw) - before);
        const range cleaned = gw->replaced_range;
        if (range_is_not_found(cleaned)) {
            gw->replaced_range = shift_replaced;
            gw->inserted_range = shift_inserted;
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

// SPDX-License-Identifier: MIT
// Typed triggers and key bindings. Triggers are stored last byte first, so the trigger
// that ends the text typed since the pending start is found by one backward walk from
// the caret; a 256-entry table of byte flags first rules out most keystrokes without
// touching the tree.
#include "textengine/expansion.h"

#include "processor/char.h"
#include "textengine/hooks.h"
#include "textengine/lua_sandbox.h"
#include "textengine/tst.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr std::string_view kScriptPrefix = "%script:";
constexpr std::string_view kCaretMark = "%|";

// Trigger table bits: bit 2k marks a byte that stands k places before the end of a
// trigger, bit 2k+1 one that also starts it; four places are recorded.
constexpr int kTablePlaces = 4;

void mark_trigger(_Glyphwork* gw, std::string_view trigger) {
    int first_place = 0;
    if (gw->options & REQUIRE_DELIMITER) {
        // The typed delimiter is place 0; the trigger's own bytes one place further.
        for (int c = 0; c < 256; ++c)
            if (char_is_whitespace_or_line_ending_or_punctuation(c)) gw->trigger_table[c] |= 1;
        first_place = 1;
    }
    const size_t n = trigger.size();
    for (int place = first_place; place < kTablePlaces; ++place) {
        const size_t k = static_cast<size_t>(place - first_place);
        if (k >= n) break;
        const size_t index = n - 1 - k;
        const int bit = 2 * place + (index == 0 ? 1 : 0);
        gw->trigger_table[static_cast<unsigned char>(trigger[index])] |=
            static_cast<unsigned char>(1u << bit);
    }
}

void reset_pending(_Glyphwork* gw) {
    gw->trigger_start = RANGE_NOT_FOUND_VALUE;
    clear_replaced_text(gw);
}

uint64_t first_character_length(const DString* text) {
    if (!text->length) return 0;
    const auto lead = static_cast<unsigned char>(text->text[0]);
    uint64_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    return n > text->length ? text->length : n;
}

bool has_flag(const _Glyphwork* gw, char c, int bit) {
    return gw->trigger_table[static_cast<unsigned char>(c)] & (1u << bit);
}

// Where the caret mark lands after an edit that inserts `text` at `location`, or a caret
// after the inserted text.
range selection_after(uint64_t location, const DString* text) {
    const size_t mark = d_string_view(text).find(kCaretMark);
    if (mark == std::string_view::npos) return range{location + text->length, 0};
    return range{location + mark, kCaretMark.size()};
}

} // namespace

void ext_init_clipboard(_Glyphwork* gw) {
    gw->get_clipboard = nullptr;
    gw->set_clipboard = nullptr;
}

void ext_cleanup_expansion(_Glyphwork* gw) {
    tst_node_destroy(gw->expansion_triggers);
    gw->expansion_triggers = nullptr;
    tst_node_destroy(gw->key_bindings);
    gw->key_bindings = nullptr;
    clear_replaced_text(gw);
}

void gw_assign_get_clipboard(_Glyphwork* gw, gw_get_clipboard_callback callback) {
    if (gw) gw->get_clipboard = callback;
}

void gw_assign_set_clipboard(_Glyphwork* gw, gw_set_clipboard_callback callback) {
    if (gw) gw->set_clipboard = callback;
}

bool ext_allow_edit_clipboard() {
    return true;
}

char* save_replaced_text(_Glyphwork* gw, uint64_t location, uint64_t length) {
    if (!gw) return nullptr;
    clear_replaced_text(gw);
    const uint64_t size = gw_length(gw);
    if (location > size) location = size;
    if (length > size - location) length = size - location;
    gw->replaced_text = strndup(gw_dstring(gw)->text + location, length);
    return gw->replaced_text;
}

void clear_replaced_text(_Glyphwork* gw) {
    if (!gw) return;
    free(gw->replaced_text);
    gw->replaced_text = nullptr;
}

bool gw_add_trigger_expansion(_Glyphwork* gw, const char* trigger, char* expansion) {
    if (!gw || !trigger || !expansion) return false;
    if (!tst_reverse_insert(&gw->expansion_triggers, trigger, expansion)) return false;
    mark_trigger(gw, trigger);
    return true;
}

char* combined_key(const char* text, uint8_t modifiers) {
    if (!text) return nullptr;
    std::string key(text);
    if (modifiers) key += static_cast<char>(modifiers);
    return strdup(key.c_str());
}

bool gw_add_key_binding_expansion(_Glyphwork* gw, const char* key, uint8_t modifiers,
                                  char* expansion) {
    if (!gw || !key || !expansion || utf8_check(key) || strlen(key) != 1 ||
        static_cast<unsigned char>(key[0]) >= 0x80)
        return false;
    std::unique_ptr<char, FreeDeleter> combined(combined_key(key, modifiers));
    // A binding set again replaces the old expansion, which the tree owns.
    free(tst_search(gw->key_bindings, combined.get()));
    return tst_insert(&gw->key_bindings, combined.get(), expansion) != nullptr;
}

bool gw_handle_key_binding(_Glyphwork* gw, uint64_t location, uint64_t length, const char* key,
                           uint8_t modifiers) {
    if (!gw || !key || utf8_check(key) || strlen(key) != 1) return false;
    std::unique_ptr<char, FreeDeleter> combined(combined_key(key, modifiers));
    const auto* expansion = static_cast<const char*>(tst_search(gw->key_bindings, combined.get()));
    if (!expansion) return false;
    save_replaced_text(gw, location, length);
    DStringPtr text = make_d_string(expansion);
    expand_tokens(gw, text.get());
    clear_replaced_text(gw);
    const range result = gw_replace(gw, location, length, text->text, text->length);
    if (range_is_not_found(result)) return false;
    const range inserted = gw_last_modification_result_range(gw);
    if (d_string_view(text.get()).find(kCaretMark) != std::string_view::npos &&
        !range_is_not_found(inserted)) {
        const range mark = selection_after(inserted.location, text.get());
        gw_set_selection(gw, mark.location, mark.length);
        gw->selection = mark;
    }
    return true;
}

range replace_expansion(_Glyphwork* gw, range* r, DString* text) {
    if (!gw || !r || !text) return RANGE_NOT_FOUND;
    const uint64_t character = first_character_length(text);
    if (r->length == 0) {
        if (!text->length) return RANGE_NOT_FOUND;
        if (text->length > character) {
            reset_pending(gw);
            return RANGE_NOT_FOUND;
        }
        if (r->location != gw->selection.location) {
            // Typing somewhere else: a new run of typing starts here.
            gw->trigger_start = r->location;
            clear_replaced_text(gw);
            return RANGE_NOT_FOUND;
        }
        if (gw->trigger_start == RANGE_NOT_FOUND_VALUE || gw->trigger_start > r->location)
            gw->trigger_start = r->location;
        if ((gw->options & REQUIRE_DELIMITER) &&
            !char_is_whitespace_or_line_ending_or_punctuation(text->text[0]))
            return RANGE_NOT_FOUND;
        return search_for_trigger(gw, r, text);
    }
    if (r->length == 1) {
        // A backspace keeps the run, so retyping its last character can still expand.
        const bool backspace = !text->length && gw->selection.location == r->location + 1;
        if (!backspace) reset_pending(gw);
        return RANGE_NOT_FOUND;
    }
    if (text->length > character) {
        reset_pending(gw);
        return RANGE_NOT_FOUND;
    }
    // Typing over (or deleting) a selection: its text stays available to "%replaced".
    gw->trigger_start = r->location;
    save_replaced_text(gw, r->location, r->length);
    if (!text->length) return RANGE_NOT_FOUND;
    return search_for_trigger(gw, r, text);
}

range search_for_trigger(_Glyphwork* gw, range* r, DString* text) {
    if (!gw || !r || !text || !text->length) return RANGE_NOT_FOUND;
    const char typed = text->text[0];
    if (!has_flag(gw, typed, 1)) {
        if (!has_flag(gw, typed, 0)) return RANGE_NOT_FOUND;
        // Look at up to three bytes before the edit: each either proves a trigger can
        // start there (found), proves none can end here (failed), or says nothing.
        const char* t = gw_dstring(gw)->text;
        const uint64_t L = r->location;
        enum { NEITHER, FOUND, FAILED } verdict = NEITHER;
        for (uint64_t back = 1; back <= 3 && back <= L && verdict == NEITHER; ++back) {
            const char c = t[L - back];
            const int place = static_cast<int>(back);
            if (has_flag(gw, c, 2 * place + 1))
                verdict = FOUND;
            else if (!has_flag(gw, c, 2 * place))
                verdict = FAILED;
        }
        if (verdict == FAILED) return RANGE_NOT_FOUND;
    }
    return replace_trigger(gw, r, text);
}

range replace_trigger(_Glyphwork* gw, range* r, DString* text) {
    if (!gw || !r || !text) return RANGE_NOT_FOUND;
    const uint64_t pending = gw->trigger_start;
    const uint64_t L = r->location;
    if (pending == RANGE_NOT_FOUND_VALUE || pending > L || L > gw_length(gw))
        return RANGE_NOT_FOUND;
    const bool delimited = gw->options & REQUIRE_DELIMITER;
    // Only the last bytes can hold a trigger: no stored trigger is longer than this.
    const uint64_t from = L - pending > TST_MAX_KEY_LENGTH ? L - TST_MAX_KEY_LENGTH : pending;
    std::string candidate(gw_dstring(gw)->text + from, L - from);
    if (!delimited) candidate.append(text->text, first_character_length(text));
    if (candidate.empty()) return RANGE_NOT_FOUND;
    uint64_t start = 0;
    const auto* expansion = static_cast<const char*>(
        tst_reverse_longest_match(gw->expansion_triggers, candidate.c_str(), &start));
    if (!expansion) return RANGE_NOT_FOUND;

    const std::string delimiter =
        delimited && (gw->options & PRESERVE_DELIMITER) ? std::string(d_string_view(text)) : "";
    const uint64_t end = range_max(*r);
    *r = range{from + start, end - (from + start)};
    std::string_view chosen(expansion);
    if (chosen.substr(0, kScriptPrefix.size()) == kScriptPrefix) {
        // The script sees the trigger's bytes as they stand in the text.
        std::unique_ptr<char, FreeDeleter> result(
            gw_run_lua(gw, expansion + kScriptPrefix.size(), r->location, r->length));
        text->length = 0;
        text->text[0] = '\0';
        if (result) d_string_append(text, result.get());
    } else {
        text->length = 0;
        text->text[0] = '\0';
        d_string_append(text, expansion);
    }
    d_string_append(text, delimiter.c_str());
    expand_tokens(gw, text);
    return selection_after(r->location, text);
}

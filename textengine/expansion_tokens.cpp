// SPDX-License-Identifier: MIT
// Placeholders of an expansion: other snippets, the clipboard, the replaced text and the
// local date and time. "%|" is no placeholder: it marks where the selection goes.
#include "textengine/expansion.h"

#include "textengine/tst.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

namespace {

constexpr std::string_view kSnippet = "%snippet:";
constexpr std::string_view kClipboard = "%clipboard";
constexpr std::string_view kReplaced = "%replaced";
constexpr std::string_view kDateLetters = "%ABCDFGHIMRSTUVWXYZabcdeghjmnprtuwxyz";

// Snippets may name snippets, including themselves: one expansion inserts at most this
// many, so a cycle ends (its last placeholders are left as they are) instead of growing
// the text without end.
constexpr int kSnippetBudget = 64;
constexpr size_t kDateBufferSize = 60;

bool starts_with(const DString* d, size_t pos, std::string_view what) {
    return d_string_view(d).substr(pos, what.size()) == what;
}

void replace_bytes(DString* d, size_t pos, size_t length, std::string_view with) {
    d_string_erase(d, pos, length);
    d_string_insert_c_array(d, pos, with.data(), with.size());
}

} // namespace

void expand_tokens(_Glyphwork* gw, DString* text) {
    if (!gw || !text) return;
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    int snippets_left = kSnippetBudget;
    size_t pos = 0;
    while (pos < text->length) {
        const char c = text->text[pos];
        if (c == '\\' && pos + 1 < text->length && text->text[pos + 1] == '%') {
            pos += 2;
        } else if (c != '%') {
            ++pos;
        } else if (starts_with(text, pos, kSnippet)) {
            const size_t name_start = pos + kSnippet.size();
            const size_t close = d_string_view(text).find('%', name_start);
            if (close == std::string_view::npos) return;
            if (snippets_left == 0) {
                pos = close + 1;
                continue;
            }
            --snippets_left;
            const std::string name(text->text + name_start, close - name_start);
            uint64_t start = 0;
            const auto* expansion = static_cast<const char*>(
                tst_reverse_longest_match(gw->expansion_triggers, name.c_str(), &start));
            // Scanning goes on here: the inserted snippet is expanded in turn.
            replace_bytes(text, pos, close + 1 - pos, expansion ? expansion : "");
        } else if (starts_with(text, pos, kClipboard)) {
            char* clip = nullptr;
            uint64_t clip_length = 0;
            if (gw->get_clipboard && gw->get_clipboard(&clip, &clip_length) && clip) {
                replace_bytes(text, pos, kClipboard.size(), std::string_view(clip, clip_length));
                pos += clip_length;
                free(clip);
            } else {
                ++pos;
            }
        } else if (starts_with(text, pos, kReplaced)) {
            const std::string_view replaced = gw->replaced_text ? gw->replaced_text : "";
            replace_bytes(text, pos, kReplaced.size(), replaced);
            pos += replaced.size();
        } else if (pos + 1 < text->length &&
                   kDateLetters.find(text->text[pos + 1]) != std::string_view::npos) {
            const char format[3] = {'%', text->text[pos + 1], '\0'};
            char date[kDateBufferSize];
            const size_t n = strftime(date, sizeof date, format, &local);
            replace_bytes(text, pos, 2, std::string_view(date, n));
            if (n) ++pos; // past a '%' that "%%" gives
        } else {
            ++pos;
        }
    }
}

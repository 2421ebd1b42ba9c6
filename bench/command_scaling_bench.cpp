// SPDX-License-Identifier: MIT
// Commands over a whole note, and completion of a one-letter word, as the editor runs them.
//
// Commands: title case, sentence case, upper case, paragraph cleanup and full cleanup of
// the whole note selected, at 100 KB and at 1 MB of corpus notes (ten times the text).
// Beside each size, the peer: utf8proc upper-casing every character of the same text into
// a new buffer, one plain pass. Prints per command the median and the worst of the rounds
// at each size, our growth from 100 KB to 1 MB, and our ratio to the peer at 1 MB.
//
// Completion: the words of a 10,000-note notebook (the corpus notes, repeated with their
// words varied until there are 10,000) in the external list, and the editor's call
// (gw_all_completions, recursive scorer, budget 2) for each one-letter word a-z, as typed
// at the start of a word, three times over, after a first request (timed on its own) that
// lists the keys the keystrokes then find kept. Beside it, the peer: the same words in a sorted std::vector,
// every word with the prefix listed. Prints the median and the worst keystroke.
#include "bench/corpus.h"
#include "bench/timings.h"
#include "textengine/case_commands.h"
#include "textengine/cleanup.h"
#include "textengine/completion.h"
#include "textengine/glyphwork.h"
#include "textengine/word_split.h"

#include <utf8proc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr size_t kSmall = 100 << 10;
constexpr size_t kLarge = 1 << 20;
constexpr size_t kNotebookNotes = 10000;

// The editor's options that are always on.
constexpr uint64_t kOptions = GLYPH_COUNTS | GLYPH_PLACEHOLDERS | GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COMMANDS;

std::string note_of_size(size_t size) {
    std::string text = corpus_joined(size);
    if (text.empty()) text = "# A Title\n\nSome *text* that wraps\nover lines. And é 😀 more.\n\n- one\n- two\n\n";
    while (text.size() < size)
        text += text.substr(0, size - text.size());
    text.resize(size);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80)
        text.pop_back();
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.pop_back();
    return text;
}

double ms_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

using Command = std::function<void(_Glyphwork*)>;

Timings time_command(const std::string& note, const Command& command) {
    Timings t;
    for (int r = 0; r < kRounds; ++r) {
        _Glyphwork* gw = gw_new(note.data(), note.size(), kOptions);
        gw_set_selection(gw, 0, gw_length(gw));
        const auto start = std::chrono::steady_clock::now();
        command(gw);
        t.ms.push_back(ms_since(start));
        gw_free(gw, true);
    }
    return t;
}

Timings time_peer(const std::string& note) {
    Timings t;
    for (int r = 0; r < kRounds; ++r) {
        const auto start = std::chrono::steady_clock::now();
        std::string out;
        out.reserve(note.size());
        const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(note.data());
        utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(note.size());
        while (left > 0) {
            utf8proc_int32_t c = 0;
            utf8proc_ssize_t n = utf8proc_iterate(p, left, &c);
            if (n <= 0) n = 1, c = *p;
            utf8proc_uint8_t buf[4];
            const utf8proc_ssize_t w = utf8proc_encode_char(utf8proc_toupper(c), buf);
            out.append(reinterpret_cast<const char*>(buf), static_cast<size_t>(w));
            p += n;
            left -= n;
        }
        t.ms.push_back(ms_since(start));
        if (out.size() == 1) std::puts(""); // keep the pass
    }
    return t;
}

void cleanup(_Glyphwork* gw, void (*command)(_Glyphwork*, uint64_t, uint64_t, range*)) {
    range s = gw->selection;
    command(gw, 0, gw_length(gw), &s);
}

void commands() {
    const std::string small = note_of_size(kSmall), large = note_of_size(kLarge);
    Timings peer_small = time_peer(small), peer_large = time_peer(large);
    const double peer = peer_large.median();
    std::printf("peer (utf8proc upper-casing every character): 100 KB %.2f ms, 1 MB %.2f ms\n",
                peer_small.median(), peer);
    const struct {
        const char* name;
        Command command;
    } rows[] = {
        {"title case", gw_title_case_selections},
        {"sentence case", gw_sentence_case_selections},
        {"upper case", gw_upper_case_selections},
        {"paragraph cleanup", [](_Glyphwork* gw) { cleanup(gw, orv_cleanup_paragraphs_in_range); }},
        {"full cleanup", [](_Glyphwork* gw) { cleanup(gw, orv_cleanup_full_in_range); }},
    };
    std::printf("%-18s %22s %22s %8s %10s\n", "command", "100 KB median/worst", "1 MB median/worst",
                "growth", "vs peer");
    for (const auto& row : rows) {
        Timings s = time_command(small, row.command), l = time_command(large, row.command);
        const double sm = s.median(), lm = l.median();
        std::printf("%-18s %10.2f /%8.2f ms %10.2f /%8.2f ms %7.1fx %9.1fx\n", row.name, sm, s.worst(), lm,
                    l.worst(), lm / sm, lm / peer);
    }
}

// Every note of the notebook: the corpus notes, and after them the same notes again with
// every fifth word given the copy's number, so that later notes bring words of their own.
std::vector<std::string> notebook() {
    std::vector<std::string> base = corpus_notes();
    if (base.empty()) base.push_back(note_of_size(4096));
    std::vector<std::string> notes;
    notes.reserve(kNotebookNotes);
    for (size_t i = 0; notes.size() < kNotebookNotes; ++i) {
        const std::string& note = base[i % base.size()];
        const size_t copy = i / base.size();
        if (copy == 0) {
            notes.push_back(note);
            continue;
        }
        std::string varied;
        size_t n = 0;
        split_completion_words(note, [&](std::string_view word) {
            varied.append(word);
            if (n++ % 5 == 0) varied += std::to_string(copy);
            varied += ' ';
        });
        notes.push_back(std::move(varied));
    }
    return notes;
}

void completion() {
    const std::vector<std::string> notes = notebook();
    _Glyphwork* gw = gw_new("", 0, GLYPH_EXTERNAL_COMPLETE);
    std::vector<std::string> words;
    for (const std::string& note : notes) {
        gw_add_completion_words_from_text(gw, note.c_str());
        split_completion_words(note, [&](std::string_view word) { words.emplace_back(word); });
    }
    std::sort(words.begin(), words.end());
    words.erase(std::unique(words.begin(), words.end()), words.end());

    // The first request after the list was filled lists its keys once; the keystrokes
    // after it find them kept.
    auto first = std::chrono::steady_clock::now();
    free(gw_all_completions(gw, "q", true, false, 2));
    const double first_ms = ms_since(first);

    Timings ours, peer;
    size_t listed = 0;
    for (int r = 0; r < 3; ++r) {
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const char typed[2] = {letter, 0};
            auto start = std::chrono::steady_clock::now();
            char* list = gw_all_completions(gw, typed, true, false, 2);
            ours.ms.push_back(ms_since(start));
            for (const char* p = list; p && *p; ++p)
                listed += *p == '\n';
            free(list);

            start = std::chrono::steady_clock::now();
            std::string out;
            for (auto it = std::lower_bound(words.begin(), words.end(), std::string(typed));
                 it != words.end() && (*it)[0] == letter; ++it) {
                out += *it;
                out += '\n';
            }
            peer.ms.push_back(ms_since(start));
        }
    }
    std::printf("\ncompletion of one letter over %zu notes, %zu distinct words (%.0f listed a keystroke)\n",
                notes.size(), words.size(), double(listed) / double(ours.ms.size()));
    const double om = ours.median(), pm = peer.median();
    std::printf("first request after filling the list: %.2f ms\n", first_ms);
    std::printf("ours %.2f ms median, %.2f ms worst; peer (sorted vector, every prefixed word) %.2f ms "
                "median, %.2f ms worst; ratio %.1fx\n",
                om, ours.worst(), pm, peer.worst(), om / pm);
    gw_free(gw, true);
}

} // namespace

int main(int argc, char** argv) {
    const std::string only = argc > 1 ? argv[1] : "";
    if (only.empty() || only == "commands") commands();
    if (only.empty() || only == "completion") completion();
    return 0;
}

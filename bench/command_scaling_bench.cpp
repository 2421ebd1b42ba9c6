// SPDX-License-Identifier: MIT
// Commands over a whole note, and completion of a one-letter word, as the editor runs them.
//
// Times are this thread's processor time.
//
// Commands: title case, sentence case, upper case, paragraph cleanup and full cleanup of
// the whole note selected, at 100 KB, 1 MB and 10 MB of corpus notes. The
// case commands find the note's parse made ahead, as in the editor (title case also
// without it: "cold"); the cleanups parse their copy of the text themselves.
// Beside each size, the peer: utf8proc upper-casing every character of the same text into
// a new buffer, one plain pass. Prints per command the median at each size (and the worst
// at 1 MB), our growth from 100 KB to 1 MB and from 1 MB to 10 MB, and our ratio to the
// peer at 1 MB.
//
// Completion: the words of a 10,000-note notebook (the corpus notes, repeated with their
// words varied until there are 10,000) in the external list, and the editor's call
// (gw_all_completions, recursive scorer, budget 2) for each one-letter word a-z, as typed
// at the start of a word, three times over, after a first request (timed on its own) that
// lists the keys the keystrokes then find kept. Beside it, the peer: the same words in a sorted std::vector,
// every word with the prefix listed. Prints the median and the worst keystroke.
#include "bench/corpus.h"
#include "bench/timings.h"
#include "textengine/block_cache.h"
#include "textengine/case_commands.h"
#include "textengine/command_parse.h"
#include "textengine/cleanup.h"
#include "textengine/completion.h"
#include "textengine/glyphwork.h"
#include "textengine/word_split.h"

#include <utf8proc.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 7;
constexpr int kHugeRounds = 3; // at 10 MB, a round of the full cleanup takes seconds
constexpr size_t kSmall = 100 << 10;
constexpr size_t kLarge = 1 << 20;
constexpr size_t kHuge = 10 << 20;
constexpr size_t kNotebookNotes = 10000;

// The editor's options that are always on.
constexpr uint64_t kOptions = GLYPH_COUNTS | GLYPH_PLACEHOLDERS | GLYPH_UNDO | GLYPH_UTF16_SHADOW | GLYPH_COMMANDS;

std::string note_of_size(size_t size) {
    return corpus_text_of_size(size, "# A Title\n\nSome *text* that wraps\nover lines. And é 😀 more.\n\n- one\n- two\n\n");
}

// This thread's processor time in milliseconds: a shared machine's load disturbs it less
// than the wall clock, whose figures come out up to twice as high under load.
double thread_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

using Command = std::function<void(_Glyphwork*)>;

// With `ahead`, the note's parse is made before the command, as the editor makes it when
// the note opens, and the command finds it ready.
Timings time_command(const std::string& note, const Command& command, bool ahead) {
    Timings t;
    const int rounds = note.size() > kLarge ? kHugeRounds : kRounds;
    for (int r = 0; r < rounds; ++r) {
        _Glyphwork* gw = gw_new(note.data(), note.size(), kOptions);
        gw_set_selection(gw, 0, gw_length(gw));
        if (ahead) {
            DStringPtr copy = make_d_string("");
            d_string_append_c_array(copy.get(), note.data(), note.size());
            gw_adopt_kept_command_parse(gw, KeptCommandParse::ahead(std::move(copy), gw->orv_extensions,
                                                                    gw->orv_language, gw_shared_token_arenas(gw),
                                                                    gw_text_generation(gw)));
        }
        const double start = thread_ms();
        command(gw);
        t.ms.push_back(thread_ms() - start);
        gw_free(gw, true);
    }
    return t;
}

Timings time_peer(const std::string& note) {
    Timings t;
    for (int r = 0; r < kRounds; ++r) {
        const double start = thread_ms();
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
        t.ms.push_back(thread_ms() - start);
        if (out.size() == 1) std::puts(""); // keep the pass
    }
    return t;
}

void cleanup(_Glyphwork* gw, void (*command)(_Glyphwork*, uint64_t, uint64_t, range*)) {
    range s = gw->selection;
    command(gw, 0, gw_length(gw), &s);
}

void commands() {
    const std::string small = note_of_size(kSmall), large = note_of_size(kLarge), huge = note_of_size(kHuge);
    Timings peer_small = time_peer(small), peer_large = time_peer(large), peer_huge = time_peer(huge);
    const double peer = peer_large.median();
    std::printf("peer (utf8proc upper-casing every character): 100 KB %.2f ms, 1 MB %.2f ms, 10 MB %.2f ms\n",
                peer_small.median(), peer, peer_huge.median());
    // The case commands use a parse kept by the object (made ahead in the editor); the
    // cleanups parse their own copy of the text at every step.
    const struct {
        const char* name;
        Command command;
        bool ahead;
    } rows[] = {
        {"title case", gw_title_case_selections, true},
        {"sentence case", gw_sentence_case_selections, true},
        {"upper case", gw_upper_case_selections, true},
        {"title case, cold", gw_title_case_selections, false},
        {"paragraph cleanup", [](_Glyphwork* gw) { cleanup(gw, orv_cleanup_paragraphs_in_range); }, false},
        {"full cleanup", [](_Glyphwork* gw) { cleanup(gw, orv_cleanup_full_in_range); }, false},
    };
    std::printf("%-18s %11s %20s %11s %16s %8s\n", "command", "100 KB", "1 MB median/worst", "10 MB",
                "growth 0.1-1-10", "vs peer");
    for (const auto& row : rows) {
        Timings s = time_command(small, row.command, row.ahead), l = time_command(large, row.command, row.ahead),
                h = time_command(huge, row.command, row.ahead);
        const double sm = s.median(), lm = l.median(), hm = h.median();
        std::printf("%-18s %8.2f ms %8.2f /%7.2f ms %8.1f ms %7.1fx %6.1fx %7.1fx\n", row.name, sm, lm, l.worst(),
                    hm, lm / sm, hm / lm, lm / peer);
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
    const double first = thread_ms();
    free(gw_all_completions(gw, "q", true, false, 2));
    const double first_ms = thread_ms() - first;

    Timings ours, peer;
    size_t listed = 0;
    for (int r = 0; r < 3; ++r) {
        for (char letter = 'a'; letter <= 'z'; ++letter) {
            const char typed[2] = {letter, 0};
            double start = thread_ms();
            char* list = gw_all_completions(gw, typed, true, false, 2);
            ours.ms.push_back(thread_ms() - start);
            for (const char* p = list; p && *p; ++p)
                listed += *p == '\n';
            free(list);

            start = thread_ms();
            std::string out;
            for (auto it = std::lower_bound(words.begin(), words.end(), std::string(typed));
                 it != words.end() && (*it)[0] == letter; ++it) {
                out += *it;
                out += '\n';
            }
            peer.ms.push_back(thread_ms() - start);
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

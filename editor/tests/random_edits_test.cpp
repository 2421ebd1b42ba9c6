// SPDX-License-Identifier: MIT
// Whatever the user types, the styles once the re-styling has settled are those a whole
// highlight of the new text gives. Designed edits cover the cases we thought of; here
// seeded random typing (characters, spaces, line ends, block markers, pasted and deleted
// lines, undo) runs over notes of the corpus and over notes made of the block shapes
// whose starts and ends read differently when a part of the text is parsed on its own.
//
// ZEPHNOTE_EDIT_ROUNDS=N runs N edits over every corpus note and N over each of many
// made notes (a broad run, for a Release build); ZEPHNOTE_EDIT_SEED changes the seed.
#include "editor/line_endings.h"
#include "editor/tests/highlight_compare.h"
#include "editor/tests/storage_fixture.h"
#include "platform/serial_queue.h"
#include "testsupport/notes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTextDocument>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The shapes made notes are built of: each block kind, and the lines whose reading
// depends on what comes before them (a line led by one space, a continuation, a setext
// underline, a fence's end).
constexpr const char* kShapes[] = {
    "- one\n- two\n  - nested *em*\n- three\n",
    "1. first\n2. second\n\n   continued\n3. third\n",
    "* a\n\n* b loose\n",
    "+ plus\n+ plus `code`\n",
    "```\ncode *x*\n\n```\n",
    "~~~ lang\nfenced\n~~~\n",
    "```\nunclosed\n",
    "> quote *em*\n> more\n>\n> - list in quote\n",
    "> lazy\ncontinuation\n",
    "| a | b |\n|---|---|\n| 1 | `2` |\n",
    "a | b\n--|--\nc | d\n",
    "    indented code\n    more code\n",
    "\tcode after a tab\n",
    "# Header *em*\n",
    "### Closed ###\n",
    "Setext\n======\n",
    "Sub\n---\n",
    "<div>\n*not em*\n</div>\n",
    "<!-- comment\nstill -->\n",
    " one space led\n",
    " one space\n lines\n",
    "  two spaces led\n",
    "   three spaces led\n",
    "{++added++} and {--gone--} {~~a~>b~~} {>>note<<} {==mark==}\n",
    "Text with [link](http://example.com) and ![img](a.png) and <http://x.org>\n",
    "[[wiki]] and {{file.md}} and [^1] and #tag\n",
    "Term\n: definition\n",
    "[^1]: footnote text\n",
    "[ref]: http://example.com \"title\"\n",
    "*[ABBR]: abbreviation\n",
    "$$ math $$ and \\\\(x\\\\) and **strong** _em_ and H~2~O and x^2^\n",
    "---\n",
    "* * *\n",
    "line with two trailing spaces  \nnext line\n",
    "Plain paragraph with \"quotes\" and 'single' and (parens) and {braces}.\n",
    "😀 emoji and 中文 text\n",
    "{{TOC}}\n",
};

// Notes may open with metadata, which only counts at the top.
constexpr const char* kMetadata = "title: Made\nauthor: Test\n\n";

QString madeNote(std::mt19937_64& rng) {
    std::uniform_int_distribution<size_t> shape(0, std::size(kShapes) - 1);
    std::uniform_int_distribution<int> blocks(4, 12), gap(0, 3);
    QString note = rng() % 5 == 0 ? QString(kMetadata) : QString();
    for (int n = blocks(rng); n > 0; --n) {
        note += QString::fromUtf8(kShapes[shape(rng)]);
        // Mostly a blank line between shapes; sometimes none, so that they run together.
        if (const int g = gap(rng); g > 0) note += g == 3 ? "\n\n" : "\n";
    }
    return note;
}

// What a user may type over one line: markers that open, close or continue blocks and
// spans, and what joins or splits lines.
constexpr const char* kMarkers[] = {
    "- ", "* ", "1. ", "+ ", "`", "```", "~~~", ">", "> ", "|", "#", "# ", "    ", "\t", "*", "**", "_", "[", "]",
    "(", ")", "<", ">", "{++", "++}", "{--", "--}", "{>>", "<<}", "{==", "==}", "---", "===", "$$", ": ", "<div>",
    "-->", "<!--", "  ", "[^1]", "\\", "\"",
};

enum class EditKind { Letter, Space, LineEnd, Marker, Delete, DeleteLine, PasteLine, Undo };

struct Edit {
    EditKind kind;
    qsizetype at;
    qsizetype replaced;
    QString text;
};

std::string describe(const Edit& edit) {
    if (edit.kind == EditKind::Undo) return "undo";
    std::ostringstream out;
    out << "at " << edit.at << " replace " << edit.replaced << " units with \"" << escaped(edit.text) << "\"";
    return out.str();
}

// Seeded random edits, placed in the text as it is: anywhere, at a line's start or at its
// end, never between the two halves of a surrogate pair.
class EditMaker {
public:
    explicit EditMaker(uint64_t seed) : rng_(seed) {}

    Edit next(const QString& text) {
        const int roll = pick(100);
        Edit edit{};
        if (roll < 14) edit.kind = EditKind::Letter;
        else if (roll < 26) edit.kind = EditKind::Space;
        else if (roll < 40) edit.kind = EditKind::LineEnd;
        else if (roll < 64) edit.kind = EditKind::Marker;
        else if (roll < 82) edit.kind = EditKind::Delete;
        else if (roll < 88) edit.kind = EditKind::DeleteLine;
        else if (roll < 95) edit.kind = EditKind::PasteLine;
        else edit.kind = EditKind::Undo;
        edit.at = place(text);
        switch (edit.kind) {
        case EditKind::Letter: edit.text = QString(QChar(u"xZ9é"[pick(4)])); break;
        case EditKind::Space: edit.text = " "; break;
        case EditKind::LineEnd: edit.text = "\n"; break;
        case EditKind::Marker: edit.text = QString::fromUtf8(kMarkers[pick(int(std::size(kMarkers)))]); break;
        case EditKind::Delete:
            if (edit.at == text.size() && edit.at > 0) --edit.at;
            if (edit.at > 0 && text[edit.at].isLowSurrogate()) --edit.at;
            edit.replaced = edit.at < text.size() ? (text[edit.at].isHighSurrogate() ? 2 : 1) : 0;
            break;
        case EditKind::DeleteLine: {
            const qsizetype start = lineStart(text, edit.at);
            const qsizetype end = text.indexOf('\n', start);
            edit.at = start;
            edit.replaced = (end < 0 ? text.size() : end + 1) - start;
            break;
        }
        case EditKind::PasteLine: {
            const qsizetype from = lineStart(text, place(text));
            const qsizetype end = text.indexOf('\n', from);
            edit.text = text.mid(from, end < 0 ? -1 : end + 1 - from);
            if (end < 0) edit.text += '\n';
            edit.at = lineStart(text, edit.at);
            break;
        }
        case EditKind::Undo: break;
        }
        return edit;
    }

private:
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng_); }

    static qsizetype lineStart(const QString& text, qsizetype at) {
        return at == 0 ? 0 : text.lastIndexOf('\n', at - 1) + 1;
    }

    qsizetype place(const QString& text) {
        qsizetype at = std::uniform_int_distribution<qsizetype>(0, text.size())(rng_);
        const int where = pick(10);
        if (where < 3) {
            at = lineStart(text, at);
        } else if (where < 5) {
            const qsizetype end = text.indexOf('\n', at);
            at = end < 0 ? text.size() : end;
        }
        if (at > 0 && at < text.size() && text[at].isLowSurrogate()) ++at;
        return at;
    }

    std::mt19937_64 rng_;
};

std::optional<int> environmentNumber(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !*value) return std::nullopt;
    return std::atoi(value);
}

// How much a run does: by default a few seconds under the sanitizers, for CI.
struct Budget {
    uint64_t seed = 0x5eed;
    int edits = 12;         // per note
    size_t corpusStep = 75; // every so many corpus notes
    qsizetype corpusMaxUnits = 8000;
    int madeNotes = 16;
    int madeEdits = 30;
};

Budget budget() {
    Budget b;
    if (const auto seed = environmentNumber("ZEPHNOTE_EDIT_SEED")) b.seed = uint64_t(*seed);
    if (const auto rounds = environmentNumber("ZEPHNOTE_EDIT_ROUNDS"); rounds && *rounds > 0) {
        b.edits = *rounds;
        b.corpusStep = 1;
        b.corpusMaxUnits = std::numeric_limits<qsizetype>::max();
        b.madeNotes = 400;
        b.madeEdits = *rounds;
    }
    return b;
}

// The text before an edit for its report: whole when short, else around the edit and the
// difference.
std::string around(const QString& text, qsizetype at, qsizetype from, qsizetype to) {
    constexpr qsizetype kShown = 2000; // units of a note printed whole; longer ones around the spots
    if (text.size() <= kShown) return escaped(text);
    auto window = [&](qsizetype a, qsizetype z) {
        const qsizetype s = std::max<qsizetype>(0, a - 200);
        return "[" + std::to_string(s) + "...] \"" + escaped(text.mid(s, std::min(z + 200, text.size()) - s)) + "\"";
    };
    return "around the edit " + window(at, at) + "\n  around the difference " + window(from, to);
}

// The document's characters, its blocks parted by line ends (the plain text would also
// turn no-break spaces into spaces).
QString documentText(const GWTextStorage& storage) {
    QString text = storage.document()->toRawText();
    text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    return text;
}

// Counts across a run, printed at its end.
struct Tally {
    int notes = 0;
    int edits = 0;
    int differences = 0;
};

// Runs `edits` random edits over `note`, checking the settled styles after each; stops at
// the note's first difference (the ones after it would follow from it). With
// `smartTyping`, Return continues lists, quotes and indentation and typed pairs close, so
// that a typed edit changes more than what was typed.
void editAndCompare(const std::string& name, const QString& note, uint64_t seed, int edits, bool smartTyping,
                    Tally& tally) {
    platform::SerialQueue engineQueue("engine Q");
    StorageFixture f;
    if (smartTyping)
        f.defaults.registerDefaults({{"GLYPH_ENTER_LIST", true},
                                     {"GLYPH_ENTER_BLOCKQUOTE", true},
                                     {"GLYPH_ENTER_INDENT", true},
                                     {"GLYPH_ENTER_TABLE", true},
                                     {"GLYPH_PAIRS", true}});
    f.create(&engineQueue);
    f.storage->loadThemeFromString(kEveryStyleTheme);
    f.load(note);
    EditMaker maker(seed);
    ++tally.notes;
    for (int n = 0; n < edits; ++n) {
        const QString before = f.storage->string();
        const Edit edit = maker.next(before);
        if (edit.kind == EditKind::Undo) {
            f.storage->undo();
        } else {
            f.type(uint64_t(edit.at), edit.text, uint64_t(edit.replaced));
        }
        ++tally.edits;
        settleHighlighting(*f.storage);
        const QString after = f.storage->string();
        if (const QString shown = documentText(*f.storage); shown != after) {
            ++tally.differences;
            qsizetype at = 0;
            while (at < shown.size() && at < after.size() && shown[at] == after[at])
                ++at;
            ADD_FAILURE() << name << " (seed " << seed << "), edit " << n << ": " << describe(edit)
                          << "\n  the document does not hold the engine's text from " << at << ": \""
                          << escaped(shown.mid(at, 40)) << "\" where the engine has \"" << escaped(after.mid(at, 40))
                          << "\"";
            return;
        }
        if (const auto diff = differenceFromWholeHighlight(*f.storage, kEveryStyleTheme)) {
            ++tally.differences;
            ADD_FAILURE() << name << " (seed " << seed << "), edit " << n << ": " << describe(edit)
                          << "\n  text before the edit: " << around(before, edit.at, diff->from, diff->to)
                          << "\n  first differing range [" << diff->from << ", " << diff->to << "): \""
                          << escaped(after.mid(diff->from, diff->to - diff->from)) << "\"\n  styled "
                          << diff->edited << ", a whole pass " << diff->whole;
            return;
        }
    }
}

// A note as the editor gets it: with line feeds only.
QString readNote(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes(std::istreambuf_iterator<char>(in), {});
    return QString::fromStdString(KLBTextEngine::normalizeLineEndings(bytes));
}

class RandomEditsTest : public ::testing::Test {
protected:
    void TearDown() override { QCoreApplication::processEvents(); }
};

TEST_F(RandomEditsTest, TypingInMadeNotesEndsWithTheWholeHighlightsStyles) {
    const Budget b = budget();
    std::mt19937_64 rng(b.seed);
    Tally tally;
    for (int i = 0; i < b.madeNotes; ++i) {
        const QString note = madeNote(rng);
        editAndCompare("made note " + std::to_string(i) + " of run seed " + std::to_string(b.seed) + " \"" +
                           escaped(note) + "\"",
                       note, rng(), b.madeEdits, i % 2 == 1, tally);
    }
    std::cout << "made notes: " << tally.notes << " notes, " << tally.edits << " edits, " << tally.differences
              << " differences\n";
}

TEST_F(RandomEditsTest, TypingInCorpusNotesEndsWithTheWholeHighlightsStyles) {
    const std::vector<std::filesystem::path> notes = corpus_notes();
    if (notes.empty()) GTEST_SKIP() << kNoCorpusSkip;
    const Budget b = budget();
    Tally tally;
    for (size_t i = 0; i < notes.size(); i += b.corpusStep) {
        const QString note = readNote(notes[i]);
        if (note.size() > b.corpusMaxUnits) continue;
        editAndCompare(notes[i].string(), note, b.seed + i, b.edits, i % 2 == 1, tally);
    }
    std::cout << "corpus notes: " << tally.notes << " notes, " << tally.edits << " edits, " << tally.differences
              << " differences\n";
}

} // namespace

// SPDX-License-Identifier: MIT
// Elastic tabstops after one keystroke in a 5,000-line tab-separated note: the text
// storage's whole edit (engine replace, copy into the document, re-highlight, re-align
// the block of tab lines) and the layout of what a shown editor view displays. The peer
// is the same keystroke in the same note with elastic tabstops off, in the same run.
//
// Two keystrokes: a character in a narrow cell (no stop moves), and a character in the
// widest cell of the first column (the stop of every one of the 5,000 lines moves). The
// alignment's own share is also timed alone.
// Prints, per case, the median and the worst time of each (and our 90th percentile), and
// our ratio to the peer; with ZEPHNOTE_BENCH_ROUNDS set, then our keystrokes one line each
// (see round_probe.h).
#include "bench/editor_bench_support.h"
#include "bench/round_probe.h"
#include "editor/gw_elastic_tabstops.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

constexpr int kKeystrokes = 200;
constexpr int kLines = 5000;
constexpr int kColumns = 4;
constexpr double kMinCellWidth = 12.0;

constexpr const char* kTheme = R"({
  "fontName": "DejaVu Sans", "fontSize": 14, "foregroundColor": "#222222",
  "backgroundColor": "#FFFFFF", "lineHeight": 1.2,
  "emphasis": {"italic": 1}, "strong": {"bold": 1}, "markup": {"foregroundColor": "#999999"}
})";

// Lays out every block the view shows, as painting would.
void layoutVisible(QPlainTextEdit& view) {
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const int height = view.viewport()->height();
    double y = 0;
    for (QTextBlock block = view.cursorForPosition(QPoint(0, 0)).block(); block.isValid() && y < height;
         block = block.next())
        y += layout->blockBoundingRect(block).height();
}

// 5,000 rows of four cells of 2 to 12 letters (a fixed pseudo-random sequence); the row
// in the middle has the widest first cell.
QString tabSeparatedNote(int& widestCellEnd) {
    QString note;
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int line = 0; line < kLines; ++line) {
        for (int column = 0; column < kColumns; ++column) {
            if (column > 0) note += u'\t';
            const int letters = line == kLines / 2 && column == 0 ? 30 : 2 + int(next() % 11);
            for (int i = 0; i < letters; ++i)
                note += QChar(u'a' + char16_t(next() % 26));
            if (line == kLines / 2 && column == 0) widestCellEnd = int(note.size());
        }
        note += u'\n';
    }
    return note;
}

struct Editor {
    platform::SerialQueue engineQueue{"engine Q", platform::QueuePriority::Background}; // as the application makes it
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<GWTextView> view;

    Editor(platform::UserDefaults& defaults, const QString& note) {
        storage = std::make_unique<GWTextStorage>(defaults, &engineQueue);
        storage->loadThemeFromString(kTheme);
        storage->setIsTyping(false);
        storage->replaceCharactersInRange({0, 0}, note);
        storage->resetUndoStack();
        settleBackgroundRestyle(*storage);
        view = std::make_unique<GWTextView>(*storage, defaults);
        view->resize(900, 1200);
        view->show();
    }
    void showAt(int position) {
        QTextCursor cursor(view->document());
        cursor.setPosition(position);
        view->setTextCursor(cursor);
        view->ensureCursorVisible();
        layoutVisible(*view);
    }
    // The alignment's own share: the keystroke and its layout untimed (the storage's
    // setting is off), then the re-alignment of the edited line and the layout it causes.
    double alignmentAfterKeystroke(int at) {
        storage->setIsTyping(true);
        storage->replaceCharactersInRange({uint64_t(at), 0}, QStringLiteral("x"));
        storage->setIsTyping(false);
        layoutVisible(*view);
        settleBackgroundRestyle(*storage);
        QElapsedTimer timer;
        timer.start();
        GWElasticTabstops::alignTabStops(*storage, {uint64_t(at), 1}, 0, kMinCellWidth);
        layoutVisible(*view);
        return timer.nsecsElapsed() / 1e6;
    }
    double keystroke(int at, std::vector<zephnote::bench::RoundRecord>* rounds = nullptr) {
        storage->setIsTyping(true);
        const uint64_t queued = engineQueue.unfinished();
        // The heap's figures walk its free lists: taken only when the rounds are asked for.
        const auto before = rounds ? zephnote::bench::ProbeSample::now() : zephnote::bench::ProbeSample{};
        QElapsedTimer timer;
        timer.start();
        storage->replaceCharactersInRange({uint64_t(at), 0}, QStringLiteral("x"));
        layoutVisible(*view);
        const double ms = timer.nsecsElapsed() / 1e6;
        if (rounds) {
            rounds->push_back(zephnote::bench::RoundRecord::between(int(rounds->size()), before,
                                                                    zephnote::bench::ProbeSample::now()));
            rounds->back().queued = queued;
            if (storage->hasPendingHighlight()) rounds->back().note += "deferred ";
        }
        storage->setIsTyping(false);
        settleBackgroundRestyle(*storage);
        return ms;
    }
};

void printRow(const char* name, Timings& ours, Timings& peer) {
    const double om = ours.median(), pm = peer.median();
    printf("%-44s ours median %7.3f ms worst %7.3f ms p90 %7.3f ms | peer (off) median %7.3f ms worst %7.3f ms | "
           "ratio %.2f\n",
           name, om, ours.worst(), ours.p90(), pm, peer.worst(), pm > 0 ? om / pm : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    tuneHeapAsTheApplicationDoes();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int widestEnd = 0;
    const QString note = tabSeparatedNote(widestEnd);

    platform::UserDefaults onDefaults{""};
    onDefaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"defaultZoom", 100.0},
                                 {"useElasticTabstops", true}, {"GWElasticTabstopMinWidth", 12.0}});
    platform::UserDefaults offDefaults{""};
    offDefaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"defaultZoom", 100.0},
                                  {"useElasticTabstops", false}, {"GWElasticTabstopMinWidth", 12.0}});

    QElapsedTimer load;
    load.start();
    Editor ours(onDefaults, note);
    const double oursLoad = load.nsecsElapsed() / 1e6;
    load.restart();
    Editor peer(offDefaults, note);
    const double peerLoad = load.nsecsElapsed() / 1e6;
    printf("%-44s ours %7.1f ms | peer (off) %7.1f ms\n", "load the note into a shown view", oursLoad, peerLoad);
    // Aligned by hand after each keystroke, to time the alignment alone.
    Editor alone(offDefaults, note);
    GWElasticTabstops::alignTabStops(*alone.storage, 0, kMinCellWidth);

    // The third cell of row 3000 (narrow) and the end of the widest first cell.
    int narrow = 0;
    for (int line = 0; line < 3000; ++line)
        narrow = int(note.indexOf(u'\n', narrow)) + 1;
    narrow = int(note.indexOf(u'\t', note.indexOf(u'\t', narrow) + 1)) + 1;
    struct Case {
        const char* name;
        int position;
    } cases[] = {{"type in a narrow cell (no stop moves)", narrow},
                 {"type in the widest cell (5,000 stops move)", widestEnd}};
    const bool perRound = zephnote::bench::roundsRequested();
    for (const Case& c : cases) {
        Timings oursTimes, peerTimes, aloneTimes;
        std::vector<zephnote::bench::RoundRecord> rounds;
        ours.showAt(c.position);
        peer.showAt(c.position);
        alone.showAt(c.position);
        for (int i = 0; i < kKeystrokes; ++i) {
            // Typed at the cell's start, the character keeps the position valid.
            oursTimes.ms.push_back(ours.keystroke(c.position, perRound ? &rounds : nullptr));
            peerTimes.ms.push_back(peer.keystroke(c.position));
            if (perRound) rounds.back().peerMs = peerTimes.ms.back();
            aloneTimes.ms.push_back(alone.alignmentAfterKeystroke(c.position));
        }
        printRow(c.name, oursTimes, peerTimes);
        printf("%-44s median %7.3f ms worst %7.3f ms\n", "  the alignment and its layout alone", aloneTimes.median(),
               aloneTimes.worst());
        if (perRound) zephnote::bench::printRounds(c.name, rounds);
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// Editing commands over 1,000 selected ranges in a 1 MB note: the text storage runs the
// text engine's command on every range as one undo step and brings the document up to
// date, with the note shown in an editor view scrolled to its middle (what a view shows
// is re-styled at once, the rest may follow on the engine queue). Beside it, a plain QPlainTextEdit
// making the same change at the same ranges in one edit block, in the same run. Each round is
// undone before the next. The rows "after typing" first type a word at the note's end (not timed),
// a new one each round, so the command finds a text no command has seen; the word goes again after
// the round. The last row takes its ranges from the view's selection, as the menu does.
//
// Prints, per command, the median, the worst and the 90th percentile time of each, and our
// ratio to the peer; then our processor time (this thread's), which the load of a shared
// machine disturbs less. With ZEPHNOTE_BENCH_ROUNDS set, each row is followed by its rounds,
// one line each (see round_probe.h), to tell what made a slow round slow.
// An argument keeps only the rows whose name (e.g. "upper case", "themed strong") holds it,
// to profile one command.
#include "bench/corpus.h"
#include "bench/editor_bench_support.h"
#include "bench/round_probe.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextCursor>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kRounds = 30;

constexpr int kRanges = 1000;

// 1,000 words spread evenly over the note: each range starts at a letter after a space
// and runs to the end of the word.
std::vector<CharRange> spreadWords(const QString& note) {
    std::vector<CharRange> ranges;
    const qsizetype step = note.size() / kRanges;
    for (int i = 0; i < kRanges; ++i) {
        qsizetype at = i * step;
        while (at + 1 < note.size() && !(note[at] == u' ' && note[at + 1].isLetter()))
            ++at;
        qsizetype end = ++at;
        while (end < note.size() && note[end].isLetter())
            ++end;
        if (end > at && (ranges.empty() || at >= qsizetype(ranges.back().location + ranges.back().length)))
            ranges.push_back({uint64_t(at), uint64_t(end - at)});
    }
    return ranges;
}

// Processor time of this thread, in milliseconds.
double threadMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

void printRow(const char* name, Timings& ours, Timings& peer) {
    const double om = ours.median(), pm = peer.median();
    printf("%-30s ours median %7.3f ms worst %7.3f ms p90 %7.3f ms | peer median %7.3f ms worst %7.3f ms p90 %7.3f ms | "
           "ratio %.2f\n",
           name, om, ours.worst(), ours.p90(), pm, peer.worst(), peer.p90(), pm > 0 ? om / pm : 0.0);
}

// The peer: the same replacement of every range, last to first, in one edit block.
double peerRound(QPlainTextEdit& peer, const std::vector<CharRange>& ranges,
                 const std::function<QString(const QString&)>& change) {
    QElapsedTimer timer;
    timer.start();
    QTextCursor cursor(peer.document());
    cursor.beginEditBlock();
    for (auto r = ranges.rbegin(); r != ranges.rend(); ++r) {
        cursor.setPosition(int(r->location));
        cursor.setPosition(int(r->location + r->length), QTextCursor::KeepAnchor);
        cursor.insertText(change(cursor.selectedText()));
    }
    cursor.endEditBlock();
    const double ms = timer.nsecsElapsed() / 1e6;
    peer.document()->undo();
    return ms;
}

} // namespace

int main(int argc, char** argv) {
    tuneHeapAsTheApplicationDoes();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    const QString note = QString::fromStdString(corpus_megabyte());
    const std::vector<CharRange> ranges = spreadWords(note);

    platform::UserDefaults defaults{""};
    defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}});
    platform::SerialQueue engineQueue("engine Q", platform::QueuePriority::Background); // as the application makes it
    GWTextStorage storage(defaults, &engineQueue);
    storage.setIsTyping(false);
    storage.replaceCharactersInRange({0, 0}, note);
    storage.resetUndoStack();
    // A window's worth of the note, from its middle, as the user would look at it.
    GWTextView view(storage, defaults);
    view.resize(900, 700);
    view.show();
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    QCoreApplication::processEvents();
    QPlainTextEdit peer;
    peer.setPlainText(note);
    printf("note: %lld UTF-16 units, %zu ranges\n", static_cast<long long>(note.size()), ranges.size());
    fflush(stdout);

    // A word of its own each round: typing the last round's word again would give back
    // the very text the last command found.
    const auto typeAtEnd = [&](int round) {
        storage.replaceCharactersInRange({uint64_t(storage.string().size()), 0},
                                         QStringLiteral(" word%1").arg(round));
    };
    struct Command {
        const char* name;
        int rounds;
        std::function<void()> ours;
        std::function<QString(const QString&)> peer;
        std::function<void(int)> before = nullptr; // not timed; undone after the round
        std::function<void()> select = nullptr;    // not timed, no edit
    } commands[] = {
        {"upper case", kRounds, [&] { storage.upperCase(ranges); }, [](const QString& s) { return s.toUpper(); }},
        {"title case", kRounds, [&] { storage.titleCase(ranges); },
         [](const QString& s) { return s.isEmpty() ? s : s.left(1).toUpper() + s.mid(1); }},
        {"strong", kRounds, [&] { storage.addStrong(ranges); }, [](const QString& s) { return "**" + s + "**"; }},
        {"type at every range", kRounds, [&] { storage.replaceCharactersInRanges(ranges, "x"); },
         [](const QString&) { return QStringLiteral("x"); }},
        {"upper case after typing", kRounds, [&] { storage.upperCase(ranges); },
         [](const QString& s) { return s.toUpper(); }, typeAtEnd},
        {"strong after typing", kRounds, [&] { storage.addStrong(ranges); },
         [](const QString& s) { return "**" + s + "**"; }, typeAtEnd},
        // As the menu runs it: the ranges selected in the view, which shows them, and the
        // command taking them from it.
        {"upper case of the view's selections", kRounds, [&] { view.upperCase(); },
         [](const QString& s) { return s.toUpper(); }, nullptr, [&] { view.setSelectedRanges(ranges); }},
    };
    const bool perRound = zephnote::bench::roundsRequested();
    for (const bool styled : {false, true}) {
    if (styled) {
        storage.loadThemeFromString(kEditorBenchTheme);
        settleBackgroundRestyle(storage);
        printf("with a theme (every change re-styled):\n");
    } else {
        printf("without a theme:\n");
    }
    for (Command& c : commands) {
        const std::string row = std::string(styled ? "themed " : "plain ") + c.name;
        if (argc > 1 && row.find(argv[1]) == std::string::npos) continue;
        Timings ours, theirs, undone, oursCpu, undoneCpu, redone;
        std::vector<zephnote::bench::RoundRecord> rounds;
        for (int i = 0; i < c.rounds; ++i) {
            if (c.before) {
                c.before(i);
                settleBackgroundRestyle(storage);
            }
            if (c.select) {
                c.select();
                QCoreApplication::processEvents(); // the view shows them
            }
            const QString start = storage.string();
            // The heap's figures walk its free lists, which would bring them into the cache
            // for the command: taken only when the rounds are asked for.
            const uint64_t queued = engineQueue.unfinished();
            const bool dropsRedo = storage.canRedo();
            const auto before = perRound ? zephnote::bench::ProbeSample::now() : zephnote::bench::ProbeSample{};
            QElapsedTimer timer;
            timer.start();
            double cpu = threadMs();
            c.ours();
            ours.ms.push_back(timer.nsecsElapsed() / 1e6);
            oursCpu.ms.push_back(threadMs() - cpu);
            zephnote::bench::dumpRoundCounts(row, i);
            if (perRound) {
                rounds.push_back(zephnote::bench::RoundRecord::between(i, before, zephnote::bench::ProbeSample::now()));
                rounds.back().queued = queued;
                if (dropsRedo) rounds.back().note += "redo-dropped ";
                if (storage.hasPendingHighlight()) rounds.back().note += "restyle-pending ";
            }
            settleBackgroundRestyle(storage);
            timer.restart();
            cpu = threadMs();
            const bool undid = storage.undo();
            undone.ms.push_back(timer.nsecsElapsed() / 1e6);
            undoneCpu.ms.push_back(threadMs() - cpu);
            if (!undid || storage.string() != start) {
                fprintf(stderr, "%s: one undo did not give the note back\n", c.name);
                return 1;
            }
            settleBackgroundRestyle(storage);
            // Redo, then undo again (untimed) for the next round.
            timer.restart();
            const bool redid = storage.redo();
            redone.ms.push_back(timer.nsecsElapsed() / 1e6);
            settleBackgroundRestyle(storage);
            if (!redid || !storage.undo() || storage.string() != start) {
                fprintf(stderr, "%s: redo and undo did not give the note back\n", c.name);
                return 1;
            }
            settleBackgroundRestyle(storage);
            if (c.before && (!storage.undo() || storage.string() != note)) {
                fprintf(stderr, "%s: the word typed before did not go\n", c.name);
                return 1;
            }
            settleBackgroundRestyle(storage);
            theirs.ms.push_back(peerRound(peer, ranges, c.peer));
            if (perRound) rounds.back().peerMs = theirs.ms.back();
        }
        printRow(c.name, ours, theirs);
        printf("%-30s ours median %7.3f ms worst %7.3f ms\n", "  processor time", oursCpu.median(), oursCpu.worst());
        printf("%-30s ours median %7.3f ms worst %7.3f ms\n", "  its undo", undone.median(), undone.worst());
        printf("%-30s ours median %7.3f ms worst %7.3f ms\n", "  its undo, processor time", undoneCpu.median(),
               undoneCpu.worst());
        printf("%-30s ours median %7.3f ms worst %7.3f ms\n", "  its redo", redone.median(), redone.worst());
        if (perRound) zephnote::bench::printRounds(row.c_str(), rounds);
        fflush(stdout);
    }
    }
    return 0;
}

// SPDX-License-Identifier: MIT
// One keystroke in a 1 MB note: the text storage (engine replace, copy into the document,
// re-highlight) and the layout of what the editor view (a QTextEdit) shows, beside a
// plain QPlainTextEdit typing the same text into the same note in the same run. Three kinds of keystroke: a
// character in a paragraph, Return in a long list, and the backtick that opens a code
// fence. Also the loading of the note with its first full highlight.
//
// Prints, per case, the median and the worst time of each, and our ratio to the peer.
#include "bench/corpus.h"
#include "bench/editor_bench_support.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

constexpr int kKeystrokes = 200;

// Lays out every block the view shows, as painting would.
template <typename View>
void layoutVisible(View& view) {
    QAbstractTextDocumentLayout* layout = view.document()->documentLayout();
    const int height = view.viewport()->height();
    double y = 0;
    for (QTextBlock block = view.cursorForPosition(QPoint(0, 0)).block(); block.isValid() && y < height; block = block.next())
        y += layout->blockBoundingRect(block).height();
}

template <typename View>
void showAt(View& view, int position) {
    QTextCursor cursor(view.document());
    cursor.setPosition(position);
    view.setTextCursor(cursor);
    view.ensureCursorVisible();
    layoutVisible(view);
}

void settle(GWTextStorage& storage) {
    while (storage.hasPendingHighlight()) {
        QCoreApplication::processEvents();
        QThread::msleep(1);
    }
    QCoreApplication::processEvents();
}

std::string listOf(const char* name, int items) {
    std::string list = "\n\n";
    for (int i = 0; i < items; ++i)
        list += std::string("* ") + name + " item " + std::to_string(i) + " with a few words\n";
    return list + "\n";
}

// The 1 MB note: corpus notes with a list of 3000 items in the middle and one of 300
// items further on; Return is typed in the middle of each.
QString makeNote(int* longListAt, int* listAt) {
    std::string text = corpus_megabyte();
    size_t at = text.find("\n\n", text.size() / 2);
    text.insert(at == std::string::npos ? text.size() : at, listOf("long", 3000));
    at = text.find("\n\n", text.size() * 3 / 4);
    text.insert(at == std::string::npos ? text.size() : at, listOf("short", 300));
    QString note = QString::fromStdString(text);
    *longListAt = int(note.indexOf("long item 1500 with a few words") + 31);
    *listAt = int(note.indexOf("short item 150 with a few words") + 31);
    return note;
}

struct Case {
    const char* name;
    int position;
    QString typed;
    bool enterList; // our storage continues the list, as with the preference on
};

void printRow(const char* name, Timings& ours, Timings& peer) {
    const double om = ours.median(), pm = peer.median();
    const double o99 = ours.p99(), p99 = peer.p99();
    printf("%-32s ours median %7.3f ms p99 %7.3f ms worst %7.3f ms | peer median %7.3f ms p99 %7.3f ms worst %7.3f "
           "ms | ratio %.2f, at p99 %.2f\n",
           name, om, o99, ours.worst(), pm, p99, peer.worst(), pm > 0 ? om / pm : 0.0, p99 > 0 ? o99 / p99 : 0.0);
}

} // namespace

int main(int argc, char** argv) {
    tuneHeapAsTheApplicationDoes();
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int longListAt = 0;
    int listAt = 0;
    const QString note = makeNote(&longListAt, &listAt);
    printf("note: %lld UTF-16 units, %d keystrokes per case\n", static_cast<long long>(note.size()), kKeystrokes);

    platform::UserDefaults defaults{""};
    defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"GLYPH_ENTER_LIST", true}});
    platform::SerialQueue engineQueue("engine Q");

    // Loading into a shown editor view: the storage's load with its full highlight and the
    // layout of the first screen; then the layout of the whole note (done in idle time).
    Timings loadOurs, loadPeer, fullOurs, fullPeer, loadRich;
    for (int i = 0; i < 5; ++i) {
        GWTextStorage storage(defaults, &engineQueue);
        storage.loadThemeFromString(kEditorBenchTheme);
        GWTextView view(storage, defaults);
        view.resize(900, 1200);
        view.show();
        QElapsedTimer timer;
        timer.start();
        storage.setIsTyping(false);
        storage.replaceCharactersInRange({0, 0}, note);
        layoutVisible(view);
        loadOurs.ms.push_back(timer.nsecsElapsed() / 1e6);
        storage.document()->pageCount(); // finishes the layout
        fullOurs.ms.push_back(timer.nsecsElapsed() / 1e6);

        QPlainTextEdit peer;
        peer.resize(900, 1200);
        peer.show();
        QElapsedTimer peerTimer;
        peerTimer.start();
        peer.setPlainText(note);
        layoutVisible(peer);
        loadPeer.ms.push_back(peerTimer.nsecsElapsed() / 1e6);
        peer.document()->pageCount();
        fullPeer.ms.push_back(peerTimer.nsecsElapsed() / 1e6);

        // What the rich-text layout costs alone: a plain QTextEdit.
        QTextEdit rich;
        rich.resize(900, 1200);
        rich.show();
        QElapsedTimer richTimer;
        richTimer.start();
        rich.setPlainText(note);
        layoutVisible(rich);
        loadRich.ms.push_back(richTimer.nsecsElapsed() / 1e6);
    }
    printRow("load 1 MB (+ highlight, screen)", loadOurs, loadPeer);
    printRow("load 1 MB + whole layout", fullOurs, fullPeer);
    printf("%-32s median %7.3f ms (plain QTextEdit, setPlainText + first screen)\n", "load 1 MB, rich layout alone",
           loadRich.median());
    {
        // The same without highlighting: what the engine and the document cost alone.
        platform::UserDefaults plain{""};
        Timings plainLoad;
        for (int i = 0; i < 5; ++i) {
            QElapsedTimer timer;
            timer.start();
            GWTextStorage storage(plain, &engineQueue);
            storage.setIsTyping(false);
            storage.replaceCharactersInRange({0, 0}, note);
            plainLoad.ms.push_back(timer.nsecsElapsed() / 1e6);
        }
        printf("%-32s ours median %7.3f ms worst %7.3f ms\n", "load 1 MB, no theme", plainLoad.median(),
               plainLoad.worst());
    }

    GWTextStorage storage(defaults, &engineQueue);
    storage.loadThemeFromString(kEditorBenchTheme);
    storage.setIsTyping(false);
    storage.replaceCharactersInRange({0, 0}, note);
    GWTextView view(storage, defaults);
    view.resize(900, 1200);
    view.show();

    QPlainTextEdit peer;
    peer.setPlainText(note);
    peer.setFont(view.font());
    peer.resize(900, 1200);
    peer.show();
    // The rich-text layout's own share: a plain QTextEdit typing the same text.
    QTextEdit rich;
    rich.setPlainText(note);
    rich.setFont(view.font());
    rich.resize(900, 1200);
    rich.show();

    const int paragraph = int(note.indexOf("\n\n", note.size() / 3)) + 2;
    const int fenceAt = int(note.indexOf("\n\n", note.size() / 4)) + 2;
    const Case cases[] = {
        {"type a character in a paragraph", paragraph, "x", false},
        {"Return in a list of 300 items", listAt, "\n", true},
        {"Return in a list of 3000 items", longListAt, "\n", true},
        {"type the backtick opening a fence", fenceAt, "`", false},
    };
    const char* only = getenv("BENCH_CASE");
    for (const Case& c : cases) {
        if (only && !QString(c.name).startsWith(only)) continue;
        Timings ours, theirs, richTimes;
        showAt(view, c.position);
        showAt(peer, c.position);
        showAt(rich, c.position);
        for (int i = 0; i < kKeystrokes; ++i) {
            int at = c.position;
            if (c.typed == "`") {
                // Two backticks first (not timed): the third opens the fence.
                storage.setIsTyping(true);
                storage.replaceCharactersInRange({uint64_t(at), 0}, "``");
                settle(storage);
                QTextCursor pc(peer.document());
                pc.setPosition(at);
                pc.insertText("``");
                QTextCursor rc(rich.document());
                rc.setPosition(at);
                rc.insertText("``");
                at += 2;
                layoutVisible(view);
                layoutVisible(peer);
            }
            storage.setIsTyping(true);
            QElapsedTimer timer;
            timer.start();
            storage.replaceCharactersInRange({uint64_t(at), 0}, c.typed);
            layoutVisible(view);
            ours.ms.push_back(timer.nsecsElapsed() / 1e6);

            QElapsedTimer peerTimer;
            peerTimer.start();
            QTextCursor cursor(peer.document());
            cursor.setPosition(at);
            cursor.insertText(c.enterList ? QStringLiteral("\n* ") : c.typed);
            layoutVisible(peer);
            theirs.ms.push_back(peerTimer.nsecsElapsed() / 1e6);

            QElapsedTimer richTimer;
            richTimer.start();
            QTextCursor richCursor(rich.document());
            richCursor.setPosition(at);
            richCursor.insertText(c.enterList ? QStringLiteral("\n* ") : c.typed);
            layoutVisible(rich);
            richTimes.ms.push_back(richTimer.nsecsElapsed() / 1e6);
            QTextCursor richRestore(rich.document());
            richRestore.setPosition(c.position);
            richRestore.setPosition(richCursor.position(), QTextCursor::KeepAnchor);
            richRestore.removeSelectedText();

            // Back to the same note for the next keystroke (not timed).
            storage.setIsTyping(false);
            if (c.typed == "`") {
                storage.undo();
                settle(storage);
            }
            storage.undo();
            settle(storage);
            QTextCursor restore(peer.document());
            restore.setPosition(c.position);
            restore.setPosition(cursor.position(), QTextCursor::KeepAnchor);
            restore.removeSelectedText();
        }
        printRow(c.name, ours, theirs);
        printf("%-32s plain QTextEdit median %7.3f ms worst %7.3f ms\n", "", richTimes.median(), richTimes.worst());
    }

    // What the background half costs the main thread when it lands, once per opened fence.
    Timings landing;
    for (int i = 0; i < 5; ++i) {
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({uint64_t(fenceAt), 0}, "```\n");
        engineQueue.drain();
        QElapsedTimer timer;
        timer.start();
        settle(storage);
        landing.ms.push_back(timer.nsecsElapsed() / 1e6);
        storage.undo();
        settle(storage);
    }
    printf("%-32s median %7.3f ms worst %7.3f ms (main thread, after the keystroke)\n", "background restyle landing",
           landing.median(), landing.worst());
    return 0;
}

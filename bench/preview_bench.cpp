// SPDX-License-Identifier: MIT
// One keystroke in a 100 KB and in a 1 MB note (corpus notes joined), through the whole
// road: the text storage, the document engine on engine Q, and the preview's body
// refresh in Qt WebEngine, until the page's body holds the keystroke. The peer is the
// same road with the whole page loaded again for each keystroke, in the same run.
//
// Also, while typing at 50 ms a key: the longest time the main thread was held (the
// editor must stay under one frame), and how far what the reader saw at the top of the
// view moved on screen.
#include "bench/corpus.h"
#include "bench/editor_bench_support.h"
#include "editor/gw_text_storage.h"
#include "editor/orv_document_engine.h"
#include "preview/preview_view_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QThread>
#include <QTimer>
#include <QWebEngineScript>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

namespace {

using Product = editor::ORVEngine::Product;

template <class Condition> bool waitFor(Condition condition, int milliseconds = 120000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

QVariant evaluate(QWebEnginePage* page, const QString& script) {
    QVariant answer;
    bool done = false;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
        answer = v;
        done = true;
    });
    waitFor([&] { return done; });
    return answer;
}

// A place in the middle of the note, just after a space inside a paragraph line.
uint64_t middleOf(const QString& text) {
    qsizetype at = text.indexOf(QLatin1String(" "), text.size() / 2);
    while (at > 0 && at + 1 < text.size() && (text.at(at + 1) == u' ' || text.at(at - 1) == u'\n'))
        at = text.indexOf(QLatin1String(" "), at + 1);
    return at < 0 ? uint64_t(text.size()) : uint64_t(at + 1);
}

void run(const char* name, size_t bytes, int keystrokes) {
    platform::UserDefaults defaults{""};
    defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"EXT_NOTES", true}, {"EXT_SMART", true}});
    platform::NotificationCenter notifications;
    GWTextStorage storage(defaults);
    ORVDocumentEngine engine(defaults, notifications);
    PreviewViewController preview(defaults, notifications);
    QWidget window;
    window.resize(1400, 900);
    auto* layout = new QHBoxLayout(&window);
    auto* editor = new QPlainTextEdit(&window);
    editor->setDocument(storage.document());
    layout->addWidget(editor, 1);
    layout->addWidget(preview.webView(), 1);
    preview.setORVEngine(&engine.engine());
    preview.setLinkedTextView(editor);

    const QString note = QString::fromStdString(corpus_joined(bytes));
    storage.setIsTyping(false);
    storage.replaceCharactersInRange({0, 0}, note);
    storage.resetUndoStack();
    storage.setClean();
    engine.engine().startObserving(Product::preview);
    engine.setConnectedTextStorage(&storage);
    window.show();
    waitFor([&] { return preview.enabled() && !preview.isUpdating(); });

    // One keystroke at a time, each to its refreshed body.
    Timings ours, held;
    const uint64_t at = middleOf(note);
    for (int i = 0; i < keystrokes; ++i) {
        const QString token = QStringLiteral("zq%1 ").arg(i);
        const std::string probe = token.trimmed().toStdString();
        QElapsedTimer timer;
        timer.start();
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({at, 0}, token);
        storage.setIsTyping(false);
        held.ms.push_back(timer.nsecsElapsed() / 1e6);
        waitFor([&] {
            auto html = preview.lastRefreshedHTML();
            return html && html->find(probe) != std::string::npos;
        });
        ours.ms.push_back(timer.nsecsElapsed() / 1e6);
        waitFor([&] { return !preview.isUpdating() && !engine.engine().isUpdating(); });
    }

    // The peer: the same road with a full reload of the page for each keystroke (the
    // preview's own "GWAlwaysReloadPreview").
    Timings peer;
    defaults.setBool("GWAlwaysReloadPreview", true);
    for (int i = 0; i < std::max(3, keystrokes / 4); ++i) {
        const QString token = QStringLiteral("zr%1 ").arg(i);
        const std::string probe = token.trimmed().toStdString();
        QElapsedTimer timer;
        timer.start();
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({at, 0}, token);
        storage.setIsTyping(false);
        waitFor([&] {
            auto html = preview.lastRefreshedHTML();
            return html && html->find(probe) != std::string::npos;
        });
        peer.ms.push_back(timer.nsecsElapsed() / 1e6);
        waitFor([&] { return !preview.isUpdating() && !engine.engine().isUpdating(); });
    }
    defaults.setBool("GWAlwaysReloadPreview", false);

    // Typing at 50 ms a key with the reader scrolled into the middle of the page.
    evaluate(preview.page(), "window.scrollTo(0, document.body.scrollHeight / 2);");
    // What the reader sees: the element at the top of the view, and where it stands.
    const char* top = "(function () { if (!window.zpTop || !window.zpTop.isConnected) { "
                      "window.zpTop = document.elementFromPoint(40, 5); "
                      "window.zpTopAt = window.zpTop.getBoundingClientRect().top; return 0; } "
                      "return window.zpTop.getBoundingClientRect().top - window.zpTopAt; })()";
    evaluate(preview.page(), top);
    double drift = 0;
    QElapsedTimer beat;
    beat.start();
    qint64 last = 0, longest = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longest = std::max(longest, beat.elapsed() - last);
        last = beat.elapsed();
    });
    ticker.start(1);
    for (int i = 0; i < 40; ++i) {
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({at, 0}, QStringLiteral("k"));
        storage.setIsTyping(false);
        QElapsedTimer pause;
        pause.start();
        while (pause.elapsed() < 50)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        drift = std::max(drift, std::abs(evaluate(preview.page(), top).toDouble()));
    }
    ticker.stop();
    waitFor([&] { return !preview.isUpdating() && !engine.engine().isUpdating(); });

    std::printf("%-6s note %7lld bytes, %d keystrokes: keystroke to body updated median %.1f ms (worst %.1f); "
                "peer (whole page reloaded) median %.1f ms; ratio %.2f\n",
                name, static_cast<long long>(note.toUtf8().size()), keystrokes, ours.median(), ours.worst(),
                peer.median(), ours.median() / std::max(peer.median(), 1e-9));
    std::printf("%-6s keystroke in the storage median %.2f ms; typing at 50 ms a key: main thread held at most %lld ms; "
                "what the reader saw moved at most %.1f px\n",
                name, held.median(), static_cast<long long>(longest), drift);
    engine.engine().stopObserving(Product::preview);
}

} // namespace

int main(int argc, char** argv) {
    if (corpus_notes().empty()) {
        std::fprintf(stderr, "bench_preview: no corpus (ZEPHNOTE_CORPUS)\n");
        return 1;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    if (geteuid() == 0)
        setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    preview::registerPreviewScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    run("100 KB", 100 * 1024, 40);
    run("1 MB", 1024 * 1024, 20);
    return 0;
}

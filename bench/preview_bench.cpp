// SPDX-License-Identifier: MIT
// One keystroke in a 100 KB and in a 1 MB note (corpus notes joined), through the whole
// road: the text storage, the document engine on engine Q, and the preview's body
// refresh in Qt WebEngine, until the page's body holds the keystroke. The peer is the
// same road with the whole page loaded again for each keystroke, in the same run.
//
// Beside the wall times, the CPU time a keystroke costs: in the application (all its
// threads, and the main thread alone) and in the page's processes. The machine is
// shared, so the load is printed with the figures.
//
// Then, typing at 50 ms a key into a paragraph, the reader's view: the longest time
// the main thread was held (the editor must stay under one frame) with the CPU time it
// used in that stretch (on a loaded machine the rest is waiting), and how far the block
// at the top of the view moved on screen, once with the paragraph typed into above the
// view (the reader reads further down) and once with it in the view. The block is found
// again by its place among the body's blocks after every keystroke, since the update
// may have replaced it; what settles meanwhile (pictures that load or fail, as the
// notes' remote ones do offline) counts, as the reader sees it too.
#include "bench/corpus.h"
#include "bench/editor_bench_support.h"
#include "editor/gw_text_storage.h"
#include "editor/orv_document_engine.h"
#include "preview/preview_view_controller.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTimer>
#include <QWebEngineScript>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

using Product = editor::ORVEngine::Product;

// Waits in the event loop (idle, so the main thread's CPU time is the application's
// own) until `condition` holds; it is checked every millisecond.
template <class Condition> bool waitFor(Condition condition, int milliseconds = 120000) {
    if (condition())
        return true;
    QEventLoop loop;
    QTimer check, limit;
    QObject::connect(&check, &QTimer::timeout, [&] {
        if (condition())
            loop.quit();
    });
    QObject::connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    check.start(1);
    limit.setSingleShot(true);
    limit.start(milliseconds);
    loop.exec();
    return condition();
}

void pause(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// Whether the page's last refreshed body holds `probe`; each body is searched once.
struct RefreshWatch {
    PreviewViewController& preview;
    std::shared_ptr<const std::string> searched;
    bool holds(const std::string& probe) {
        auto html = preview.lastRefreshedHTML();
        if (!html || html == searched)
            return false;
        searched = html;
        return html->find(probe) != std::string::npos;
    }
};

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

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five;
    in >> one >> five;
    return one + " (5 min " + five + ")";
}

double mainThreadCpuMs() {
    timespec thread{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &thread);
    return thread.tv_sec * 1e3 + thread.tv_nsec / 1e6;
}

// CPU time in milliseconds: this process (every thread), its main thread, and the
// processes it started (the page's renderer and its helpers).
struct CpuTime {
    double app = 0, mainThread = 0, page = 0;
    CpuTime operator-(const CpuTime& o) const { return {app - o.app, mainThread - o.mainThread, page - o.page}; }
};

double processTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t close = stat.rfind(')');
    if (close == std::string::npos)
        return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i)
        if (i == 14 || i == 15) // utime, stime
            ticks += std::stod(field);
    return ticks;
}

void descendants(pid_t pid, std::vector<pid_t>& out) {
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "children");
        for (pid_t child; in >> child;) {
            out.push_back(child);
            descendants(child, out);
        }
    }
}

// Call on the main thread.
CpuTime cpuNow() {
    CpuTime t;
    rusage self{};
    getrusage(RUSAGE_SELF, &self);
    t.app = (self.ru_utime.tv_sec + self.ru_stime.tv_sec) * 1e3 + (self.ru_utime.tv_usec + self.ru_stime.tv_usec) / 1e3;
    t.mainThread = mainThreadCpuMs();
    std::vector<pid_t> children;
    descendants(getpid(), children);
    const double msPerTick = 1e3 / double(sysconf(_SC_CLK_TCK));
    for (const pid_t child : children)
        t.page += processTicks(child) * msPerTick;
    return t;
}

// A place to type in the middle of the note: after the first word of a plain paragraph
// line long enough to wrap, outside fenced code.
uint64_t paragraphInTheMiddle(const QString& text) {
    qsizetype at = text.indexOf(QLatin1String("\n\n"), text.size() / 2);
    while (at >= 0) {
        const qsizetype start = at + 2, end = text.indexOf(u'\n', start);
        const QString line = text.mid(start, (end < 0 ? text.size() : end) - start);
        const bool plain = line.size() >= 80 && line.at(0).isLetter() &&
                           !line.contains(QRegularExpression(QStringLiteral("[<|`\\[*_#>]")));
        const bool inCode = text.left(start).count(QLatin1String("```")) % 2 == 1;
        if (plain && !inCode && line.indexOf(u' ') > 0)
            return uint64_t(start + line.indexOf(u' ') + 1);
        at = text.indexOf(QLatin1String("\n\n"), start);
    }
    return uint64_t(text.size() / 2);
}

struct Typing {
    qint64 heldAtMost = 0; // ms the main thread went without handling events
    double busyAtMost = 0; // ms of CPU the main thread spent in one such stretch
    double moved = 0;      // px the block at the top of the view moved, at most
    bool lost = false;     // the body's blocks changed in number: the block was not found
};

// Types `keys` at 50 ms a key at `at`, with the view placed by `placeView` (given the
// top of the paragraph typed into and its bottom, in page coordinates).
Typing typeAndWatch(GWTextStorage& storage, PreviewViewController& preview, editor::ORVEngine& engine, uint64_t at,
                    const QString& placeView, int keys) {
    QWebEnginePage* page = preview.page();
    // The paragraph typed into holds the word before `at`; find its block by a mark.
    storage.setIsTyping(true);
    storage.replaceCharactersInRange({at, 0}, QStringLiteral("zpmark "));
    storage.setIsTyping(false);
    RefreshWatch watch{preview, {}};
    waitFor([&] { return watch.holds("zpmark"); });
    waitFor([&] { return !preview.isUpdating() && !engine.isUpdating(); });
    evaluate(page, QStringLiteral(
                       "(function () { var w = document.createTreeWalker(document.body, NodeFilter.SHOW_TEXT); "
                       "while (w.nextNode()) if (w.currentNode.nodeValue.indexOf('zpmark') >= 0) { "
                       "var n = w.currentNode; while (n.parentNode !== document.body) n = n.parentNode; "
                       "var r = n.getBoundingClientRect(), top = r.top + window.scrollY, bottom = r.bottom + window.scrollY; "
                       "window.scrollTo(0, %1); return true; } return false; })()")
                       .arg(placeView));
    pause(100);
    // The block at the top of the view: the first one wholly in it.
    evaluate(page, "(function () { var c = document.body.children; window.zpBlocks = c.length; "
                   "for (var i = 0; i < c.length; ++i) if (c[i].getBoundingClientRect().top >= 0) { "
                   "window.zpWatch = i; window.zpWatchTop = c[i].getBoundingClientRect().top; return i; } return -1; })()");
    const QString moved = "(function () { var c = document.body.children; if (c.length !== window.zpBlocks) return null; "
                          "return c[window.zpWatch].getBoundingClientRect().top - window.zpWatchTop; })()";
    Typing result;
    QElapsedTimer beat;
    beat.start();
    qint64 last = 0;
    double lastCpu = mainThreadCpuMs();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        result.heldAtMost = std::max(result.heldAtMost, beat.elapsed() - last);
        last = beat.elapsed();
        const double cpu = mainThreadCpuMs();
        result.busyAtMost = std::max(result.busyAtMost, cpu - lastCpu);
        lastCpu = cpu;
    });
    ticker.start(1);
    for (int i = 0; i < keys; ++i) {
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({at, 0}, QStringLiteral("k"));
        storage.setIsTyping(false);
        pause(50);
        const QVariant m = evaluate(page, moved);
        if (m.isNull())
            result.lost = true;
        else
            result.moved = std::max(result.moved, std::abs(m.toDouble()));
    }
    ticker.stop();
    waitFor([&] { return !preview.isUpdating() && !engine.isUpdating(); });
    const QVariant m = evaluate(page, moved);
    if (!m.isNull())
        result.moved = std::max(result.moved, std::abs(m.toDouble()));
    return result;
}

void run(const char* name, size_t bytes, int keystrokes) {
    platform::UserDefaults defaults{""};
    defaults.registerDefaults({{"GWUseSyntaxHighlighting", true},
                               {"EXT_NOTES", true},
                               {"EXT_SMART", true},
                               {"GWSyncPreviewLocationWhileTyping", false}});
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
    const std::string loadBefore = loadAverage();

    // One keystroke at a time, each to its refreshed body. The first one after a load
    // sends the whole body; it is not what typing costs.
    const uint64_t at = paragraphInTheMiddle(note);
    auto keystroke = [&](const QString& token) {
        const std::string probe = token.trimmed().toStdString();
        QElapsedTimer timer;
        timer.start();
        storage.setIsTyping(true);
        storage.replaceCharactersInRange({at, 0}, token);
        storage.setIsTyping(false);
        const double stored = timer.nsecsElapsed() / 1e6;
        RefreshWatch watch{preview, {}};
        waitFor([&] { return watch.holds(probe); });
        const double updated = timer.nsecsElapsed() / 1e6;
        waitFor([&] { return !preview.isUpdating() && !engine.engine().isUpdating(); });
        return std::pair(stored, updated);
    };
    keystroke(QStringLiteral("zqfirst "));
    Timings ours, held;
    CpuTime cpuBefore = cpuNow();
    for (int i = 0; i < keystrokes; ++i) {
        const auto [stored, updated] = keystroke(QStringLiteral("zq%1 ").arg(i));
        held.ms.push_back(stored);
        ours.ms.push_back(updated);
    }
    const CpuTime ourCpu = cpuNow() - cpuBefore;

    // The peer: the same road with a full reload of the page for each keystroke (the
    // preview's own "GWAlwaysReloadPreview").
    Timings peer;
    const int peerKeystrokes = std::max(3, keystrokes / 4);
    defaults.setBool("GWAlwaysReloadPreview", true);
    cpuBefore = cpuNow();
    for (int i = 0; i < peerKeystrokes; ++i)
        peer.ms.push_back(keystroke(QStringLiteral("zr%1 ").arg(i)).second);
    const CpuTime peerCpu = cpuNow() - cpuBefore;
    defaults.setBool("GWAlwaysReloadPreview", false);
    keystroke(QStringLiteral("zqagain "));

    const Typing above = typeAndWatch(storage, preview, engine.engine(), at, QStringLiteral("bottom + 1500"), 40);
    const Typing inView = typeAndWatch(storage, preview, engine.engine(), at, QStringLiteral("top - 200"), 40);

    std::printf("%-6s note %7lld bytes, %d keystrokes: keystroke to body updated median %.1f ms (worst %.1f); "
                "peer (whole page reloaded) median %.1f ms; ratio %.3f\n",
                name, static_cast<long long>(note.toUtf8().size()), keystrokes, ours.median(), ours.worst(),
                peer.median(), ours.median() / std::max(peer.median(), 1e-9));
    std::printf("%-6s CPU per keystroke: application %.1f ms (main thread %.1f ms), page %.1f ms; "
                "peer: application %.1f ms (main thread %.1f ms), page %.1f ms\n",
                name, ourCpu.app / keystrokes, ourCpu.mainThread / keystrokes, ourCpu.page / keystrokes,
                peerCpu.app / peerKeystrokes, peerCpu.mainThread / peerKeystrokes, peerCpu.page / peerKeystrokes);
    std::printf("%-6s typing at 50 ms a key: keystroke in the storage median %.2f ms; main thread held at most "
                "%lld ms (using at most %.1f ms of CPU in it, the rest waiting); the block at the top of the "
                "view moved at most %.1f px with the paragraph above the view%s, %.1f px with it in the view%s\n",
                name, held.median(), static_cast<long long>(std::max(above.heldAtMost, inView.heldAtMost)),
                std::max(above.busyAtMost, inView.busyAtMost),
                above.moved, above.lost ? " (block lost)" : "", inView.moved, inView.lost ? " (block lost)" : "");
    std::printf("%-6s load average before %s, after %s\n", name, loadBefore.c_str(), loadAverage().c_str());
    std::fflush(stdout);
    engine.engine().stopObserving(Product::preview);
}

} // namespace

int main(int argc, char** argv) {
    tuneHeapAsTheApplicationDoes(); // before anything allocates: what the application pays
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

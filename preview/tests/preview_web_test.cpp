// SPDX-License-Identifier: MIT
// The preview in a real Qt WebEngine page, headless, beside a plain editor view over
// the text storage, with the document engine between them.
#include "preview/preview_view_controller.h"
#include "preview/gw_view_controller.h"

#include "editor/gw_text_storage.h"
#include "editor/orv_document_engine.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTextBlock>
#include <QWheelEvent>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineUrlRequestInterceptor>
#include <QWidget>

#include <atomic>
#include <fstream>
#include <iostream>

using Product = editor::ORVEngine::Product;

// Qt WebEngine accepts custom URL schemes only before the application object exists, so the
// registration sits in a hook of its own rather than in a fixture's SetUp, which would run too
// late.
extern "C" void zephnoteBeforeApplication() { preview::registerPreviewScheme(); }

namespace {

// Polls `condition` while running this thread's event loop, since script answers, load signals and
// refreshes arrive through that loop and a plain sleep would never let them in. The condition is
// tested before the clock, so one that already holds returns at once without processing an event.
// A false result means the time ran out, and the caller has to assert on it. A condition that
// itself waits, as one calling `evaluate` does, can hold the outer wait beyond its limit.
template <class Condition> bool waitFor(Condition condition, int milliseconds = 30000) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > milliseconds)
            return false;
        // Processing returns early when nothing is pending, so the short sleep after it keeps the
        // loop from spinning at full load.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// Records every request that would leave the machine, and blocks it.
class OfflineInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    // Requests with the three schemes named here pass untouched. Any other, `file` included, is
    // noted and then blocked, so a test can both prove that nothing was asked for outside and fail
    // without touching a network.
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme == QLatin1String("zpreview") || scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
            return;
        outside.append(info.requestUrl());
        info.block(true);
    }
    QList<QUrl> outside;
};

// Stands in for the default browser.
class Browser : public QObject {
    Q_OBJECT
  public:
    // The handler is found by the name "open" through the meta-object system, so the method must
    // stay a slot of that name in a class with Q_OBJECT. While an instance lives,
    // `QDesktopServices::openUrl` with one of these schemes adds to `opened` instead of starting a
    // program.
    Browser() {
        for (const char* scheme : {"https", "http", "file", "x-zephnote"})
            QDesktopServices::setUrlHandler(scheme, this, "open");
    }
    // URL handlers are process-wide, so they are given back here and the tests that follow start
    // without them. The list has to match the constructor's.
    ~Browser() override {
        for (const char* scheme : {"https", "http", "file", "x-zephnote"})
            QDesktopServices::unsetUrlHandler(scheme);
    }
    QList<QUrl> opened;
  public slots:
    void open(const QUrl& url) { opened.append(url); }
};

// Joins storage, engine, controller and two widgets into one working editor, built anew for each
// test. An edit goes into the storage, the engine turns the text into HTML, the controller brings
// that into the page, and the tests read the page back with scripts. Nothing is parsed for the
// preview before `open` registers it as a consumer.
class PreviewWebTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // These are registered defaults, the fallback layer, so a test overrides one with
        // `setBool`. Some settings have to be in place before `open`, because the first page is
        // built from them.
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"GWShowPreview", true}, {"EXT_NOTES", true}});
        storage = std::make_unique<GWTextStorage>(defaults);
        engine = std::make_unique<ORVDocumentEngine>(defaults, notifications);
        controller = std::make_unique<PreviewViewController>(defaults, notifications);
        window.resize(1000, 700);
        // Given the window as parent, the layout installs itself there, and `addWidget` makes the
        // web view a child of the window. Equal stretch factors share the 1000 pixels of width
        // about evenly.
        auto* layout = new QHBoxLayout(&window);
        editorView = new QPlainTextEdit(&window);
        // The view shows the storage's own document, so an edit made through the storage appears
        // in the editor without any copying.
        editorView->setDocument(storage->document());
        layout->addWidget(editorView, 1);
        layout->addWidget(controller->webView(), 1);
        controller->setORVEngine(&engine->engine());
        controller->setLinkedTextView(editorView);
    }
    // Runs even when a test ended on a fatal assertion. Observation is stopped only if `open`
    // started it, which keeps the two calls paired for a test that failed earlier.
    void TearDown() override {
        if (observing)
            engine->engine().stopObserving(Product::preview);
    }

    // Loads `text` as the file manager does and shows editor and preview.
    void open(const QString& text) {
        storage->setIsTyping(false);
        // QTextDocument counts the final paragraph separator as a character, hence the minus one.
        // A new document has a count of 1 and gives the range {0, 0}; one holding "abc" has a
        // count of 4 and gives {0, 3}. The whole old text is replaced, so `open` can be called
        // repeatedly in one test.
        storage->replaceCharactersInRange({0, uint64_t(storage->document()->characterCount() - 1)}, text);
        // Loading is not an edit by the user, so it leaves nothing to undo and no unsaved change
        // behind.
        storage->resetUndoStack();
        storage->setClean();
        // A test may open several notes in turn, but the preview is registered as a consumer once,
        // to match the single stop in TearDown.
        if (!observing)
            engine->engine().startObserving(Product::preview);
        observing = true;
        engine->setConnectedTextStorage(storage.get());
        window.show();
        // A fatal assertion in a helper leaves only the helper. The test goes on, so it has to
        // check the page's text or `HasFatalFailure()` itself before relying on the note being
        // shown.
        ASSERT_TRUE(waitFor([&] { return controller->enabled() && !controller->isUpdating(); }));
    }
    // Inserts at `at`, a UTF-16 offset as `QString::indexOf` gives it, without replacing anything.
    // The typing flag is raised just for this one change, so that it counts as a keystroke and not
    // as a load. The searched text must exist, because the -1 of a failed search would turn into a
    // wrong offset.
    void type(uint64_t at, const QString& text) {
        storage->setIsTyping(true);
        storage->replaceCharactersInRange({at, 0}, text);
        storage->setIsTyping(false);
    }
    // Makes the asynchronous `runJavaScript` look synchronous by running the event loop until the
    // callback has delivered its answer. Script worlds share the DOM but not their variables, nor
    // properties that a script hangs on a node. Reading the document therefore works in the
    // default world, while a marker such as `zpKept` must be set and read in the same one; the
    // tests use MainWorld, where the page's own scripts run.
    QVariant evaluate(const QString& script, quint32 world = QWebEngineScript::ApplicationWorld) {
        QVariant answer;
        bool done = false;
        controller->page()->runJavaScript(script, world, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    }
    // `innerText` gives the text as laid out, without tags. While a page is loading there may be
    // no body yet, and the empty string lets the callers simply poll on.
    QString bodyText() { return evaluate(QStringLiteral("document.body ? document.body.innerText : ''")).toString(); }
    // Asks the page again in each round, because the text may arrive through a body refresh or
    // through a whole new page.
    bool bodyShows(const QString& text) {
        return waitFor([&] { return bodyText().contains(text); });
    }
    // Waits until engine and controller are both idle, since the engine may still be producing
    // HTML the controller has not been given. It looks at the flags alone and proves nothing about
    // what the page shows, so `bodyShows` is the check for that.
    void settle() {
        ASSERT_TRUE(waitFor([&] { return !controller->isUpdating() && !engine->engine().isUpdating(); }));
    }

    // A note of 400 one-line paragraphs, shown whole, scrolled down to `y`.
    void openLongNoteScrolledTo(double y) {
        QString note;
        for (int i = 0; i < 400; ++i)
            note += QStringLiteral("Line %1 of a long note.\n\n").arg(i);
        open(note);
        ASSERT_TRUE(bodyShows("Line 399"));
        settle();
        // The browser clamps a scroll to the height of the page, so `y` must lie within the note.
        // The position is set after the page has settled, as a late update could move it again.
        evaluate(QStringLiteral("window.scrollTo(0, %1);").arg(y));
        // Compares exactly, which suits the whole numbers the callers pass, 1500 and 3000. Callers
        // check `HasFatalFailure()` afterwards, because a failure here returns from this helper
        // alone.
        ASSERT_TRUE(waitFor([&] { return evaluate("window.scrollY").toDouble() == y; }));
    }

    // Order matters in these members. The defaults and the notification center are handed to the
    // objects below them, so they are declared first and destroyed last. The window goes first,
    // together with the widgets it is the parent of.
    platform::UserDefaults defaults{""};
    platform::NotificationCenter notifications;
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<ORVDocumentEngine> engine;
    std::unique_ptr<PreviewViewController> controller;
    QWidget window;
    // Owned by `window` through Qt's parent relation, so it is not deleted here.
    QPlainTextEdit* editorView = nullptr;
    bool observing = false;
};

} // namespace

// Tells a body refresh from a page load by leaving marks in the page. A property on `window`
// survives a refresh but not a load, and one on the `h1` element survives only if that very
// element is kept.
TEST_F(PreviewWebTest, TypingInTheEditorRefreshesTheBodyWithoutReloadingThePage) {
    open("# Title\n\nHello.\n");
    ASSERT_TRUE(bodyShows("Hello."));
    evaluate("window.zpSamePage = 'yes';", QWebEngineScript::MainWorld);

    // "Hello" starts at offset 9, after the seven characters of "# Title" and two line breaks.
    // Adding 5 gives 14, just before the full stop, so the line becomes "Hello typed world."
    type(uint64_t(storage->string().indexOf("Hello") + 5), " typed world");
    ASSERT_TRUE(bodyShows("Hello typed world.")) << bodyText().toStdString();
    EXPECT_EQ(evaluate("window.zpSamePage", QWebEngineScript::MainWorld).toString(), "yes")
        << "a body refresh, not a reload";

    // Later refreshes replace only the nodes whose HTML changed.
    settle();
    // Set after `settle`, so that no refresh still on its way can replace the heading between the
    // marking and the next edit.
    evaluate("document.querySelector('h1').zpKept = true;", QWebEngineScript::MainWorld);
    type(uint64_t(storage->string().indexOf("world") + 5), " again");
    ASSERT_TRUE(bodyShows("Hello typed world again."));
    EXPECT_TRUE(evaluate("document.querySelector('h1').zpKept === true", QWebEngineScript::MainWorld).toBool());
    settle();
    // A body changed by something else is replaced whole, and still right.
    evaluate("document.body.appendChild(document.createElement('div')).textContent = 'stray';",
             QWebEngineScript::MainWorld);
    type(uint64_t(storage->string().indexOf("again") + 5), " and again");
    ASSERT_TRUE(bodyShows("Hello typed world again and again."));
    EXPECT_FALSE(bodyText().contains("stray"));
    // One heading shows that the new body took the place of the old one and was not added to it.
    EXPECT_EQ(evaluate("document.querySelectorAll('h1').length").toInt(), 1);
    EXPECT_EQ(evaluate("document.querySelectorAll('#ORVHTMLSCROLLPOINT').length").toInt(), 1)
        << "the scroll point of the edit is in the page";

    // With "GWAlwaysReloadPreview" the page loads anew, then gets the same body again.
    defaults.setBool("GWAlwaysReloadPreview", true);
    // The earlier refresh has to finish first, so that the edit below is handled wholly under the
    // new setting.
    settle();
    // Offset 2 lies just after "# ", so the heading reads "New Title". A loaded page starts with a
    // new `window` object, which is why the marker from the beginning must be gone by the end.
    type(2, "New ");
    ASSERT_TRUE(bodyShows("New Title"));
    settle();
    EXPECT_TRUE(evaluate("window.zpSamePage === undefined", QWebEngineScript::MainWorld).toBool());
}

// Wraps the page's `Preview.view.change` to count the calls that report success. A refused change
// returns a false value and leaves the count alone, so the number tells which way an edit took
// even though the visible text is the same either way.
TEST_F(PreviewWebTest, EditsTravelAsChangesAndABodyFromElsewhereIsSentWhole) {
    open("# Title\n\nFirst paragraph.\n\nSecond paragraph.\n");
    ASSERT_TRUE(bodyShows("Second paragraph."));
    settle();
    // Count what the page accepts as a change to the body it holds.
    evaluate("window.zpChanges = 0; var zpChange = Preview.view.change; Preview.view.change = function () { "
             "var applied = zpChange.apply(null, arguments); if (applied) ++window.zpChanges; return applied; };",
             QWebEngineScript::MainWorld);
    // The inserted text is 8 code points, 9 UTF-16 units and 13 bytes of UTF-8. An offset counted
    // in the wrong unit would show up here, or at the next edit, which lies behind it.
    type(uint64_t(storage->string().indexOf("First") + 5), " édité 😀");
    ASSERT_TRUE(bodyShows("First édité 😀 paragraph."));
    settle();
    type(uint64_t(storage->string().indexOf("Second") + 6), " next");
    ASSERT_TRUE(bodyShows("Second next paragraph."));
    settle();
    // Two edits, two accepted changes: neither fell back to sending the whole body.
    EXPECT_EQ(evaluate("window.zpChanges", QWebEngineScript::MainWorld).toInt(), 2);

    // The note's own script puts another body in through the preview script: the next
    // change is refused and the whole body is sent.
    evaluate("Preview.view.update('<p>foreign</p>');", QWebEngineScript::MainWorld);
    ASSERT_TRUE(bodyShows("foreign"));
    type(2, "New ");
    ASSERT_TRUE(bodyShows("New Title"));
    settle();
    const QString text = bodyText();
    EXPECT_FALSE(text.contains("foreign"));
    EXPECT_TRUE(text.contains("First édité 😀 paragraph.")) << text.toStdString();
    // Still 2, so the edit that brought "New Title" was not applied as a change to the foreign
    // body.
    EXPECT_EQ(evaluate("window.zpChanges", QWebEngineScript::MainWorld).toInt(), 2);
    // The heading and two paragraphs. A remainder of the foreign body would be a fourth child.
    EXPECT_EQ(evaluate("document.body.children.length").toInt(), 3);
}

// Marks the picture elements themselves and looks for the marks after an edit in the same
// paragraph. A recreated element would lack the property although its HTML is equal. What counts
// is the identity of the elements, so the picture files need not exist.
TEST_F(PreviewWebTest, AnEditedParagraphKeepsItsPicturesLoaded) {
    open("Before.\n\nA picture ![one](one.png) and ![two](two.png) in a line.\n\nAfter.\n");
    ASSERT_TRUE(bodyShows("in a line."));
    settle();
    evaluate("document.querySelectorAll('img').forEach(function (img) { img.zpLoaded = img.getAttribute('src'); });",
             QWebEngineScript::MainWorld);
    type(uint64_t(storage->string().indexOf("in a line")), "still ");
    ASSERT_TRUE(bodyShows("still in a line."));
    settle();
    EXPECT_EQ(evaluate("Array.prototype.map.call(document.querySelectorAll('img'), function (img) { "
                       "return img.zpLoaded; }).join(',')",
                       QWebEngineScript::MainWorld)
                  .toString(),
              "one.png,two.png")
        << "the same picture elements, not new ones loading again";
    // A picture whose address changed is a new one.
    type(uint64_t(storage->string().indexOf("two.png")), "new-");
    // A changed address does not show in `innerText`, so this polls the attribute instead of using
    // `bodyShows`.
    ASSERT_TRUE(waitFor([&] { return evaluate("document.querySelectorAll('img')[1].getAttribute('src')").toString() ==
                                     "new-two.png"; }));
    settle();
    // The first picture keeps its mark and the second has none. The word "fresh" stands in for the
    // missing value, which `join` would otherwise turn into an empty string.
    EXPECT_EQ(evaluate("Array.prototype.map.call(document.querySelectorAll('img'), function (img) { "
                       "return img.zpLoaded || 'fresh'; }).join(',')",
                       QWebEngineScript::MainWorld)
                  .toString(),
              "one.png,fresh");
}

// Calls the controller directly with made-up pages while a refresh is running. The first call
// starts an update and the three after it only leave one more owed. That final one takes its HTML
// from the engine, so the page ends with the note's text and not with "Fourth".
TEST_F(PreviewWebTest, ThreeUpdatesDuringOneGiveOneFinalRefreshWithTheEnginesLatestHTML) {
    open("Start.\n");
    ASSERT_TRUE(bodyShows("Start."));
    settle();
    type(0, "Latest ");
    settle();
    int refreshes = 0, completions = 0;
    // Connected after `settle`, so the refreshes from opening and typing are not counted.
    QObject::connect(controller.get(), &PreviewViewController::bodyRefreshed, [&] { ++refreshes; });
    QObject::connect(controller.get(), &PreviewViewController::updateCompleted, [&] { ++completions; });
    auto page = [](const char* text) { return std::string("<html><head></head><body><p>") + text + "</p></body></html>"; };

    controller->refreshWithHTML(page("First"), 0);
    for (const char* text : {"Second", "Third", "Fourth"})
        controller->refreshWithHTML(page(text), 0);
    // Checked before the event loop runs again, while the first refresh cannot yet have completed.
    EXPECT_TRUE(controller->needsFinalUpdate());
    ASSERT_TRUE(waitFor([&] { return completions == 2; }));
    // One more round of events, so that a surplus refresh already waiting would be counted before
    // the number is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(refreshes, 2) << "the running refresh and one final one";
    const QString text = bodyText();
    EXPECT_TRUE(text.contains("Latest Start.")) << text.toStdString();
    EXPECT_FALSE(controller->isUpdating());
    EXPECT_FALSE(controller->needsFinalUpdate());

    // HTML without a body leaves the page as it was and the preview free.
    controller->refreshWithHTML("<p>no body</p>", 0);
    // Checked without running any events: HTML that has no body must not leave an update pending,
    // or later refreshes would wait for it.
    EXPECT_FALSE(controller->isUpdating());
    EXPECT_TRUE(bodyText().contains("Latest Start."));
}

// Another note's page may start loading while the page before still completes its
// update. What the editor asks for meanwhile waits for the new page, not for the old one,
// which the new page replaces with what its load began with.
TEST_F(PreviewWebTest, AnEditOwedWhileAnotherNotesPageLoadsReachesThatPage) {
    // Long enough that the next page takes longer to load than the update to complete.
    QString note = QStringLiteral("Old note.\n\n");
    for (int i = 0; i < 3000; ++i)
        note += QStringLiteral("Paragraph %1 of a long note, with a few words to show.\n\n").arg(i);
    open(note);
    ASSERT_TRUE(bodyShows("Paragraph 2999"));
    settle();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    bool started = false;
    // The lambda refers to `started` and `folder`, locals of this test, so the connection is cut
    // once it has done its work. The next note's page emits `loadFinished` too, and the flag keeps
    // that from starting the sequence again.
    const auto connection = QObject::connect(controller->page(), &QWebEnginePage::loadFinished, [&] {
        if (started)
            return;
        started = true;
        // The reloaded page has loaded: its update completes after a short delay, while
        // the next note's page loads with the HTML of now, and the edit makes newer.
        controller->setSandboxDirectory(QUrl::fromLocalFile(folder.path()));
        // The folder is set before the address, so that it is already in force when the page at
        // the new address loads. The edit comes last, which makes the engine's text newer than the
        // HTML this load began with.
        controller->setBaseURL(QUrl::fromLocalFile(folder.filePath("next.md")));
        type(0, "Typed ");
    });
    controller->reloadPreview();
    ASSERT_TRUE(waitFor([&] { return started; }));
    QObject::disconnect(connection);
    settle();
    // The old page could show this text for a moment as well, so the address is checked along with
    // it: the edit has to be found in the page of the next note.
    EXPECT_TRUE(bodyShows("Typed Old note.")) << bodyText().toStdString();
    EXPECT_TRUE(controller->page()->url().path().endsWith("/next.md"));
}

// A new style sheet asks for the page again; asked while an update runs, the owed update
// loads the page with it, where a refresh of the body alone would keep the old one.
TEST_F(PreviewWebTest, AStyleSheetChosenDuringAnUpdateIsLoadedAfterIt) {
    QTemporaryDir sheets;
    ASSERT_TRUE(sheets.isValid());
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // on disk before the page asks for it.
    std::ofstream(sheets.filePath("first.css").toStdString()) << "body { color: rgb(1, 2, 3); }";
    std::ofstream(sheets.filePath("second.css").toStdString()) << "body { color: rgb(4, 5, 6); }";
    defaults.setBool("GWIncludeCSS", true);
    controller->setCssPath(sheets.filePath("first.css"));
    open("Styled.\n");
    ASSERT_TRUE(bodyShows("Styled."));
    const auto color = [&] { return evaluate("getComputedStyle(document.body).color").toString(); };
    EXPECT_EQ(color(), "rgb(1, 2, 3)");

    // Gives the controller an update to be busy with. The assertion after it makes sure the new
    // sheet really is chosen during an update, since otherwise the test would exercise the
    // ordinary path.
    controller->refreshWithHTML("<html><head></head><body><p>Styled.</p></body></html>", 0);
    ASSERT_TRUE(controller->isUpdating());
    controller->setCssPath(sheets.filePath("second.css"));
    controller->reloadPreview();
    settle();
    // Waits on the computed colour, because the text is the same before and after and cannot tell
    // when the new sheet has taken effect.
    EXPECT_TRUE(waitFor([&] { return color() == "rgb(4, 5, 6)"; })) << color().toStdString();
    EXPECT_TRUE(bodyText().contains("Styled."));
}

TEST_F(PreviewWebTest, AThreeMegabyteNoteRenders) {
    QString note;
    note.reserve(3'200'000);
    // Runs until the text is long enough, not for a fixed count, and the reserve above leaves room
    // for the last paragraph to overshoot without another allocation.
    for (int i = 0; note.size() < 3'000'000; ++i)
        note += QStringLiteral("Paragraph %1 with some words to fill the line, and *emphasis*.\n\n").arg(i);
    note += "The last paragraph.\n";
    open(note);
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("The last paragraph."); }, 120000));
    // The HTML is longer than its source. In each paragraph the two asterisks and the blank line's
    // two breaks go, 4 characters, while the tags for paragraph and emphasis add 16.
    EXPECT_GT(evaluate("document.body.innerHTML.length").toLongLong(), 3'000'000);
    // And a keystroke after it still reaches the page by body refresh.
    type(uint64_t(storage->string().size() - 2), " Typed");
    // The note ends in a full stop and a line break, so `size() - 2` is the offset of the full
    // stop and the word lands in front of it.
    EXPECT_TRUE(waitFor([&] { return bodyText().contains("The last paragraph Typed."); }, 120000));
}

TEST_F(PreviewWebTest, MathRendersWithThePackagedKaTeXWithoutANetwork) {
    OfflineInterceptor offline;
    // Installed before `open`, so the requests of the first page load are covered as well.
    controller->profile()->setUrlRequestInterceptor(&offline);
    defaults.setBool("GWPreviewLinkKaTeX", true);
    open("The identity $e^{i\\pi} + 1 = 0$ holds.\n");
    // The `.katex` elements are made by a script in the page after the text is there, so their
    // appearance is polled for. Finding the sentence alone would not show that the formula was
    // rendered.
    ASSERT_TRUE(waitFor([&] { return evaluate("document.querySelectorAll('.katex').length").toInt() > 0; }))
        << bodyText().toStdString();
    // Re-rendered after a body refresh too.
    type(0, "Again ");
    ASSERT_TRUE(bodyShows("Again The identity"));
    settle();
    EXPECT_GT(evaluate("document.querySelectorAll('.katex').length").toInt(), 0);
    // The streamed message is evaluated only when the check fails, so `first()` is not called on
    // an empty list.
    EXPECT_TRUE(offline.outside.isEmpty()) << offline.outside.first().toString().toStdString();
    // The interceptor is a local object while the profile belongs to the controller, which
    // outlives it, so the profile must let go of it here.
    controller->profile()->setUrlRequestInterceptor(nullptr);
}

// The script in the note tries the message bridge, the channel object, a popup and a navigation.
// The test then looks for a trace of each: a notification, a changed address, another top-level
// widget or an address handed to the browser. At the end one well-formed message must still
// arrive.
TEST_F(PreviewWebTest, APagesScriptCannotPostUnnamedMessagesNavigateAwayOrOpenWindows) {
    Browser browser;
    std::vector<nlohmann::json> received;
    auto observation = notifications.addObserver(kPreviewWebViewCallback, controller.get(),
                                                 [&](const platform::Notification& n) { received.push_back(n.userInfo); });
    // Taken before the note opens, although `open` also shows the fixture's window; that window is
    // a top-level widget whether it is visible or not, so showing it does not alter the count.
    const int windowsBefore = QApplication::topLevelWidgets().size();
    // Only a note whose scripts the user allowed can try the bridge at all.
    defaults.setBool(preview::kAllowNoteScriptsKey, true);
    // The messages differ from the accepted form in separate ways: an unknown key, a value of the
    // wrong type, two known keys together, a string in place of an object, and another handler's
    // name. The `try` blocks let the script go on when one attempt throws. Names under `.invalid`
    // are reserved and never resolve.
    open("Hostile note.\n\n<script>\n"
         "var h = window.webkit.messageHandlers;\n"
         "h.zpHandler.postMessage({openURL: 'https://example.invalid/'});\n"
         "h.zpHandler.postMessage({scrollY: 'not a number'});\n"
         "h.zpHandler.postMessage({scrollY: 1, zoomChanged: 1});\n"
         "h.zpHandler.postMessage('scrollY');\n"
         "try { h.otherHandler.postMessage({scrollY: 1}); } catch (e) {}\n"
         "try {\n"
         "  new QWebChannel(qt.webChannelTransport, function(c) {\n"
         "    c.objects.zpHandler.objectName = 'renamed';\n"
         "    c.objects.zpHandler.deleteLater();\n"
         "  });\n"
         "} catch (e) {}\n"
         "window.qt = {webChannelTransport: {send: function() {}}};\n"
         "window.zpTried = true;\n"
         "window.open('https://example.invalid/popup');\n"
         "setTimeout(function() { window.location.href = 'https://example.invalid/away'; }, 10);\n"
         "</script>\n");
    ASSERT_TRUE(bodyShows("Hostile note."));
    // The marker is set after the messages but before the popup and the delayed navigation, so it
    // proves only that the first part ran. The pause that follows covers the rest.
    ASSERT_TRUE(waitFor([&] { return evaluate("window.zpTried === true", QWebEngineScript::MainWorld).toBool(); }));
    QElapsedTimer grace;
    grace.start();
    // Used as a pause that keeps events flowing, with its result left unread. The 300 ms are ample
    // for the navigation, which the script delays by 10 ms.
    waitFor([&] { return grace.elapsed() > 300; });

    EXPECT_TRUE(received.empty()) << received.front().dump();
    // The fragment is dropped because an anchor in the address does not mean the page has been
    // left.
    EXPECT_EQ(controller->page()->url().adjusted(QUrl::RemoveFragment), controller->pageURL());
    EXPECT_TRUE(bodyShows("Hostile note."));
    EXPECT_EQ(QApplication::topLevelWidgets().size(), windowsBefore);
    EXPECT_TRUE(browser.opened.isEmpty()) << browser.opened.first().toString().toStdString();

    // The bridge itself still carries the named messages.
    evaluate("window.webkit.messageHandlers.zpHandler.postMessage({scrollY: 42});", QWebEngineScript::MainWorld);
    // Shows that the silence before was refusal and not a bridge that never worked. It also shows
    // that the page replacing `window.qt` did not cut off the handler.
    ASSERT_TRUE(waitFor([&] { return !received.empty(); }));
    EXPECT_EQ(received.front(), nlohmann::json({{"scrollY", 42}}));
}

// Covers three questions in turn: which navigations the controller lets the page follow, what a
// real mouse click on a link does, and which files the page can read. `true` from the policy
// method means the page goes there itself.
TEST_F(PreviewWebTest, LinksLeaveForTheBrowserAndAnchorsStayInThePage) {
    Browser browser;
    QTemporaryDir folder;
    const QString notePath = folder.path() + "/note.md";
    std::ofstream(notePath.toStdString()) << "x";
    // The smallest PNG: one transparent pixel.
    static const unsigned char png[] = {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
                                        0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1f,
                                        0x15, 0xc4, 0x89, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x00,
                                        0x01, 0x00, 0x00, 0x05, 0x00, 0x01, 0x0d, 0x0a, 0x2d, 0xb4, 0x00, 0x00, 0x00, 0x00, 0x49,
                                        0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    std::ofstream((folder.path() + "/pic.png").toStdString(), std::ios::binary).write(reinterpret_cast<const char*>(png), sizeof png);
    open("Text[^1] and [out](https://example.invalid/page) and [other](other.md).\n\n[^1]: Foot.\n");
    // The note is already open at this point, so setting the address loads the page again. The
    // wait below looks for the new path together with an idle controller, as the old page's text
    // is identical.
    controller->setSandboxDirectory(QUrl::fromLocalFile(folder.path()));
    controller->setBaseURL(QUrl::fromLocalFile(notePath));
    ASSERT_TRUE(waitFor([&] { return controller->page()->url().path().endsWith("/note.md") && !controller->isUpdating(); }));
    ASSERT_TRUE(bodyShows("Foot."));

    using Nav = QWebEnginePage::NavigationType;
    const QUrl page = controller->pageURL();
    // An anchor resolved against the page's own address stays inside the page, so it is followed
    // and the browser hears nothing of it.
    EXPECT_TRUE(controller->decidePolicyForNavigationAction(page.resolved(QUrl("#fn:1")), Nav::NavigationTypeLinkClicked, true));
    EXPECT_TRUE(browser.opened.isEmpty());
    EXPECT_FALSE(controller->decidePolicyForNavigationAction(QUrl("https://example.invalid/page"), Nav::NavigationTypeLinkClicked, true));
    EXPECT_FALSE(controller->decidePolicyForNavigationAction(page.resolved(QUrl("other.md")), Nav::NavigationTypeLinkClicked, true));
    EXPECT_FALSE(controller->decidePolicyForNavigationAction(QUrl("file:///etc/passwd"), Nav::NavigationTypeLinkClicked, true))
        << "two absent hosts are not the same host";
    EXPECT_FALSE(controller->decidePolicyForNavigationAction(QUrl("https://example.invalid/x"), Nav::NavigationTypeOther, true));
    EXPECT_FALSE(controller->decidePolicyForNavigationAction(QUrl("https://example.invalid/x"), Nav::NavigationTypeFormSubmitted, true));
    // The same navigation type to the same host was refused just above. Only the third argument
    // differs, which Qt uses to tell the main frame from a frame within the page.
    EXPECT_TRUE(controller->decidePolicyForNavigationAction(QUrl("https://example.invalid/frame"), Nav::NavigationTypeOther, false));
    // Calling the policy method with the link type does not count as a click, so even the refused
    // links were not passed on to the browser.
    EXPECT_TRUE(browser.opened.isEmpty()) << "without the user's click nothing opens outside";

    // The user's click on a link in the page: it opens outside, and the page stays.
    const QVariantList rect =
        evaluate("var a = document.querySelector('a[href^=\"https\"]'); var r = a.getClientRects()[0]; "
                 "var x = r.left + r.width / 2, y = r.top + r.height / 2; "
                 "[x, y, document.elementFromPoint(x, y) === a]").toList();
    // The script returns the middle of the link's first line box. A link that wraps has several
    // boxes, and the middle of their common rectangle could lie beside the text. The third value
    // confirms that the link itself is the topmost element at that point.
    ASSERT_EQ(rect.size(), 3);
    EXPECT_TRUE(rect[2].toBool());
    // The web view passes input on to an inner widget, its focus proxy. A mouse event sent to the
    // view itself would not reach the page.
    QWidget* input = controller->webView()->focusProxy();
    ASSERT_NE(input, nullptr);
    QTest::mouseClick(input, Qt::LeftButton, {}, QPoint(int(rect[0].toDouble()), int(rect[1].toDouble())));
    ASSERT_TRUE(waitFor([&] { return !browser.opened.isEmpty(); }));
    EXPECT_EQ(browser.opened.front(), QUrl("https://example.invalid/page"));
    EXPECT_EQ(controller->page()->url().adjusted(QUrl::RemoveFragment), page);

    // The note's folder is readable by the page; nothing outside it is.
    auto status = [&](const QString& url) {
        // Reports whether the page can load `url`, using an image's load and error events. The
        // status is reset to null first, so the polling below cannot pick up the result of an
        // earlier call.
        evaluate("window.zpStatus = null; var i = new Image(); i.onload = () => window.zpStatus = 'loaded'; "
                 "i.onerror = () => window.zpStatus = 'failed'; i.src = '" + url + "';",
                 QWebEngineScript::MainWorld);
        QVariant answer;
        // The assignment inside the condition keeps the last polled value, so the answer is
        // returned without asking the page again. If the time runs out the result is an empty
        // string, which matches neither expected word.
        waitFor([&] { return !(answer = evaluate("window.zpStatus", QWebEngineScript::MainWorld)).isNull(); });
        return answer.toString();
    };
    EXPECT_EQ(status("pic.png"), "loaded");
    EXPECT_EQ(status("zpreview://app/files/usr/share/javascript/katex/fonts/KaTeX_Main-Regular.ttf"), "failed")
        << "outside the note's folder";
    // The `lib/..` part cancels out and leaves the path of the picture within the note's folder.
    // The decision is thus made on the resolved path and not on how the address is spelled.
    EXPECT_EQ(status("zpreview://app/lib/../files" + folder.path() + "/pic.png"), "loaded");
}

TEST_F(PreviewWebTest, ThePageKeepsItsScrollPositionAcrossUpdates) {
    openLongNoteScrolledTo(1500);
    // The helper's assertions end only the helper, so the test has to stop by itself when the note
    // did not open.
    if (HasFatalFailure())
        return;
    // A line height of `normal` does not parse as a number, and 20 pixels are used instead.
    const double lineHeight = evaluate("parseFloat(getComputedStyle(document.querySelector('p')).lineHeight) || 20").toDouble();
    for (int i = 0; i < 3; ++i) {
        // The note ends in two line breaks and this inserts between them, so the words continue
        // the last paragraph. Each round adds to the same line: " more0", then " more0 more1". The
        // change is far below the view and must not move it.
        type(uint64_t(storage->string().size() - 1), QStringLiteral(" more%1").arg(i));
        ASSERT_TRUE(bodyShows(QStringLiteral("more%1").arg(i)));
        settle();
        EXPECT_NEAR(evaluate("window.scrollY").toDouble(), 1500, lineHeight) << "update " << i;
    }
}

TEST_F(PreviewWebTest, TextReadAsUnclosedTagsStillLetsAnEditReplaceOnlyTheNodesAroundIt) {
    // Words in angle brackets are raw HTML the browser closes with the element around
    // them; an edit far from them must not make the page parse the whole body again.
    QString note = QStringLiteral("### find(roots: Array<string>): Promise<Repos>\n\n- mention (@<username>)\n\n");
    for (int i = 0; i < 300; ++i)
        note += QStringLiteral("Paragraph %1 of a long note.\n\n").arg(i);
    open(note);
    ASSERT_TRUE(bodyShows("Paragraph 299"));
    settle();
    // Redefines `innerHTML` on the template element's prototype alone, so other elements keep the
    // original accessor, which the wrapper calls. `zpParsed` holds the length of the longest
    // single string given to a template, not the sum, so one parse of the whole body would stand
    // out.
    evaluate("window.zpParsed = 0; var zpInner = Object.getOwnPropertyDescriptor(Element.prototype, 'innerHTML'); "
             "Object.defineProperty(HTMLTemplateElement.prototype, 'innerHTML', { configurable: true, "
             "get: function () { return zpInner.get.call(this); }, "
             "set: function (v) { window.zpParsed = Math.max(window.zpParsed, v.length); zpInner.set.call(this, v); } }); "
             "document.querySelector('h3').zpKept = true;",
             QWebEngineScript::MainWorld);
    type(uint64_t(storage->string().indexOf("Paragraph 250") + 9), " edited");
    ASSERT_TRUE(bodyShows("Paragraph edited 250"));
    settle();
    const int bodyLength = evaluate("document.body.innerHTML.length").toInt();
    // A twentieth of the body is 15 paragraphs' worth out of 300, which leaves room for some
    // neighbours of the edited one but not for the whole body.
    EXPECT_LT(evaluate("window.zpParsed", QWebEngineScript::MainWorld).toInt(), bodyLength / 20)
        << "parsed around the edit, not the whole body";
    EXPECT_TRUE(evaluate("document.querySelector('h3').zpKept === true", QWebEngineScript::MainWorld).toBool());
    EXPECT_EQ(evaluate("document.querySelectorAll('p').length").toInt(), 300);
    // `<string>` and `<Repos>` became elements, so they are absent from the text content although
    // they are still in the tree.
    EXPECT_EQ(evaluate("document.querySelector('h3').textContent").toString(), "find(roots: Array): Promise");
}

// For each note, makes one edit and then compares the live body with a parse from scratch of the
// HTML the controller last sent. This catches partial replacement that leaves a node in a place
// the browser's parser would not have put it.
TEST_F(PreviewWebTest, EveryEditLeavesThePageAsAFreshParseOfTheBody) {
    // Notes whose raw HTML the browser's parser closes or carries on by itself, and an
    // edit each; after it the page must hold what a page loaded afresh would.
    struct Case {
        // A short note with raw HTML that is left open or, in one case, gets a new open tag from
        // the edit.
        const char* note;
        const char* after; // the edit goes just after this text
        const char* typed;
    };
    const Case cases[] = {
        {"### find(roots: Array<string>): Promise<Repos>\n\none\n\ntwo\n\nthree\n", "two", " more"},
        {"a <b>bold\n\nc\n\nd\n\ne\n", "bold", "</b>"},
        {"a <b>bold</b>\n\nc\n\nd\n\ne\n", "a ", "<i>"},
        {"x <form>f\n\ny\n\nz\n\nw\n", "z", " zz"},
        {"<div>\nopen block\n\npara\n\npara2\n\npara3\n", "para2", " edited"},
        {"- item (@<username>)\n- two\n\nafter\n\nlast\n", "after", " that"},
        {"one\n\n<table><tr><td>cell\n\ntwo\n\nthree\n", "two", " 2"},
    };
    for (const Case& c : cases) {
        // Adds the note's text to any failure message, since the assertions in the loop are
        // otherwise the same for every case.
        SCOPED_TRACE(c.note);
        open(QString::fromUtf8(c.note));
        settle();
        const QString before = bodyText();
        // `strlen` counts bytes, which equals the offset in the QString because the `after` texts
        // are plain ASCII. A search text with other characters would need its length in UTF-16
        // units.
        type(uint64_t(storage->string().indexOf(QString::fromUtf8(c.after)) + qsizetype(strlen(c.after))),
             QString::fromUtf8(c.typed));
        ASSERT_TRUE(waitFor([&] { return bodyText() != before; }));
        settle();
        // Copied into a local string because `bodyOfHTML` gives a view into its argument, and
        // later refreshes must not change the text being compared.
        const std::string html = *controller->lastRefreshedHTML();
        const std::string body(preview::bodyOfHTML(html).value_or(std::string_view()));
        // Compares the number of top-level nodes first and then each pair with `isEqualNode`,
        // which looks at the whole subtree and includes the text nodes between blocks. The result
        // names the first difference, so a failure shows the node concerned. The body is escaped
        // because it is pasted into a script string.
        const QString same = QStringLiteral(
            "(function (html) { var fresh = new DOMParser().parseFromString('<body>' + html, 'text/html').body; "
            "var live = document.body; if (fresh.childNodes.length !== live.childNodes.length) return 'nodes ' + "
            "live.childNodes.length + ' vs ' + fresh.childNodes.length; "
            "for (var i = 0; i < live.childNodes.length; ++i) if (!live.childNodes[i].isEqualNode(fresh.childNodes[i])) "
            "return 'node ' + i + ': ' + (live.childNodes[i].outerHTML || live.childNodes[i].nodeValue); "
            "return 'same'; })(\"%1\")")
                                 .arg(QString::fromStdString(preview::escapeForJavaScriptString(body)));
        EXPECT_EQ(evaluate(same).toString(), "same");
    }
}

TEST_F(PreviewWebTest, WhatTheReaderSeesStaysInPlaceWhenThePageChangesAboveIt) {
    // With this on, typing could move the preview by itself, and the positions measured below
    // would no longer show what the update did.
    defaults.setBool("GWSyncPreviewLocationWhileTyping", false);
    openLongNoteScrolledTo(3000);
    if (HasFatalFailure())
        return;
    // The reader's block: the first one wholly in the view.
    const int watched = evaluate("(function () { var c = document.body.children; for (var i = 0; i < c.length; ++i) "
                                 "if (c[i].getBoundingClientRect().top >= 0) return i; return -1; })()")
                            .toInt();
    ASSERT_GT(watched, 10);
    // Addresses the block by index, which stays valid because the edits below lengthen existing
    // paragraphs and do not add any.
    const QString topOfWatched = QStringLiteral("document.body.children[%1].getBoundingClientRect().top").arg(watched);
    const double top = evaluate(topOfWatched).toDouble();
    const double line = evaluate("parseFloat(getComputedStyle(document.querySelector('p')).lineHeight) || 20").toDouble();

    // Typing above the view grows its paragraph by several lines.
    type(uint64_t(storage->string().indexOf("Line 5 ") + 7), QString(60, u'w').append(u' ').repeated(8));
    ASSERT_TRUE(bodyShows(QString(60, u'w')));
    settle();
    // The insertion is eight words of 60 letters, each with a space, 488 characters in all, which
    // wrap over several lines. Keeping the watched block in place therefore requires the scroll
    // position to grow by the same height.
    EXPECT_GT(evaluate("window.scrollY").toDouble(), 3000 + 2 * line) << "the page grew above the view";
    EXPECT_NEAR(evaluate(topOfWatched).toDouble(), top, 1) << "typing above the view";

    // A block above the view grows later, as a picture does when it arrives; the next
    // update does not undo what the browser did for it.
    evaluate("document.body.children[3].style.height = '400px'; document.body.getBoundingClientRect();",
             QWebEngineScript::MainWorld);
    EXPECT_NEAR(evaluate(topOfWatched).toDouble(), top, 1) << "a block grown above the view";
    type(uint64_t(storage->string().indexOf("Line 399") + 8), QStringLiteral(" end"));
    ASSERT_TRUE(bodyShows("Line 399 end"));
    settle();
    EXPECT_NEAR(evaluate(topOfWatched).toDouble(), top, 1) << "an update after the block grew";

    // A full reload returns to where the old page stood.
    const double before = evaluate("window.scrollY").toDouble();
    defaults.setBool("GWAlwaysReloadPreview", true);
    type(uint64_t(storage->string().indexOf("Line 398") + 8), QStringLiteral(" reloaded"));
    ASSERT_TRUE(bodyShows("Line 398 reloaded"));
    settle();
    // Allows one line of difference, where the body refreshes above were held to a single pixel.
    EXPECT_NEAR(evaluate("window.scrollY").toDouble(), before, line) << "after a full reload";
}

TEST_F(PreviewWebTest, EditorAndPreviewSideBySide) {
    defaults.setBool("GWPreviewLinkKaTeX", true);
    defaults.setBool("GWPreviewLinkHighlight", true);
    defaults.setBool("GWIncludeCSS", true);
    // The macro is a string literal from the build, joined with the path by the compiler.
    controller->setCssPath(ZEPHNOTE_SOURCE_DIR "/resources/Github.css");
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans Mono", "fontSize": 13, "foregroundColor": "#24292f",
        "heading": {"foregroundColor": "#0550ae", "bold": 1}, "emphasis": {"foregroundColor": "#8250df", "italic": 1},
        "strong": {"foregroundColor": "#cf222e", "bold": 1}, "codeSpan": {"foregroundColor": "#116329"},
        "codeBlock": {"foregroundColor": "#116329"}, "markup": {"foregroundColor": "#8c959f"},
        "brackets": {"foregroundColor": "#0969da"}, "bulletList": {"foregroundColor": "#953800"}})");
    storage->applyThemeToTextView(editorView);
    open("# A note beside its preview\n\n"
         "Typing on the left, the page on the right. Some *emphasis*, some **strong** text and `code`.\n\n"
         "- a list item\n- another, with a [link](https://example.invalid)\n\n"
         "> A quotation.\n\n"
         "The formula $\\int_0^1 x^2\\,dx = \\frac{1}{3}$ renders offline.\n\n"
         "```c\nint main(void) { return 0; }\n```\n\n"
         "| Name | Value |\n|------|------:|\n| one  | 1 |\n| two  | 2 |\n");
    // This is the check that runs on every machine. The picture further down is saved only when a
    // folder is given, and without one the test is reported as skipped after having passed this
    // point.
    ASSERT_TRUE(waitFor([&] { return evaluate("document.querySelectorAll('.katex').length").toInt() > 0; }));
    settle();
    const char* folder = std::getenv("ZEPHNOTE_SCREENSHOTS");
    if (!folder || !*folder)
        GTEST_SKIP() << "set ZEPHNOTE_SCREENSHOTS to keep the picture";
    QElapsedTimer paint;
    paint.start();
    // Gives the page half a second to draw, since an idle controller says nothing about what is
    // already painted.
    waitFor([&] { return paint.elapsed() > 500; });
    const QImage image = window.grab().toImage();
    ASSERT_TRUE(image.save(QString::fromLocal8Bit(folder) + "/preview-side-by-side.png"));
}

#include "preview_web_test.moc"

namespace {

// Exercises the view controller that builds preview, engine and scroller by itself. The storage is
// filled before that controller exists, and `make` is left to each test so that preferences can be
// set first.
class SplitViewTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // "GWShowPreview" is deliberately absent here, so a test that does not set it gets a
        // collapsed preview.
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}});
        storage = std::make_unique<GWTextStorage>(defaults);
        storage->setIsTyping(false);
        storage->replaceCharactersInRange({0, 0}, "# Split\n\nEditor and preview.\n");
        storage->resetUndoStack();
        storage->setClean();
        editorView = new QPlainTextEdit;
        editorView->setDocument(storage->document());
    }
    void make() {
        split = std::make_unique<GWViewController>(editorView, editorView, *storage, defaults, notifications);
        split->resize(1000, 600);
        split->show();
    }
    QString bodyText() {
        QVariant answer;
        bool done = false;
        // The page can be asked even while the preview is collapsed, which lets a test show that
        // hidden text did not reach it.
        split->previewViewController()->page()->runJavaScript(
            "document.body ? document.body.innerText : ''", QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
                answer = v;
                done = true;
            });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer.toString();
    }

    platform::UserDefaults defaults{""};
    platform::NotificationCenter notifications;
    std::unique_ptr<GWTextStorage> storage;
    QPlainTextEdit* editorView = nullptr;
    std::unique_ptr<GWViewController> split;
};

} // namespace

// Uses the engine's run count as evidence, because a needless parse for a collapsed preview would
// not be visible on the screen.
TEST_F(SplitViewTest, TheEngineWorksForThePreviewOnlyWhileItIsShown) {
    // A first start: no stored keys, so the preview is collapsed, on the right.
    make();
    PreviewViewController* preview = split->previewViewController();
    QElapsedTimer quiet;
    quiet.start();
    // A quiet period in which a parse, had one been scheduled, would have had time to run and
    // raise the count.
    waitFor([&] { return quiet.elapsed() > 300; });
    EXPECT_FALSE(split->previewIsVisible());
    EXPECT_FALSE(split->previewOnLeft());
    EXPECT_EQ(split->indexForSubView(preview->webView()), 1u);
    EXPECT_FALSE(preview->enabled());
    EXPECT_EQ(split->documentEngine()->engine().runCount(), 0u) << "no consumer, no parse";

    split->togglePreview();
    EXPECT_TRUE(defaults.boolForKey("GWShowPreview"));
    EXPECT_TRUE(split->previewIsVisible());
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("Editor and preview."); }));

    split->togglePreview();
    EXPECT_FALSE(defaults.boolForKey("GWShowPreview"));
    EXPECT_FALSE(preview->enabled());
    ASSERT_TRUE(waitFor([&] { return !preview->isUpdating(); }));
    // Read only after the last update has ended, so that work begun while the preview was visible
    // is not charged to the time it is hidden.
    const uint64_t runs = split->documentEngine()->engine().runCount();
    storage->setIsTyping(true);
    storage->replaceCharactersInRange({9, 0}, "Hidden ");
    storage->setIsTyping(false);
    quiet.restart();
    waitFor([&] { return quiet.elapsed() > 300; });
    EXPECT_EQ(split->documentEngine()->engine().runCount(), runs) << "a collapsed preview asks for no parse";
    // Offset 9 is the "E" of "Editor", behind "# Split" and two line breaks. The page still holds
    // the text from before it was collapsed, without the inserted word.
    EXPECT_FALSE(bodyText().contains("Hidden"));

    // Shown again, it loads the current text at once.
    split->togglePreview();
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("Hidden Editor and preview."); }));
}

TEST_F(SplitViewTest, ThePreviewSideFollowsThePreferenceAndTheBaseURLLoadsOnce) {
    defaults.setBool("GWShowPreview", true);
    make();
    PreviewViewController* preview = split->previewViewController();
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("Editor and preview."); }));
    defaults.setBool("GWPreviewOnLeftSide", true);
    // Checked without waiting: setting the preference moves the preview within the same call.
    EXPECT_TRUE(split->previewOnLeft());
    EXPECT_EQ(split->indexForSubView(preview->webView()), 0u);
    defaults.setBool("GWPreviewOnLeftSide", false);
    EXPECT_FALSE(split->previewOnLeft());
    EXPECT_EQ(split->indexForSubView(preview->webView()), 1u);

    QTemporaryDir folder;
    const QUrl note = QUrl::fromLocalFile(folder.path() + "/note.md");
    // The first page may still be loading after its text shows: count only loads
    // that start after it settled.
    ASSERT_TRUE(waitFor([&] { return !preview->isUpdating(); }));
    int loads = 0;
    QObject::connect(preview->page(), &QWebEnginePage::loadFinished, [&] { ++loads; });
    split->setBaseURL(note);
    // Setting the address also sets the readable folder, yet the two together must cause a single
    // load. The count is checked again after the quiet period, where a second load arriving late
    // would show.
    ASSERT_TRUE(waitFor([&] { return loads == 1 && !preview->isUpdating(); }));
    EXPECT_EQ(preview->sandboxDirectory(), QUrl::fromLocalFile(folder.path()));
    split->setBaseURL(note);
    QElapsedTimer quiet;
    quiet.start();
    waitFor([&] { return quiet.elapsed() > 300; });
    EXPECT_EQ(loads, 1) << "the same note loads nothing";
    EXPECT_TRUE(preview->page()->url().path().endsWith("/note.md"));
}

// Follows the scroller through its states: idle without the modifier, building its map on the
// first followed scroll, moving the page on the next, ignoring the page's echo, and then following
// the page in turn. The steps build on each other's signal counts and timing, so their order
// cannot be changed freely.
TEST_F(SplitViewTest, WheelScrollsWithTheModifierKeepEditorAndPreviewTogether) {
    defaults.setBool("GWShowPreview", true);
    QString note;
    for (int i = 0; i < 60; ++i)
        note += QStringLiteral("## Section %1\n\nParagraph %1 has a few words to read, enough to fill most of a line "
                               "on the page.\n\n")
                    .arg(i);
    storage->setIsTyping(false);
    storage->replaceCharactersInRange({0, uint64_t(storage->document()->characterCount() - 1)}, note);
    storage->setClean();
    make();
    ASSERT_TRUE(waitFor([&] { return bodyText().contains("Section 59"); }));
    PreviewViewController* preview = split->previewViewController();
    ASSERT_TRUE(waitFor([&] { return !preview->isUpdating(); }));
    SyncScroller* scroller = split->syncScroller();
    QScrollBar* bar = editorView->verticalScrollBar();
    const auto evaluate = [&](const QString& script) {
        QVariant answer;
        bool done = false;
        preview->page()->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant& v) {
            answer = v;
            done = true;
        });
        EXPECT_TRUE(waitFor([&] { return done; }));
        return answer;
    };
    // A wheel step is 120 units, so this is four steps downwards. `sendEvent` delivers it
    // directly, and the scroll bar has its new value when the call returns.
    const auto wheel = [](QWidget* target, Qt::KeyboardModifiers modifiers) {
        QWheelEvent event(QPointF(40, 40), target->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(0, -120 * 4),
                          Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
        QApplication::sendEvent(target, &event);
    };
    const auto pause = [](int milliseconds) {
        QElapsedTimer timer;
        timer.start();
        waitFor([&] { return timer.elapsed() > milliseconds; });
    };
    // The number of the section whose heading is at or above the top of either side.
    const auto editorSection = [&] {
        // Starts from the block at the top of the viewport and walks back to the nearest heading.
        // "## Section " is 11 characters long, so `mid(11)` leaves the number: "## Section 12"
        // gives 12.
        for (QTextBlock block = editorView->cursorForPosition(QPoint(4, 4)).block(); block.isValid();
             block = block.previous())
            if (block.text().startsWith("## Section "))
                return block.text().mid(11).toInt();
        return -1;
    };
    const auto pageSection = [&] {
        // The same search on the page's side: from the element near the top it climbs to a direct
        // child of the body and then steps back through the siblings to an `H2`. Without one the
        // answer is -1.
        return evaluate("(function () { var e = document.elementFromPoint(30, 4); "
                        "while (e && e.parentElement !== document.body) e = e.parentElement; "
                        "while (e && e.tagName !== 'H2') e = e.previousElementSibling; "
                        "return e ? parseInt(e.textContent.replace('Section ', '')) : -1; })()")
            .toInt();
    };
    QSignalSpy rebuilt(scroller, &SyncScroller::scrollMapUpdated), scrolledWeb(scroller, &SyncScroller::scrolledWeb),
        scrolledEditor(scroller, &SyncScroller::scrolledEditor);

    // By default the editor scrolls alone.
    wheel(editorView->viewport(), Qt::NoModifier);
    EXPECT_GT(bar->value(), 0);
    // Time for an unwanted reaction to arrive before the signal counts are expected to be zero.
    pause(200);
    EXPECT_EQ(rebuilt.count(), 0);
    EXPECT_EQ(scrolledWeb.count(), 0);
    EXPECT_EQ(evaluate("window.scrollY").toDouble(), 0);

    // With Ctrl held the wheel still scrolls (it does not zoom); the first followed
    // scroll builds the map, the next one moves the page.
    const QFont font = editorView->font();
    const int before = bar->value();
    wheel(editorView->viewport(), Qt::ControlModifier);
    EXPECT_GT(bar->value(), before);
    EXPECT_EQ(editorView->font(), font);
    ASSERT_TRUE(waitFor([&] { return rebuilt.count() == 1; }));
    // The scroll that caused the map to be built is not replayed, so the page has not been moved
    // yet.
    EXPECT_EQ(scrolledWeb.count(), 0);
    wheel(editorView->viewport(), Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return scrolledWeb.count() == 1; }));
    // The page's own report right after the scroller moved it is its echo. (A wheel
    // turn of no length over the page: the scroller notes it, the page does not move.)
    QWidget* pageInput = preview->webView()->focusProxy();
    ASSERT_TRUE(pageInput);
    const auto turnOverPage = [&] {
        QWheelEvent event(QPointF(40, 40), pageInput->mapToGlobal(QPointF(40, 40)), QPoint(), QPoint(),
                          Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(pageInput, &event);
    };
    // The posted position is far from the current one and would visibly move the editor if it were
    // followed. No pause may come between the scroller's move and this report, because the report
    // is ignored only for a limited time after it.
    const int shown = bar->value();
    turnOverPage();
    notifications.post(kPreviewWebViewCallback, preview, {{"scrollY", 4000}});
    EXPECT_EQ(scrolledEditor.count(), 0);
    EXPECT_EQ(bar->value(), shown);

    pause(100);
    EXPECT_GT(evaluate("window.scrollY").toDouble(), 0);
    // The two sides wrap their lines differently, so a difference of one section is accepted.
    EXPECT_NEAR(pageSection(), editorSection(), 1);
    if (const char* shots = std::getenv("ZEPHNOTE_SCREENSHOTS"); shots && *shots) {
        pause(500);
        split->grab().save(QString::fromLocal8Bit(shots) + "/preview-sync-scroll.png");
    }

    // Later, the page scrolled by the wheel with Ctrl moves the editor; a report without
    // the user's wheel (a page's script scrolling) does not.
    pause(int(SyncScroller::kEchoPause.count()) + 100);
    notifications.post(kPreviewWebViewCallback, preview, {{"scrollY", 10}});
    EXPECT_EQ(scrolledEditor.count(), 0) << "no wheel turned over the page just now";
    turnOverPage();
    notifications.post(kPreviewWebViewCallback, preview, {{"scrollY", 0}});
    // Position 0 is the top of the page, so the editor's bar must go to its minimum. What differs
    // from the report before is the wheel event sent just ahead of it.
    EXPECT_EQ(scrolledEditor.count(), 1);
    EXPECT_EQ(bar->value(), bar->minimum());

    // A zoom message, or a change of the text, makes the map stale again.
    EXPECT_TRUE(scroller->scrollMapIsUpToDate());
    notifications.post(kPreviewWebViewCallback, preview, {{"zoomChanged", 1}});
    EXPECT_FALSE(scroller->scrollMapIsUpToDate());
    wheel(editorView->viewport(), Qt::ControlModifier);
    // A stale map is not rebuilt by itself here; the next followed scroll brings it up to date.
    ASSERT_TRUE(waitFor([&] { return scroller->scrollMapIsUpToDate(); }));
    storage->setIsTyping(true);
    storage->replaceCharactersInRange({0, 0}, "Typed. ");
    storage->setIsTyping(false);
    EXPECT_FALSE(scroller->scrollMapIsUpToDate());

    // Linked to another storage, the scroller forgets the one that goes.
    wheel(editorView->viewport(), Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return scroller->scrollMapIsUpToDate(); }));
    auto other = std::make_unique<GWTextStorage>(defaults);
    split->linkToTextStorage(other.get());
    EXPECT_FALSE(scroller->scrollMapIsUpToDate());
    split->linkToTextStorage(storage.get());
    // The scroller is linked back to the first storage before the second is destroyed. The scroll
    // after that must still build a map, which shows that the destroyed storage plays no further
    // part.
    other.reset();
    wheel(editorView->viewport(), Qt::ControlModifier);
    ASSERT_TRUE(waitFor([&] { return scroller->scrollMapIsUpToDate(); }));
}

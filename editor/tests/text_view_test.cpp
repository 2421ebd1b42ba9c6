// SPDX-License-Identifier: MIT
// The editor view over a text storage, offscreen: the key table, multi-range changes as
// one undo step, every edit path through the storage, zoom, margins, the ruler, the
// invisibles overlay and the info bar.
#include "editor/gw_info_bar.h"
#include "editor/gw_text_info_view.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/line_numbers_ruler_view.h"
#include "editor/tests/view_loading.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMimeData>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>

#include <cstdlib>
#include <functional>
#include <memory>

namespace {

struct TextViewTest : ::testing::Test {
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<GWTextView> view;

    void SetUp() override {
        defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}, {"defaultZoom", 100.0}, {"showInfoBar", true}});
        create();
    }
    void create() {
        view.reset();
        storage = std::make_unique<GWTextStorage>(defaults);
        view = std::make_unique<GWTextView>(*storage, defaults);
        view->resize(600, 400);
        view->show(); // lays the viewport out
    }
    // Loads a note as the file manager does: not typing, a fresh history.
    void load(const QString& text, CharRange selection = {0, 0}) {
        loadIntoView(*storage, *view, text, selection);
    }
    void key(int code, Qt::KeyboardModifiers mods = Qt::NoModifier, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, code, mods, text);
        QApplication::sendEvent(view.get(), &press);
    }
    void type(const QString& text) {
        for (QChar c : text) {
            if (c == u'\n')
                key(Qt::Key_Return, {}, "\r");
            else
                key(c.isLetter() ? Qt::Key_A + (c.toUpper().unicode() - 'A') : c.unicode(), {}, QString(c));
        }
    }
    QString text() const { return storage->string(); }
    // The document the view shows always holds the storage's text.
    void expectInStep() const {
        QString shown = storage->document()->toPlainText();
        EXPECT_EQ(shown, text());
        EXPECT_FALSE(storage->isTyping());
    }
};

TEST_F(TextViewTest, TabIndentsAtALineStartAndTypesATabAfterAWord) {
    struct Case {
        QString note;
        uint64_t caret;
        QString after;
    } cases[] = {
        {"abc", 0, "\tabc"},          // line start: shift right
        {"  abc", 2, "\t  abc"},      // only blanks before the caret: shift right
        {"x\n\t abc", 4, "x\n\t\t abc"},
        {"word", 4, "word\t"},        // after a word: a Tab
        {"a word", 2, "a \tword"},
    };
    for (const Case& c : cases) {
        load(c.note, {c.caret, 0});
        key(Qt::Key_Tab, {}, "\t");
        EXPECT_EQ(text(), c.after) << c.note.toStdString();
        expectInStep();
    }
    // With the placeholder mark in the note, Tab is the base view's (never a shift).
    load("  abc\n%|", {2, 0});
    key(Qt::Key_Tab, {}, "\t");
    EXPECT_NE(text(), "\t  abc\n%|");
    EXPECT_TRUE(text().startsWith("  "));
    expectInStep();
}

TEST_F(TextViewTest, BackspaceOutdentsAfterALeadingTabOnly) {
    struct Case {
        QString note;
        CharRange selection;
        QString after;
    } cases[] = {
        {"\tabc", {1, 0}, "abc"},       // right after a leading Tab: outdent
        {"\t\tabc", {2, 0}, "\tabc"},  // shift left removes one level
        {"  abc", {2, 0}, " abc"},      // after leading spaces: one character
        {"ab\tc", {3, 0}, "abc"},       // a Tab after text: one character
        {"abc def", {0, 3}, " def"},    // a selection is deleted
        {"a😀b", {3, 0}, "ab"},        // a whole surrogate pair
    };
    for (const Case& c : cases) {
        load(c.note, c.selection);
        key(Qt::Key_Backspace, {}, "\b");
        EXPECT_EQ(text(), c.after) << c.note.toStdString();
        expectInStep();
    }
    load("\tabc", {3, 0});
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(text(), "abc");
    expectInStep();
}

TEST_F(TextViewTest, ThreeCaretsTypeAtOnceAsOneUndoStep) {
    load("one\ntwo\nthree");
    view->setSelectedRanges({{3, 0}, {7, 0}, {13, 0}});
    key(Qt::Key_X, {}, "x");
    EXPECT_EQ(text(), "onex\ntwox\nthreex");
    const std::vector<CharRange> carets = view->selectedRanges();
    ASSERT_EQ(carets.size(), 3u);
    EXPECT_EQ(carets[0], (CharRange{4, 0}));
    EXPECT_EQ(carets[1], (CharRange{9, 0}));
    EXPECT_EQ(carets[2], (CharRange{16, 0}));
    key(Qt::Key_Y, {}, "y");
    EXPECT_EQ(text(), "onexy\ntwoxy\nthreexy");
    // Backspace at three carets is one change too.
    key(Qt::Key_Backspace, {}, "\b");
    EXPECT_EQ(text(), "onex\ntwox\nthreex");
    expectInStep();
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "onexy\ntwoxy\nthreexy");
}

// With deletions joined into one undo step, a deletion at several carets right after one
// at a single caret beside the last of them is still a change of its own: one undo gives
// back the text the first deletion left.
TEST_F(TextViewTest, DeletingAtSeveralCaretsJoinsNoUndoStepBeforeIt) {
    struct Case {
        const char* name;
        int key;
        const char* typed;
        CharRange first;               // the caret of the single deletion
        std::vector<CharRange> carets; // then these
        QString between, after;
    } cases[] = {
        {"backspace", Qt::Key_Backspace, "\b", {11, 0}, {{3, 0}, {10, 0}}, "abcdef ghi", "abdef gh"},
        {"forward delete", Qt::Key_Delete, "", {3, 0}, {{1, 0}, {3, 0}}, "abcef ghij", "acf ghij"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("abcdef ghij", c.first);
        storage->setUndoCoalesceLevel(1);
        key(c.key, {}, c.typed);
        ASSERT_EQ(text(), c.between);
        view->setSelectedRanges(c.carets);
        key(c.key, {}, c.typed);
        ASSERT_EQ(text(), c.after);
        EXPECT_TRUE(storage->undo());
        EXPECT_EQ(text(), c.between);
        EXPECT_TRUE(storage->undo());
        EXPECT_EQ(text(), "abcdef ghij");
        expectInStep();
    }
}

// A change at several carets re-styles lines it did not touch (strong opened on one line
// reaches the next): those lines must be laid out again in their new formats before the
// view draws them, like the lines whose text changed.
TEST_F(TextViewTest, LinesRestyledByAChangeAtSeveralCaretsAreLaidOutAgain) {
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans", "fontSize": 14, "strong": {"bold": 1}})");
    QString note;
    for (int i = 0; i < 6; ++i)
        note += "alpha beta\ngamma delta** end\n\n";
    load(note);
    view->grab(); // lays out what the view shows
    std::vector<CharRange> carets;
    for (qsizetype at = note.indexOf("beta"); at >= 0; at = note.indexOf("beta", at + 1))
        carets.push_back({uint64_t(at), 0});
    storage->replaceCharactersInRanges(carets, "**");
    ASSERT_EQ(text().count("**beta"), 6);
    view->grab();
    int checked = 0;
    for (QTextBlock block = storage->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.text().startsWith("gamma")) continue;
        const QTextLayout* shown = block.layout();
        ASSERT_TRUE(shown && shown->lineCount() > 0) << block.blockNumber();
        ASSERT_FALSE(shown->formats().isEmpty()) << block.blockNumber(); // strong reached the line
        QTextLayout fresh(block.text(), storage->document()->defaultFont());
        fresh.setFormats(shown->formats());
        fresh.beginLayout();
        QTextLine line = fresh.createLine();
        line.setLineWidth(1e6);
        fresh.endLayout();
        EXPECT_NEAR(shown->lineAt(0).naturalTextWidth(), line.naturalTextWidth(), 0.01) << block.blockNumber();
        ++checked;
    }
    EXPECT_EQ(checked, 6);
}

TEST_F(TextViewTest, AnAnnouncedChangeOverSeveralRangesIsOneUndoStep) {
    load("a b c");
    ASSERT_TRUE(view->shouldChangeTextInRanges({{0, 1}, {2, 1}, {4, 1}}, {"X", "Y", "Z"}));
    EXPECT_EQ(view->pendingChanges(), 3);
    view->replaceCharactersInRange({4, 1}, "Z");
    view->replaceCharactersInRange({2, 1}, "Y");
    EXPECT_EQ(view->pendingChanges(), 1);
    view->replaceCharactersInRange({0, 1}, "X");
    EXPECT_EQ(view->pendingChanges(), 0);
    EXPECT_EQ(text(), "X Y Z");
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "a b c");
    expectInStep();

    // One range announced, or none: the history stays as the storage recorded it.
    load("a b c");
    view->shouldChangeTextInRanges({{0, 1}}, {"X"});
    view->replaceCharactersInRange({0, 1}, "X");
    view->replaceCharactersInRange({2, 1}, "Y");
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "X b c");
}

// The storage's history is the only one. The document's undo is on from an edit's end to
// the next turn of the event loop (so that Qt does not compact its buffer in the edit), but
// its history keeps nothing: the text edit's own undo and redo, as its slots would run
// them, change nothing before that turn or after it, also after a second edit in the same
// turn; the undo key undoes the storage's last step.
TEST_F(TextViewTest, OnlyTheStoragesHistoryUndoesAndTheDocumentsKeepsNothing) {
    QTextDocument* document = storage->document();
    auto qtUndoChangesNothing = [&](const char* when) {
        SCOPED_TRACE(when);
        const QString before = document->toPlainText();
        EXPECT_FALSE(document->isUndoAvailable());
        EXPECT_FALSE(document->isRedoAvailable());
        view->QPlainTextEdit::undo();
        view->QPlainTextEdit::redo();
        EXPECT_EQ(document->toPlainText(), before);
        expectInStep();
    };
    auto waitForTheTurn = [&] {
        QElapsedTimer waited;
        waited.start();
        while (document->isUndoRedoEnabled() && waited.elapsed() < 10000)
            QApplication::processEvents();
        ASSERT_FALSE(document->isUndoRedoEnabled());
    };
    struct Case {
        const char* name;
        std::function<void()> edits; // each one step of the storage's history
        int steps;
    };
    const Case cases[] = {
        {"a replacement", [&] { storage->replaceCharactersInRange({4, 3}, "TWO"); }, 1},
        {"a command at several ranges", [&] { storage->upperCase({{0, 3}, {8, 5}, {14, 4}}); }, 1},
        {"two edits in one turn",
         [&] {
             storage->replaceCharactersInRange({4, 3}, "2");
             storage->addStrong({{0, 3}, {6, 5}});
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load("one two three four");
        waitForTheTurn();
        c.edits();
        const QString edited = text();
        ASSERT_NE(edited, "one two three four");
        EXPECT_TRUE(document->isUndoRedoEnabled());
        qtUndoChangesNothing("before the turn");
        waitForTheTurn();
        qtUndoChangesNothing("after the turn");
        EXPECT_EQ(text(), edited);
        for (int i = 0; i < c.steps; ++i)
            key(Qt::Key_Z, Qt::ControlModifier, "\x1a");
        EXPECT_EQ(text(), "one two three four");
        expectInStep();
    }
}

// Ranges selected beside the caret show through the text edit's extra selections, each a
// cursor of the document, which moves every cursor it has at every edit: they are made for
// the ranges in sight only. The view paints what extra selections for all of them would
// paint, at the top of a long note, in its middle and at its end.
TEST_F(TextViewTest, SelectedRangesHaveExtraSelectionsOnlyWhereTheViewShowsThem) {
    QString note;
    std::vector<CharRange> ranges;
    for (int i = 0; i < 400; ++i) {
        const QString line = QStringLiteral("Line %1 with a few words in it").arg(i);
        // A word on every other line, and a caret at the start of each line between.
        if (i % 2 == 0) ranges.push_back({uint64_t(note.size() + line.indexOf("with")), 4});
        else ranges.push_back({uint64_t(note.size()), 0});
        note += line + u'\n';
    }
    load(note);
    view->setSelectedRanges(ranges);
    QScrollBar* scroll = view->verticalScrollBar();
    for (const int percent : {0, 50, 100}) {
        SCOPED_TRACE(percent);
        scroll->setValue(scroll->maximum() * percent / 100);
        const QImage own = view->viewport()->grab().toImage();
        const qsizetype made = view->extraSelections().size();
        EXPECT_GT(made, 0);
        EXPECT_LT(made, 50) << "of " << ranges.size() / 2;
        QList<QTextEdit::ExtraSelection> all;
        for (size_t i = 1; i < ranges.size(); ++i) {
            if (ranges[i].length == 0) continue;
            QTextEdit::ExtraSelection selection;
            selection.cursor = QTextCursor(storage->document());
            selection.cursor.setPosition(int(ranges[i].location));
            selection.cursor.setPosition(int(ranges[i].end()), QTextCursor::KeepAnchor);
            selection.format.setBackground(view->palette().brush(QPalette::Highlight));
            selection.format.setForeground(view->palette().brush(QPalette::HighlightedText));
            all.push_back(selection);
        }
        view->QPlainTextEdit::setExtraSelections(all);
        EXPECT_EQ(own, view->viewport()->grab().toImage());
        view->setSelectedRanges(ranges);
    }
}

TEST_F(TextViewTest, EveryEditPathGoesThroughTheStorage) {
    load("hello");
    view->setSelectedRange({5, 0});
    type(" you");
    EXPECT_EQ(text(), "hello you");
    expectInStep();
    // Return, and Ctrl+Return / Ctrl+Shift+Return: a paragraph below or above.
    load("one two\nthree", {2, 0});
    key(Qt::Key_Return, Qt::ControlModifier, "\r");
    EXPECT_EQ(text(), "one two\n\nthree");
    EXPECT_EQ(view->selectedRange(), (CharRange{8, 0}));
    load("one two\nthree", {10, 0});
    key(Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "\r");
    EXPECT_EQ(text(), "one two\n\nthree");
    EXPECT_EQ(view->selectedRange(), (CharRange{8, 0}));
    expectInStep();
    // Cut and paste.
    load("cut me here", {4, 2});
    key(Qt::Key_X, Qt::ControlModifier, "\x18");
    EXPECT_EQ(text(), "cut  here");
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "me");
    view->setSelectedRange({0, 0});
    key(Qt::Key_V, Qt::ControlModifier, "\x16");
    EXPECT_EQ(text(), "mecut  here");
    expectInStep();
    key(Qt::Key_Z, Qt::ControlModifier, "\x1a");
    EXPECT_EQ(text(), "cut  here");
    // An input method's commit replaces the selection; composing alone changes nothing.
    load("cafe", {3, 1});
    QInputMethodEvent composing("e", {});
    QApplication::sendEvent(view.get(), &composing);
    EXPECT_EQ(text(), "caf"); // composing over a selection replaces it
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromUtf8("é"));
    QApplication::sendEvent(view.get(), &commit);
    EXPECT_EQ(text(), QString::fromUtf8("café"));
    expectInStep();
    // Command shortcuts the menus own never type their letter.
    load("abc", {3, 0});
    key(Qt::Key_B, Qt::ControlModifier, "\x02");
    EXPECT_EQ(text(), "abc");
}

TEST_F(TextViewTest, ZoomScalesTheTextsFonts) {
    load("# Title\n\nSome *text*.");
    const QFont base = storage->document()->defaultFont();
    view->zoomIn();
    EXPECT_NEAR(view->zoomFactor(), 1.1, 1e-9);
    EXPECT_NEAR(storage->zoomFactor(), 1.1, 1e-9);
    if (base.pixelSize() > 0) {
        EXPECT_EQ(storage->document()->defaultFont().pixelSize(),
                  int(base.pixelSize() * 1.1 + 0.5));
    }
    view->zoomOut();
    EXPECT_NEAR(view->zoomFactor(), 1.0, 1e-6);
    view->setZoomFactorTo(1.003); // within half a percent: nothing
    EXPECT_NEAR(view->zoomFactor(), 1.0, 1e-6);
    view->setZoomFactorTo(2.0);
    EXPECT_NEAR(view->zoomFactor(), 2.0, 1e-9);
    EXPECT_FALSE(view->autoZoom());

    // "defaultZoom" 0 at start: 1.1; zoomDefault with the same setting: 1.0.
    defaults.setDouble("defaultZoom", 0);
    create();
    EXPECT_NEAR(view->zoomFactor(), 1.1, 1e-9);
    view->zoomDefault();
    EXPECT_NEAR(view->zoomFactor(), 1.0, 1e-9);
}

TEST_F(TextViewTest, IdealWidthCentresTheColumnAndAutoZoomFillsTheWidth) {
    load("text");
    EXPECT_EQ(view->idealWidth(), 10000); // no line length
    EXPECT_EQ(view->lineFragmentPadding(), view->textContainerInset().width());
    defaults.setDouble("lineLength", 40);
    const double sample = QFontMetricsF(view->defaultFont()).horizontalAdvance("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLM");
    EXPECT_EQ(view->idealWidth(), std::ceil(float(sample * 40 / 39 + 1)));
    view->resize(1200, 400);
    view->adjustHorizontalMargins();
    const double bounds = view->textFrameWidth() / view->zoomFactor();
    ASSERT_LT(view->idealWidth() + view->textContainerInset().width(), bounds);
    EXPECT_DOUBLE_EQ(view->lineFragmentPadding(), (bounds - view->idealWidth()) * 0.5);
    // The document margin and the viewport's margins carry it, scaled: the column is
    // idealWidth wide on screen.
    const double margin = storage->document()->documentMargin();
    EXPECT_NEAR(view->viewport()->x() - view->contentsRect().left() + margin,
                view->lineFragmentPadding() * view->zoomFactor(), 1.0);
    EXPECT_NEAR(view->viewport()->width() - 2 * margin, view->idealWidth() * view->zoomFactor(), 2.0);

    view->toggleAutoZoom();
    EXPECT_TRUE(view->autoZoom());
    EXPECT_TRUE(defaults.boolForKey("defaultAutoZoom"));
    const double expected = float((view->textFrameWidth() - 2 * view->textContainerInset().width()) / view->idealWidth());
    EXPECT_NEAR(view->zoomFactor(), expected, 0.01 * expected);
}

TEST_F(TextViewTest, OverscrollAndTypewriterModeMakeRoomAroundTheText) {
    load("one\ntwo");
    view->setTextContainerInset({5, 5});
    EXPECT_EQ(view->overscroll(), 5);
    view->enableOverscrolling();
    const double H = view->viewHeight();
    EXPECT_EQ(view->overscroll(), std::floor((5 + H - view->lineHeight()) * 0.5) - 1);
    EXPECT_EQ(view->textContainerOriginY(), 5);
    view->setTypewriterMode(true);
    EXPECT_TRUE(defaults.boolForKey("typewriterMode"));
    EXPECT_EQ(view->overscroll(), std::ceil(float((H - view->lineHeight()) * 0.5)));
    EXPECT_EQ(view->textContainerOriginY(), std::round(float(view->overscroll())));
    defaults.removeObjectForKey("typewriterMode");
    view->setTypewriterMode(true); // already on: nothing, no default written
    EXPECT_FALSE(defaults.objectForKey("typewriterMode").has_value());
}

TEST_F(TextViewTest, RulerNumbersLinesOrParagraphsAndWidens) {
    load("a\nb\n\nc");
    view->addRulerViewToEnclosingScrollView();
    LineNumbersRulerView* ruler = view->ruler();
    ASSERT_NE(ruler, nullptr);
    view->setShowLineNumbers(true);
    EXPECT_TRUE(view->rulersVisible());
    ruler->updateLineInformation();
    EXPECT_EQ(ruler->lineStartCharacterIndexes(), (std::vector<uint64_t>{0, 2, 4, 5}));
    view->toggleShowParagraphNumbers(); // line numbers shown: switch to paragraphs
    EXPECT_TRUE(view->rulersVisible());
    EXPECT_TRUE(defaults.boolForKey("countParasNotLines"));
    EXPECT_EQ(ruler->lineStartCharacterIndexes(), (std::vector<uint64_t>{0, 5}));
    view->toggleShowParagraphNumbers(); // and again: hidden
    EXPECT_FALSE(view->rulersVisible());
    EXPECT_FALSE(defaults.boolForKey("showLineNumbers"));

    view->setShowLineNumbers(true);
    load("1\n2\n3\n4\n5\n6\n7\n8\n9");
    ruler->updateLineInformation();
    const double nine = ruler->ruleThickness();
    type("\n");
    EXPECT_FALSE(ruler->isLineInformationValid()); // rebuilt at the next paint
    ruler->updateLineInformation();
    EXPECT_GT(ruler->ruleThickness(), nine);
    EXPECT_EQ(ruler->width(), int(ruler->ruleThickness()));
    EXPECT_GE(view->viewport()->x() - view->contentsRect().left(), ruler->width());
    view->setZoomFactorTo(2.0);
    ruler->updateLineInformation();
    EXPECT_NEAR(ruler->zoomFactor(), 2.0, 1e-9);
}

QImage render(QWidget& widget) {
    QImage image(widget.size(), QImage::Format_ARGB32);
    image.fill(Qt::white);
    widget.render(&image);
    return image;
}

TEST_F(TextViewTest, InvisiblesAreDrawnOverSpacesTabsAndLineEnds) {
    load("one two\tthree\nfour");
    view->setShowInvisibles(false);
    const QImage plain = render(*view);
    view->setShowInvisibles(true);
    EXPECT_NE(render(*view), plain);
    view->toggleShowInvisibles();
    EXPECT_EQ(render(*view), plain);
    EXPECT_FALSE(defaults.boolForKey("showInvisibles"));
    // A word alone has nothing invisible to show.
    load("word");
    const QImage word = render(*view);
    view->setShowInvisibles(true);
    EXPECT_EQ(render(*view), word);
}

TEST_F(TextViewTest, MarkedLineBreaksShowWithoutOtherInvisibles) {
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans", "fontSize": 14})");
    view->setShowInvisibles(false);
    for (const char* note : {"one\ntwo", "one  \ntwo"}) { // two spaces: a line break
        load(note);
        view->setShowLineBreaks(false);
        const QImage off = render(*view);
        view->setShowLineBreaks(true);
        const bool marked = QString(note).contains("  ");
        // Only the line end the highlighter marks as a line break gets its sign.
        EXPECT_EQ(render(*view) != off, marked) << note;
    }
}

TEST_F(TextViewTest, InfoBarShowsCountsPositionSelectionAndTracking) {
    GWTextInfoView info(defaults);
    info.resize(800, 400);
    info.show();
    GWInfoBar* bar = info.infoBar();
    EXPECT_EQ(bar->text(), QString::fromUtf8("Words: %lu • Characters: %lu • Lines: %lu • Paragraphs: %lu%@%@%@"));
    auto* editor = new GWTextView(*storage, defaults);
    info.setTextView(editor);
    view.reset(); // the fixture's own view is not needed
    storage->setIsTyping(false);
    storage->replaceCharactersInRange({0, 0}, "one two three\n\nfour");
    editor->setSelectedRange({15, 0});
    bar->updateNow();
    EXPECT_EQ(bar->text(), QString::fromUtf8("Words: 4 • Characters: 19 • Lines: 3 • Paragraphs: 2 (15)"));
    editor->setSelectedRange({4, 9});
    bar->updateNow();
    EXPECT_EQ(bar->text(), QString::fromUtf8("Words: 2 • Characters: 9 • Lines: 1 • Paragraphs: 1 Selected Text (4:13)"));
    editor->setTrackingChanges(true);
    bar->updateNow();
    EXPECT_TRUE(bar->text().endsWith(" Tracking Changes"));
    // Too narrow for the long line: the short one.
    bar->resize(200, bar->height());
    bar->updateNow();
    EXPECT_EQ(bar->text(), QString::fromUtf8("W: 2 • C: 9 • L: 1 • P: 1 Selected Text (4:13) Tracking"));
    // Updates come by themselves, later, on the main thread.
    bar->resize(2000, bar->height());
    editor->setSelectedRange({0, 0});
    QApplication::processEvents();
    EXPECT_EQ(bar->text(), QString::fromUtf8("Words: 4 • Characters: 19 • Lines: 3 • Paragraphs: 2 (0) Tracking Changes"));
    // The bar follows the text colour.
    editor->setTextColor(Qt::red);
    EXPECT_EQ(bar->textField()->palette().color(QPalette::WindowText), QColor(Qt::red));

    info.toggleInfo();
    EXPECT_FALSE(defaults.boolForKey("showInfoBar"));
    info.toggleInfo();
    EXPECT_TRUE(defaults.boolForKey("showInfoBar"));
    EXPECT_FALSE(bar->isHidden());
    defaults.setBool("showInfoBar", false);
    GWTextInfoView hidden(defaults);
    EXPECT_TRUE(hidden.infoBar()->isHidden());
}

TEST_F(TextViewTest, ReplacedTextViewIsNoLongerFollowed) {
    GWTextStorage other(defaults); // storages outlive their views
    GWTextInfoView info(defaults);
    info.resize(800, 400);
    info.show();
    auto* first = new GWTextView(*storage, defaults);
    info.setTextView(first);
    QPointer<GWTextView> old(first);
    info.setTextView(new GWTextView(other, defaults));
    EXPECT_TRUE(old.isNull()); // replaced views are released
    storage->setIsTyping(false);
    storage->replaceCharactersInRange({0, 0}, "more words here");
    QApplication::processEvents();
    EXPECT_TRUE(info.infoBar()->text().contains("Words: 0"));
}

// With ZEPHNOTE_SCREENSHOTS set: the editor with a highlighted note, ruler and info bar.
TEST_F(TextViewTest, Screenshot) {
    const char* folder = std::getenv("ZEPHNOTE_SCREENSHOTS");
    if (!folder || !*folder) GTEST_SKIP() << "ZEPHNOTE_SCREENSHOTS not set";
    view.reset();
    storage->loadThemeFromString(R"({
      "fontName": "DejaVu Sans", "fontSize": 15, "foregroundColor": "#2B2B2B", "backgroundColor": "#FBFAF6",
      "lineHeight": 1.3, "horizontalPadding": 24, "verticalPadding": 12, "lineNumberColor": "#A0A0A0",
      "heading": {"bold": 1, "foregroundColor": "#1F4E79"}, "heading1": {"fontScale": 1.6},
      "heading2": {"fontScale": 1.3}, "emphasis": {"italic": 1}, "strong": {"bold": 1},
      "codeSpan": {"foregroundColor": "#B03A2E", "backgroundColor": "#F0EEE8", "fontName": "DejaVu Sans Mono"},
      "codeBlock": {"foregroundColor": "#B03A2E", "fontName": "DejaVu Sans Mono"},
      "markup": {"foregroundColor": "#A8A8A8"}, "brackets": {"foregroundColor": "#2E75B6"},
      "linkParens": {"foregroundColor": "#7F8FA6"}, "blockquote": {"italic": 1, "foregroundColor": "#6B6B6B"}
    })");
    GWTextInfoView info(defaults);
    info.resize(900, 620);
    auto* editor = new GWTextView(*storage, defaults);
    info.setTextView(editor);
    editor->setShowLineNumbers(true);
    storage->setIsTyping(false);
    storage->replaceCharactersInRange({0, 0},
                                      "# Zephnote editor\n\n"
                                      "A paragraph with *emphasis*, **strong** text, `inline code` and a "
                                      "[link](https://example.com \"title\") that wraps over more than one line "
                                      "when the window is narrow enough to need it.\n\n"
                                      "## A list\n\n"
                                      "- first item\n- second item with [[Wiki Link]]\n- third item #tag\n\n"
                                      "> A quotation, set in italics.\n\n"
                                      "```\nfenced code block\n  indented line\n```\n\n"
                                      "Last line.");
    editor->setSelectedRange({21, 9});
    info.show();
    QApplication::processEvents();
    info.infoBar()->updateNow();
    const QString path = QDir(QString::fromLocal8Bit(folder)).filePath("editor-view.png");
    ASSERT_TRUE(info.grab().save(path));
}

} // namespace

namespace {

TEST_F(TextViewTest, LinesTakeTheThemesLineHeight) {
    storage->loadThemeFromString(R"({"fontName": "DejaVu Sans", "fontSize": 20, "lineHeight": 1.5})");
    load("one\ntwo wraps " + QString("word ").repeated(60) + "\n");
    const QTextDocument* doc = storage->document();
    const QTextBlock first = doc->firstBlock();
    const double natural = first.layout()->lineAt(0).height();
    const double spaced = std::floor(float(1.5 * natural));
    EXPECT_NEAR(view->blockRectInViewport(first).height(), spaced, 0.01);
    // A wrapped block: every line spaced; the empty last line as tall as a line of text.
    const QTextBlock second = first.next();
    view->blockRectInViewport(second);
    ASSERT_GT(second.layout()->lineCount(), 1);
    EXPECT_NEAR(second.layout()->lineAt(1).y() - second.layout()->lineAt(0).y(), spaced, 0.01);
    const QTextBlock last = doc->lastBlock();
    EXPECT_NEAR(view->blockRectInViewport(last).height() - doc->documentMargin(), spaced, 0.01);
    // Spacing twice changes nothing.
    const double y = second.layout()->lineAt(1).y();
    view->blockRectInViewport(second);
    EXPECT_EQ(second.layout()->lineAt(1).y(), y);
}

TEST_F(TextViewTest, DroppedTextGoesThroughTheStorageAndAMoveIsOneStep) {
    load("alpha beta gamma");
    EXPECT_FALSE(view->concludeDragOperation("!", 5, false)); // from elsewhere: inserted
    EXPECT_EQ(text(), "alpha! beta gamma");
    EXPECT_EQ(view->selectedRange(), (CharRange{5, 1}));
    expectInStep();
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "alpha beta gamma");
    // Moving the selection forward and backward: one undo step each.
    view->setSelectedRange({0, 6}); // "alpha "
    EXPECT_TRUE(view->concludeDragOperation("alpha ", 16, true));
    EXPECT_EQ(text(), "beta gammaalpha ");
    EXPECT_EQ(view->selectedRange(), (CharRange{10, 6}));
    view->setSelectedRange({5, 5}); // "gamma"
    EXPECT_TRUE(view->concludeDragOperation("gamma", 0, true));
    EXPECT_EQ(text(), "gammabeta alpha ");
    expectInStep();
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "beta gammaalpha ");
    EXPECT_TRUE(storage->undo());
    EXPECT_EQ(text(), "alpha beta gamma");
    // Onto itself: nothing.
    view->setSelectedRange({6, 4});
    view->concludeDragOperation("beta", 7, true);
    EXPECT_EQ(text(), "alpha beta gamma");
}

} // namespace

namespace {

TEST_F(TextViewTest, TypewriterKeepsTheCaretLineAtItsHeightAndCentringShowsTallRangesTop) {
    QString note;
    for (int i = 0; i < 200; ++i) note += QString("line %1\n").arg(i);
    load(note);
    view->setTypewriterMode(true);
    const double H = view->viewport()->height();
    for (uint64_t line : {60u, 120u, 90u}) {
        view->setSelectedRange({uint64_t(note.indexOf(QString("line %1\n").arg(line))), 0});
        QApplication::processEvents(); // the scroll follows the caret on the main thread
        const QRect caret = view->cursorRect();
        // Within a line of the middle (the view scrolls by whole lines).
        EXPECT_NEAR(caret.top(), std::floor(0.5 * (H - caret.height())), caret.height()) << line;
    }
    view->setTypewriterMode(false);
    // A range taller than the view: its top is shown, just below the top edge.
    const uint64_t from = uint64_t(note.indexOf("line 100\n"));
    view->centerRange({from, uint64_t(note.indexOf("line 190\n")) - from});
    QTextCursor top(storage->document());
    top.setPosition(int(from));
    EXPECT_GE(view->cursorRect(top).top(), 0);
    EXPECT_LT(view->cursorRect(top).top(), 2 * view->cursorRect(top).height());
    // A short one is centred; one past the end of the text is ignored.
    const uint64_t mid = uint64_t(note.indexOf("line 40\n"));
    view->centerRange({mid, 4});
    top.setPosition(int(mid));
    EXPECT_NEAR(view->cursorRect(top).center().y(), H / 2, view->cursorRect(top).height());
    const int scroll = view->verticalScrollBar()->value();
    view->centerRange({view->textLength(), 1});
    EXPECT_EQ(view->verticalScrollBar()->value(), scroll);
    EXPECT_EQ(view->characterIndexAtTop(), uint64_t(note.indexOf(QString("line %1\n").arg(scroll))));
    // Scrolling a character to the top shows its line first.
    const uint64_t line60 = uint64_t(note.indexOf("line 60\n"));
    view->scrollCharacterIndexToTop(line60 + 2);
    EXPECT_EQ(view->characterIndexAtTop(), line60);
}

} // namespace

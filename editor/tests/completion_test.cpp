// SPDX-License-Identifier: MIT
// Completion in the editor view: where a label, transclusion or wiki link is, the list
// each context offers (with the typed word's case), and choosing a word.
#include "editor/completion_ranges.h"
#include "editor/gw_text_storage.h"
#include "editor/gw_text_view.h"
#include "editor/tests/view_loading.h"
#include "platform/user_defaults.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QKeyEvent>

#include <memory>

namespace {

constexpr CharRange kNone{};

TEST(CompletionRanges, LabelsTransclusionsAndWikiLinks) {
    using namespace completion;
    struct Case {
        const char* text;
        CharRange at;
        bool excludingFootnotes;
        ContextOptions options;
        CharRange label;
    };
    const ContextOptions plain;
    const ContextOptions footnotes{true, false};
    const Case cases[] = {
        {"see [ab] x", {7, 0}, false, plain, {4, 4}},         // caret before the closing bracket
        {"see [ab] x", {5, 2}, false, plain, {4, 4}},         // the label's text selected
        {"see [ab x", {7, 0}, false, plain, kNone},           // no closing bracket
        {"see [a]b] x", {8, 0}, false, plain, kNone},         // a "]" between the "[" and the caret
        {"see [a [b] x", {5, 0}, false, plain, kNone},        // a "[" between the caret and the "]"
        {"a [^fn] b", {5, 0}, true, plain, kNone},            // footnote label, footnotes excluded
        {"a [^fn] b", {5, 0}, true, footnotes, {2, 5}},       // ... unless footnotes complete
        {"a [^fn] b", {5, 0}, false, plain, {2, 5}},          // not excluded: a label
        {"[x]", {0, 0}, false, plain, kNone},                 // nothing before the caret opens it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString s = QString::fromUtf8(c.text);
        EXPECT_EQ(rangeOfLabel(s, c.at, c.excludingFootnotes, c.options), c.label);
    }

    const ContextOptions wiki{false, true};
    EXPECT_EQ(rangeOfTransclusion(u"a {{Note}} b", {6, 0}), (CharRange{2, 8}));
    EXPECT_EQ(fixTransclusionCompletionRange(u"a {{Note}} b", {4, 2}), (CharRange{4, 4}));
    EXPECT_EQ(fixLabelCompletionRange(u"a [Note] b", {3, 2}, plain), (CharRange{3, 4}));
    EXPECT_TRUE(rangeIsInsideWikiLink(u"a [[Note]] b", {6, 0}, wiki));
    EXPECT_FALSE(rangeIsInsideWikiLink(u"a [[Note]] b", {6, 0}, plain)); // wiki links off: a label
    EXPECT_TRUE(rangeIsInsideLabel(u"a [[Note]] b", {6, 0}, false, plain));
    EXPECT_FALSE(rangeIsInsideWikiLink(u"a [Note] b", {5, 0}, wiki));
    EXPECT_TRUE(rangeIsInsideWikiLink(u"a {{{Note}}} b", {7, 0}, plain)); // three braces
    EXPECT_FALSE(rangeIsInsideWikiLink(u"a {{Note}} b", {6, 0}, plain));
    EXPECT_FALSE(rangeIsInsideWikiLink(u"[[Note]]", {4, 0}, plain));

    struct Space {
        const char16_t* text;
        uint64_t at;
        bool inside;
    } spaces[] = {{u"a b", 1, true}, {u"a  b", 2, false}, {u" a", 0, false}, {u" a", 1, true},
                  {u"a\n", 2, false}, {u"", 0, false}, {u"ab", 9, false}};
    for (const Space& c : spaces)
        EXPECT_EQ(locationInNonWhiteSpace(QStringView(c.text), c.at), c.inside) << c.at;
}

// The notebook's editor answers note names for wiki links and transclusions.
class NotebookTextView : public GWTextView {
public:
    using GWTextView::GWTextView;
    QStringList wikiCompletionsForString(const QString& text) override {
        asked << text;
        return {"Notes/One", "Notes/Other"};
    }
    QStringList asked;
};

struct CompletionTest : ::testing::Test {
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;
    std::unique_ptr<NotebookTextView> view;

    void SetUp() override {
        defaults.setBool("GLYPH_EXTERNAL_COMPLETE", true);
        defaults.setBool("GLYPH_INTERNAL_COMPLETE", true);
        storage = std::make_unique<GWTextStorage>(defaults);
        view = std::make_unique<NotebookTextView>(*storage, defaults);
        view->resize(600, 400);
        view->show();
    }
    void load(const QString& text, CharRange selection) {
        loadIntoView(*storage, *view, text, selection);
    }
    QStringList listAt(const QString& text, uint64_t caret) {
        load(text, {caret, 0});
        const std::optional<QStringList> list = view->completionsForPartialWordRange(view->partialWordRange());
        return list ? *list : QStringList{"(none)"};
    }
    void key(int code, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, text);
        QApplication::sendEvent(view.get(), &press);
    }
};

const QString kReferences = QStringLiteral("See [ab] here.\n\n[abc]: http://x.org\n[Abd]: http://y.org\n\n# My Head\n");

TEST_F(CompletionTest, EachContextOffersItsOwnList) {
    storage->addCompletionWordList("element\nelephant\napple\n");
    // Words, with the case typed.
    EXPECT_EQ(listAt("say Ele", 7), (QStringList{"Element", "Elephant"}));
    EXPECT_EQ(listAt("say ELE", 7), (QStringList{"ELEMENT", "ELEPHANT"}));
    EXPECT_EQ(view->completionRangeForPartialWordRange({4, 3}), (CharRange{4, 3}));
    EXPECT_EQ(listAt("Ele\nsay", 3), (QStringList{"Element", "Elephant"})); // a word at the start
    EXPECT_EQ(view->completionRangeForPartialWordRange({0, 2}), (CharRange{0, 3})); // the whole word
    // Labels: the targets the note defines, matching the label's text.
    EXPECT_EQ(listAt(kReferences, 7), (QStringList{"Abd", "abc"}));
    EXPECT_EQ(view->completionRangeForPartialWordRange({5, 2}), (CharRange{5, 2}));
    EXPECT_TRUE(view->asked.isEmpty());
    // Wiki links (when on) and transclusions: the notebook's note names.
    defaults.setBool("GWSupportWikiLinks", true);
    EXPECT_EQ(listAt("a [[On]] b", 6), (QStringList{"Notes/One", "Notes/Other"}));
    EXPECT_EQ(listAt("a {{On}} b", 6), (QStringList{"Notes/One", "Notes/Other"}));
    EXPECT_EQ(view->asked, (QStringList{"On", "On"}));
    // With wiki links off the brackets are a reference label again.
    defaults.setBool("GWSupportWikiLinks", false);
    view->asked.clear();
    listAt("a [[On]] b", 6);
    EXPECT_TRUE(view->asked.isEmpty());
}

TEST_F(CompletionTest, NoListForTheWordAsTypedOrNothingFound) {
    storage->addCompletionWordList("hello\n");
    // The only candidate is the word as typed: no list, the caret at its end.
    EXPECT_EQ(listAt("say hello", 9), QStringList{"(none)"});
    EXPECT_EQ(view->selectedRange(), (CharRange{9, 0}));
    // An empty list ends the completion in progress.
    view->insertCompletion("hello", {4, 2}, GWTextView::TextMovement::Other, false);
    EXPECT_TRUE(view->performingCompletion());
    EXPECT_TRUE(listAt("say zzz", 7).isEmpty());
    EXPECT_FALSE(view->performingCompletion());
    // A caret after white space completes nothing.
    EXPECT_TRUE(listAt("say ", 4).isEmpty());
}

TEST_F(CompletionTest, ChoosingAWordReplacesTheRangeInOneUndoStep) {
    load(kReferences, {7, 0});
    const CharRange partial = view->partialWordRange();
    EXPECT_EQ(partial, (CharRange{5, 2}));
    // Moving through the list inserts nothing, even when final.
    view->insertCompletion("abc", partial, GWTextView::TextMovement::Other, true);
    EXPECT_EQ(storage->string(), kReferences);
    EXPECT_EQ(view->selectedRange(), (CharRange{7, 0}));
    view->insertCompletion("abc", partial, GWTextView::TextMovement::Cancel, true);
    EXPECT_EQ(storage->string(), kReferences);
    // Return on the chosen label replaces the letters only, brackets kept.
    view->insertCompletion("abc", partial, GWTextView::TextMovement::Return, true);
    EXPECT_TRUE(storage->string().startsWith("See [abc] here."));
    EXPECT_EQ(view->selectedRange(), (CharRange{8, 0}));
    EXPECT_FALSE(view->performingCompletion());
    EXPECT_FALSE(storage->isTyping());
    EXPECT_EQ(storage->document()->toPlainText(), storage->string());
    ASSERT_TRUE(storage->undo());
    EXPECT_EQ(storage->string(), kReferences);
    EXPECT_FALSE(storage->undo());
}

TEST_F(CompletionTest, ThePopupOpensInsideLabelsAndInsertsTheChosenWord) {
    defaults.setBool("autocompleteLabels", true);
    // A footnote label does not open the list by itself while footnotes do not complete.
    load("x [^] y\n\n[abc]: http://x.org\n", {4, 0});
    key(Qt::Key_A, "a");
    EXPECT_TRUE(!view->completer() || !view->completer()->popup()->isVisible());
    // Typing inside a closed label opens it.
    QString note = kReferences;
    load(note.remove(6, 1), {6, 0});
    key(Qt::Key_B, "b");
    ASSERT_EQ(storage->string(), kReferences);
    ASSERT_TRUE(view->completer());
    QAbstractItemView* popup = view->completer()->popup();
    ASSERT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 2);
    EXPECT_EQ(view->pendingCompletion(), "ab"); // what was typed since the list opened
    // Choosing a row inserts it through the storage.
    const QString chosen = popup->model()->index(1, 0).data().toString();
    emit view->completer()->activated(chosen);
    EXPECT_TRUE(storage->string().startsWith("See [" + chosen + "] here.")) << storage->string().toStdString();
    EXPECT_EQ(storage->document()->toPlainText(), storage->string());
    // Typing on inside the label refreshes the list; a key outside it closes the list.
    load(kReferences, {7, 0});
    view->complete();
    ASSERT_TRUE(popup->isVisible());
    key(Qt::Key_D, "d");
    EXPECT_TRUE(popup->isVisible());
    EXPECT_EQ(popup->model()->rowCount(), 1);
    view->setSelectedRange({14, 0});
    key(Qt::Key_Space, " ");
    EXPECT_FALSE(popup->isVisible());
}

TEST_F(CompletionTest, EscapeCompletesOnlyWhenAsked) {
    storage->addCompletionWordList("element\nelephant\n");
    load("say ele", {7, 0});
    key(Qt::Key_Escape, "\x1b");
    EXPECT_TRUE(!view->completer() || !view->completer()->popup()->isVisible());
    defaults.setBool("GWEscapeAutocompletion", true);
    key(Qt::Key_Escape, "\x1b");
    ASSERT_TRUE(view->completer());
    EXPECT_TRUE(view->completer()->popup()->isVisible());
    EXPECT_EQ(storage->string(), "say ele");
    view->completer()->popup()->hide();
}

} // namespace

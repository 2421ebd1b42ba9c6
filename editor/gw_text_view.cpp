// SPDX-License-Identifier: MIT
#include "editor/gw_text_view.h"

#include "editor/line_numbers_ruler_view.h"
#include "textengine/glyphwork.h"
#include "textengine/shift_commands.h"
#include "textengine/undo.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

// A Tab while this mark stands anywhere in the note moves between placeholders.
const QString kPlaceholderMark = QStringLiteral("%|");

bool isBlank(QChar c) { return c == u' ' || c == u'\t'; }

// An empty text passes, since all_of is true when there is nothing to test. keyDown relies on this
// for Tab at the very start of a line, and tests for an empty prefix itself before it outdents.
bool onlyBlanks(const QString& text) { return std::all_of(text.begin(), text.end(), isBlank); }

// Text a key types when it types plain characters (no Ctrl or Meta held, nothing a
// control code).
bool typesText(const QKeyEvent& event) {
    const QString text = event.text();
    // all_of below would be true for an empty text, so without this line a key that gives no
    // characters, such as Shift alone, would count as typing.
    if (text.isEmpty()) return false;
    if (event.modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) return false;
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint() || c == u'\t'; });
}

} // namespace

GWTextView::GWTextView(GWTextStorage& storage, platform::UserDefaults& defaults, QWidget* parent)
    : KLBCustomTextView(defaults, parent), storage_(storage) {
    // Read before the storage's document and theme are set; it is the fallback further down when
    // the storage has no positive line height.
    const double multiple = lineHeightMultiple();
    setDocument(storage_.document());
    // The storage keeps the history; the document's own is kept empty (IdleCompaction), so
    // that the text edit's undo has nothing to act on.
    storage_.setZoomFactor(zoomFactor());
    storage_.applyThemeToTextView(this);
    setLineHeightMultiple(storage_.lineHeight() > 0 ? storage_.lineHeight() : multiple);
    applyTextMargins();
    setDebugLogLevel(static_cast<int16_t>(defaults.integerForKey("GWDebugLevel")));
    // The ruler may not exist yet when an edit is processed, hence the test inside. With `this` as
    // the context object, Qt drops the connection when the view is destroyed, although the storage
    // lives on.
    connect(&storage_, &GWTextStorage::didProcessEditing, this, [this] {
        if (ruler()) ruler()->clientTextStorageDidProcessEditing();
    });
}

GWTextView::~GWTextView() = default;

void GWTextView::zoomText(double zoom) { storage_.setZoomFactor(zoom); }

void GWTextView::changeEvent(QEvent* event) {
    KLBCustomTextView::changeEvent(event);
    if (event->type() != QEvent::PaletteChange) return;
    // The theme sets the palette: the ruler takes its background, and the text colour
    // until a line-number colour is given.
    if (ruler()) {
        // setTextColor and setBackgroundColor do not touch the ruler themselves: their setPalette
        // call brings the change here.
        ruler()->setBackgroundColor(backgroundColor());
        ruler()->setTextColor(lineNumberColor_.isValid() ? lineNumberColor_ : textColor());
    }
    emit textColorChanged(textColor());
}

void GWTextView::addRulerViewToEnclosingScrollView() {
    KLBCustomTextView::addRulerViewToEnclosingScrollView();
    // The ruler has missed the palette changes sent before it was added, so it gets the current
    // colours here instead of waiting for the next theme.
    ruler()->setBackgroundColor(backgroundColor());
    ruler()->setTextColor(lineNumberColor_.isValid() ? lineNumberColor_ : textColor());
}

// MARK: colours

QColor GWTextView::textColor() const { return palette().color(QPalette::Text); }

// The line-number colour has to be dropped before setPalette, which delivers PaletteChange at
// once: changeEvent reads lineNumberColor_ to colour the ruler. For the same reason a theme must
// call setLineNumberColor after this method, or its colour is lost.
void GWTextView::setTextColor(const QColor& color) {
    lineNumberColor_ = QColor(); // the ruler takes the text colour
    QPalette p = palette();
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QColor GWTextView::backgroundColor() const { return palette().color(QPalette::Base); }

void GWTextView::setBackgroundColor(const QColor& color) {
    QPalette p = palette();
    p.setColor(QPalette::Base, color);
    setPalette(p);
}

// Without a ruler the colour is just kept; addRulerViewToEnclosingScrollView applies it later.
void GWTextView::setLineNumberColor(const QColor& color) {
    lineNumberColor_ = color;
    if (ruler()) ruler()->setTextColor(color);
}

void GWTextView::setTrackingChanges(bool on) {
    if (on == trackingChanges_) return;
    trackingChanges_ = on;
    emit trackingChangesChanged(on);
}

// MARK: edits

void GWTextView::insertText(const QString& text) {
    if (isReadOnly()) return;
    const bool wasTyping = storage_.isTyping();
    // The old value is put back at the end instead of false, because keyDown reaches this method
    // with the flag already on and still needs it afterwards.
    storage_.setIsTyping(true);
    if (hasMultipleSelections()) {
        multipleInsertText(text);
    } else {
        const CharRange r = selectedRange();
        storage_.replaceCharactersInRange(r, text);
        didChangeText();
    }
    storage_.setIsTyping(wasTyping);
}

// The storage puts the same text into all ranges in one call and updateSelections takes over the
// carets it leaves. The base didChangeText is called on purpose: this class's override ends in
// updateSelectedRange, which would reduce several carets to one. The typing flag is the caller's
// business; insertText and keyDown both have it on by then.
void GWTextView::multipleInsertText(const QString& text) {
    if (isReadOnly()) return;
    storage_.replaceCharactersInRanges(selectedRanges(), text);
    updateSelections();
    KLBCustomTextView::didChangeText();
}

// For more than one range this starts a countdown that replaceCharactersInRange finishes. The
// caller must then make exactly one replaceCharactersInRange call per range: with three ranges
// pendingChanges_ goes 3, 2, 1, 0, and at 0 everything above the remembered undo position is
// collapsed. A single range starts no countdown.
bool GWTextView::shouldChangeTextInRanges(const std::vector<CharRange>& ranges, const QStringList&) {
    if (ranges.size() > 1) {
        pendingChanges_ = ranges.size();
        undoStackPointer_ = storage_.undoStackPointer();
    }
    return !isReadOnly();
}

void GWTextView::replaceCharactersInRange(CharRange range, const QString& text) {
    storage_.replaceCharactersInRange(range, text);
    adjustExtraRanges(range, uint64_t(text.size()));
    // Zero means no multi-range change is under way, so the edit stays the undo entry the storage
    // made of it.
    if (pendingChanges_ == 0) return;
    if (--pendingChanges_ == 0) {
        storage_.collapseUndoStack(undoStackPointer_);
        undoStackPointer_ = nullptr;
    }
}

// Replaces every selected range with `text`, last first, as one change.
void GWTextView::replaceSelections(const QString& text) {
    // A copy, since the edits below change the view's selections while the loop still needs the
    // old ranges.
    std::vector<CharRange> ranges = selectedRanges();
    if (!shouldChangeTextInRanges(ranges, QStringList(ranges.size() > 0 ? qsizetype(ranges.size()) : 0, text))) return;
    std::vector<CharRange> after;
    int64_t shift = 0;
    for (CharRange r : ranges) {
        // Works out where each caret ends up once all edits are done, which needs the ranges in
        // ascending order. With the text "ab" over {2,3} and {10,1}, the first caret is 2 + 0 + 2
        // = 4 and shift becomes -1; the second is 10 - 1 + 2 = 11.
        after.push_back({uint64_t(int64_t(r.location) + shift) + uint64_t(text.size()), 0});
        shift += int64_t(text.size()) - int64_t(r.length);
    }
    {
        std::optional<UndoStep> step; // the ranges' edits are one change from the first
        if (ranges.size() > 1) step.emplace(storage_.glyphwork());
        // Going from the last range to the first keeps the positions of the ranges still to be
        // replaced valid, so no offset has to be applied here.
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
            replaceCharactersInRange(*it, text);
    }
    // After several edits the storage's last range would describe just one of them, so the carets
    // computed above are used; after one edit the storage's own range is taken.
    if (ranges.size() > 1)
        setSelectedRanges(after);
    else
        updateSelectedRange();
    KLBCustomTextView::didChangeText();
}

// Backspace and forward delete: a selection is deleted; at an insertion point the
// character (grapheme) next to it, in every selection at once.
void GWTextView::deleteAtSelections(bool backwards) {
    if (isReadOnly()) return;
    std::vector<CharRange> ranges;
    for (CharRange r : selectedRanges()) {
        if (r.length == 0) {
            // An insertion point is widened by a Qt cursor move, which steps over whole graphemes:
            // after a character of two UTF-16 units ending at 5, backspace gives {3,2} and does
            // not split the pair. At the start or end of the text the move fails and this
            // insertion point is skipped.
            QTextCursor c(document());
            c.setPosition(int(r.location));
            if (!c.movePosition(backwards ? QTextCursor::PreviousCharacter : QTextCursor::NextCharacter,
                                QTextCursor::KeepAnchor))
                continue;
            r = {uint64_t(c.selectionStart()), uint64_t(c.selectionEnd() - c.selectionStart())};
        }
        if (r.length > 0) ranges.push_back(r);
    }
    // Backspace at the start of the note, or forward delete at its end, stops here: no edit, no
    // undo step and no change announced.
    if (ranges.empty()) return;
    if (!shouldChangeTextInRanges(ranges, QStringList(qsizetype(ranges.size()), QString()))) return;
    std::vector<CharRange> after;
    uint64_t removed = 0;
    for (CharRange r : ranges) {
        // Each caret moves back by what was deleted before it: for {4,1} and {9,1} the carets end
        // at 4 and 9 - 1 = 8.
        after.push_back({r.location - removed, 0});
        removed += r.length;
    }
    {
        std::optional<UndoStep> step;
        if (ranges.size() > 1) step.emplace(storage_.glyphwork());
        for (auto it = ranges.rbegin(); it != ranges.rend(); ++it)
            replaceCharactersInRange(*it, QString());
    }
    if (ranges.size() > 1)
        setSelectedRanges(after);
    else
        updateSelectedRange();
    KLBCustomTextView::didChangeText();
}

void GWTextView::deleteBackward() { deleteAtSelections(true); }
void GWTextView::deleteForward() { deleteAtSelections(false); }

void GWTextView::cut() {
    if (isReadOnly() || selectedRange().length == 0) return;
    stringToPasteboard(textOfRange(selectedRange()));
    const bool wasTyping = storage_.isTyping();
    storage_.setIsTyping(true);
    replaceSelections(QString());
    storage_.setIsTyping(wasTyping);
}

void GWTextView::pasteAsPlainText() {
    if (isReadOnly()) return;
    const bool wasTyping = storage_.isTyping();
    storage_.setIsTyping(true);
    const QString text = stringFromPasteboard();
    // With no text on the clipboard the selection stays; replacing it with an empty string would
    // delete it.
    if (!text.isEmpty()) {
        replaceSelections(text);
        didChangeText();
    }
    storage_.setIsTyping(wasTyping);
}

bool GWTextView::concludeDragOperation(const QString& text, uint64_t at, bool moveSelection) {
    if (isReadOnly()) return false;
    // A drop position past the end becomes the end of the text.
    at = std::min(at, textLength());
    // Read before the extra ranges are cleared and before any edit, since the branches below
    // compare the drop position with where the text stood.
    const CharRange dragged = selectedRange();
    const bool move = moveSelection && dragged.length > 0;
    clearExtraRanges();
    const bool wasTyping = storage_.isTyping();
    storage_.setIsTyping(true);
    // Both edges count as inside: dropping the text right before or right after itself would put
    // it back where it is.
    if (move && at >= dragged.location && at <= dragged.end()) {
        // Dropped onto itself: nothing moves.
    } else if (move) {
        // Moving text is one change over two ranges: the later one is edited first so the
        // earlier position holds.
        const CharRange target{at, 0};
        // Called to start the countdown at two, so that the two replacements below are collapsed
        // together. The result can be ignored because a read-only view has already returned.
        shouldChangeTextInRanges({dragged, target}, {QString(), text});
        UndoStep step(storage_.glyphwork());
        // Moving {2,3} to 10 inserts at 10 first, then deletes 2 to 5, which pulls the inserted
        // text back to 10 - 3 = 7. Moving {5,3} to 1 deletes first, and the target at 1 is not
        // affected.
        if (at > dragged.location) {
            replaceCharactersInRange(target, text);
            replaceCharactersInRange(dragged, QString());
            setSelectedRange({at - dragged.length, uint64_t(text.size())});
        } else {
            replaceCharactersInRange(dragged, QString());
            replaceCharactersInRange(target, text);
            setSelectedRange({at, uint64_t(text.size())});
        }
        // The base version, because the dropped text has just been selected and the override would
        // replace that with the storage's range.
        KLBCustomTextView::didChangeText();
    } else {
        storage_.replaceCharactersInRange({at, 0}, text);
        setSelectedRange({at, uint64_t(text.size())});
        KLBCustomTextView::didChangeText();
    }
    storage_.setIsTyping(wasTyping);
    return move;
}

void GWTextView::inputMethodEvent(QInputMethodEvent* event) {
    if (isReadOnly()) return event->ignore();
    // A replacement length counts as a commit even with an empty commit string: the input method
    // is then deleting text.
    const bool commits = !event->commitString().isEmpty() || event->replacementLength() != 0;
    if (!event->preeditString().isEmpty() && !commits && textCursor().hasSelection()) {
        // Composing over a selection replaces it: the selection goes through the storage
        // first (the text edit would remove it from the document itself).
        const bool wasTyping = storage_.isTyping();
        storage_.setIsTyping(true);
        storage_.setLimitFeatures(true);
        storage_.replaceCharactersInRange(selectedRange(), QString());
        // Puts the caret where the selection was, so that the event passed on below composes at an
        // insertion point.
        didChangeText();
        storage_.setLimitFeatures(false);
        storage_.setIsTyping(wasTyping);
    }
    if (!commits) {
        // Composing only: the preedit text is shown by the layout, not stored.
        KLBCustomTextView::inputMethodEvent(event);
        return;
    }
    // The event is split. The base class gets the preedit part alone, without the commit string,
    // so that the text edit has no committed text to write into the document; the commit goes
    // through the storage below.
    QInputMethodEvent preedit(event->preeditString(), event->attributes());
    KLBCustomTextView::inputMethodEvent(&preedit);
    CharRange r = selectedRange();
    if (event->replacementLength() > 0 || event->replacementStart() != 0) {
        // The replacement start is relative to the caret: with the caret at 10, a start of -3 and
        // a length of 3 give {7,3}. A start before the text is raised to 0.
        const int64_t start = std::max<int64_t>(0, int64_t(r.location) + event->replacementStart());
        r = {uint64_t(start), uint64_t(event->replacementLength())};
        // Cuts the range at the end of the text: {7,3} in a text of 8 becomes {7,1}. The inner min
        // keeps the unsigned subtraction from wrapping when the location lies past the end; the
        // length is then 0.
        r.length = std::min(r.length, textLength() - std::min(r.location, textLength()));
    }
    const bool wasTyping = storage_.isTyping();
    storage_.setIsTyping(true);
    storage_.replaceCharactersInRange(r, event->commitString());
    didChangeText();
    storage_.setIsTyping(wasTyping);
    event->accept();
}

// Observers hear of the change first, then the view takes the storage's selection, which also
// drops extra selections. Code that has set its own selection, or wants to keep several, calls the
// base version directly.
void GWTextView::didChangeText() {
    KLBCustomTextView::didChangeText();
    updateSelectedRange();
}

void GWTextView::didChangeTextWithoutChangingSelectedRange() { KLBCustomTextView::didChangeText(); }

void GWTextView::updateSelectedRange() {
    const CharRange r = storage_.lastSelectedRange();
    // The storage has no selection to offer, so the view keeps its own.
    if (r.location == CharRange::kNotFound || r.length == CharRange::kNotFound) return;
    // With several selections the range is set even when it equals the main one, since setting it
    // is what removes the others.
    if (r != selectedRange() || hasMultipleSelections()) setSelectedRange(r);
    scrollRangeToVisible(r);
}

void GWTextView::updateSelections() {
    std::vector<CharRange> ranges = storage_.lastSelectedRanges();
    if (!ranges.empty()) setSelectedRanges(std::move(ranges));
}

// MARK: keys

bool GWTextView::isComposing() const {
    // Qt keeps the text being composed in the layout of the caret's block, not in the document, so
    // neither the document nor the storage's string would show it.
    const QTextLayout* layout = textCursor().block().layout();
    return layout && !layout->preeditAreaText().isEmpty();
}

QString GWTextView::linePrefix() const {
    const QTextCursor c = textCursor();
    // The start of the selection counts, not the caret's end of it. With the caret after the
    // second Tab of "\t\tabc" the result is "\t\t".
    const int start = c.selectionStart();
    const QTextBlock block = document()->findBlock(start);
    return block.text().left(start - block.position());
}

void GWTextView::keyDown(const KeyInput& key, QKeyEvent* event) {
    // A binding goes before everything else and has already made its edit, so what remains is to
    // announce it and take the new selection. The typing flag is not set for it.
    if (keyBindingHandler_ && keyBindingHandler_(key, selectedRange())) {
        didChangeText();
        return;
    }
    storage_.setIsTyping(true);
    // Has to run on every way out from here on, or later edits would still be treated as typing or
    // with limited features.
    const auto done = [this] {
        storage_.setIsTyping(false);
        storage_.setLimitFeatures(false);
    };
    const char16_t c = key.character;
    if (c == 0) {
        storage_.setLimitFeatures(true);
        baseKeyDown(key, event);
        done();
        return;
    }
    // Keys a menu shortcut takes before the view (Ctrl is Command) never type.
    if (key.has(kCommandKeyMask) || (c >= 0xF700 && c <= 0xF8FF && c != key_char::DeleteForward &&
                                     c != key_char::DeleteCharacter)) {
        // Most codes from 0xF700 to 0xF8FF come here too; the two delete codes are excepted
        // because they need the outdent test in the switch.
        baseKeyDown(key, event);
        done();
        return;
    }
    const CharRange selection = selectedRange();
    switch (c) {
    case key_char::Tab:
        // An empty prefix counts as blank, so Tab at the line start indents, while after "ab" it
        // types a tab. With a placeholder mark in the note the tab goes to the storage as typed
        // text, wherever the caret is.
        if (storage_.string().contains(kPlaceholderMark) || !onlyBlanks(linePrefix()))
            baseKeyDown(key, event);
        else
            shiftRight();
        break;
    case key_char::Backtab:
        shiftLeft();
        break;
    case key_char::Backspace:
    case key_char::Delete:
    case key_char::DeleteForward:
    case key_char::DeleteCharacter: {
        const QString prefix = linePrefix();
        // The character just before the caret must itself be a tab: after "  \t" the line is
        // outdented, after "\t " one space is deleted. An empty prefix is excluded first, because
        // back() needs at least one character.
        if (selection.length == 0 && !hasMultipleSelections() && !prefix.isEmpty() && onlyBlanks(prefix) &&
            prefix.back() == u'\t')
            shiftLeft();
        else
            baseKeyDown(key, event);
        break;
    }
    default:
        if (hasMultipleSelections())
            multipleInsertText(QString(QChar(c)));
        else
            singleSelectionTyping(key, event);
        break;
    }
    done();
}

void GWTextView::singleSelectionTyping(const KeyInput& key, QKeyEvent* event) {
    if (key.characters.isEmpty())
        storage_.setIsTyping(false);
    else if (isComposing())
        storage_.setLimitFeatures(true);
    baseKeyDown(key, event);
    // Comes after the key is handled, so that completion sees the text with the new character in
    // it.
    startCompletionAfterKey(key);
}

void GWTextView::baseKeyDown(const KeyInput& key, QKeyEvent* event) {
    // Ctrl(+Shift)+Return: the base view's paragraph insertion.
    const char16_t c = key.character;
    if ((c == key_char::Return || c == key_char::Enter || c == key_char::LineFeed) &&
        (key.only(kCommandKeyMask) || key.only(kCommandKeyMask | kShiftKeyMask))) {
        // Must be caught before platformKey, which does nothing for a Return with Ctrl held.
        KLBCustomTextView::keyDown(key, event);
        return;
    }
    platformKey(event);
}

// What the platform text view does with a key, every edit through the storage.
void GWTextView::platformKey(QKeyEvent* event) {
    // The standard sequences are tested before the switch on key codes because Qt maps them to
    // different keys on each platform.
    if (event->matches(QKeySequence::Undo)) return undo();
    if (event->matches(QKeySequence::Redo)) return redo();
    if (event->matches(QKeySequence::Cut)) return cut();
    if (event->matches(QKeySequence::Paste)) return paste();
    // Copy's key copies the selection; the whole note only goes through copyAsPlainText.
    if (event->matches(QKeySequence::Copy)) {
        if (selectedRange().length > 0) copy();
        return;
    }
    const auto deleteMoving = [this](QTextCursor::MoveOperation move) {
        QTextCursor c = textCursor();
        // An existing selection is deleted as it is; the move is used just to make one from a bare
        // caret. If the caret cannot move, nothing is selected and nothing happens.
        if (!c.hasSelection()) c.movePosition(move, QTextCursor::KeepAnchor);
        if (!c.hasSelection()) return;
        // replaceSelections reads the view's selection, so the local cursor has to be set on the
        // view first.
        setTextCursor(c);
        replaceSelections(QString());
    };
    if (event->matches(QKeySequence::DeleteStartOfWord)) return deleteMoving(QTextCursor::PreviousWord);
    if (event->matches(QKeySequence::DeleteEndOfWord)) return deleteMoving(QTextCursor::EndOfWord);
    if (event->matches(QKeySequence::DeleteEndOfLine)) return deleteMoving(QTextCursor::EndOfLine);
    if (event->matches(QKeySequence::DeleteCompleteLine)) {
        QTextCursor c = textCursor();
        // Qt's BlockUnderCursor also takes the paragraph break before the block, except in the
        // first one, so no empty line stays behind.
        c.select(QTextCursor::BlockUnderCursor);
        setTextCursor(c);
        return replaceSelections(QString());
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return deleteBackward();
        break;
    case Qt::Key_Delete:
        if (!(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) return deleteForward();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (!(event->modifiers() & Qt::ControlModifier)) return insertText(QStringLiteral("\n"));
        return;
    case Qt::Key_Tab:
        return insertText(QStringLiteral("\t"));
    // A plain Backtab was turned into an outdent by keyDown; one that arrives here with Ctrl held
    // does nothing.
    case Qt::Key_Backtab:
        return;
    case Qt::Key_Escape:
        // Escape completes when the user asked for it; otherwise the window's to handle.
        if (userDefaults().boolForKey("GWEscapeAutocompletion") && !isComposing()) return cancelOperation();
        event->ignore();
        return;
    default:
        break;
    }
    if (typesText(*event)) return insertText(event->text());
    // Everything left moves the caret or selects (or copies); a key that would still type
    // is not handed on.
    if (!event->text().isEmpty() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) &&
        event->text().at(0).isPrint()) {
        event->ignore();
        return;
    }
    // Qt's character keys have codes below Key_Escape, the arrows and Home lie above it: Ctrl+B is
    // left to the menus, while Ctrl+Left goes on and moves the caret by a word.
    if (!event->matches(QKeySequence::Copy) && !event->matches(QKeySequence::SelectAll) &&
        (event->modifiers() & Qt::ControlModifier) && event->key() < Qt::Key_Escape) {
        // Command shortcuts belong to the menus; the text edit would act on some of them.
        event->ignore();
        return;
    }
    clearExtraRanges();
    QPlainTextEdit::keyPressEvent(event);
}

void GWTextView::insertNewline() { insertText(QStringLiteral("\n")); }

void GWTextView::contextMenuEvent(QContextMenuEvent* event) {
    // exec returns when the menu is closed, so the pointer keeps it alive for that long and
    // deletes it afterwards.
    std::unique_ptr<QMenu> menu(defaultMenu());
    menu->exec(event->globalPos());
}

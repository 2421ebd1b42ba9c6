// SPDX-License-Identifier: MIT
// The editor view's menu commands: each hands the selection to one method of the text
// storage, which edits through the text engine (one undo step), and the view then takes
// the selection the command left. Also the validation of the menu items sent to it.
#include "editor/gw_text_view.h"
#include "editor/gw_text_view_menu.h"
#include "editor/document_lists.h"
#include "processor/d_string.h"
#include "processor/token.h"
#include "textengine/glyphwork.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>

// Runs menu commands on the view's selection through a few helpers that take the storage method as
// a member pointer. The helpers read the selection before they clear the extra ranges, since
// clearing first would lose what the command is to work on. Those that edit do nothing in a
// read-only view and end in didChangeText, which announces the change and takes the storage's
// selection; the one that just moves the selection needs neither. Heading jumps work differently:
// they look up positions in the parsed note and set the caret themselves.
void GWTextView::forwardRanges(void (GWTextStorage::*command)(const std::vector<CharRange>&)) {
    if (isReadOnly()) return;
    const std::vector<CharRange> ranges = selectedRanges();
    clearExtraRanges();
    (storage_.*command)(ranges);
    didChangeText();
}

// For commands that work on a single range: with several selections the main one is used and the
// others are dropped, not processed.
void GWTextView::forwardRange(void (GWTextStorage::*command)(CharRange)) {
    if (isReadOnly()) return;
    const CharRange r = selectedRange();
    clearExtraRanges();
    (storage_.*command)(r);
    didChangeText();
}

// Commands that only move the text object's selection: the view takes it back.
void GWTextView::forwardSelectionMove(void (GWTextStorage::*command)(CharRange)) {
    // There is no read-only test because no text changes, and for the same reason no change is
    // announced: updateSelectedRange alone takes the new range and scrolls to it.
    const CharRange r = selectedRange();
    clearExtraRanges();
    (storage_.*command)(r);
    updateSelectedRange();
}

void GWTextView::forwardPasteAs(void (GWTextStorage::*command)(const QString&, CharRange)) {
    if (isReadOnly()) return;
    // The clipboard text is handed over as it is, together with the range; turning it into a
    // quote, list or table is the storage method's work.
    const QString text = stringFromPasteboard();
    const CharRange r = selectedRange();
    clearExtraRanges();
    (storage_.*command)(text, r);
    didChangeText();
}

void GWTextView::undo() {
    clearExtraRanges();
    // With nothing to undo the storage answers false, and observers are not told of a change that
    // did not happen. Otherwise didChangeText also moves the selection to the range the storage
    // reports.
    if (storage_.undo()) didChangeText();
}

void GWTextView::redo() {
    clearExtraRanges();
    if (storage_.redo()) didChangeText();
}

void GWTextView::resetUndoStack() { storage_.resetUndoStack(); }

void GWTextView::lowerCase() { forwardRanges(&GWTextStorage::lowerCase); }
void GWTextView::sentenceCase() { forwardRanges(&GWTextStorage::sentenceCase); }
void GWTextView::titleCase() { forwardRanges(&GWTextStorage::titleCase); }
void GWTextView::upperCase() { forwardRanges(&GWTextStorage::upperCase); }
void GWTextView::applyCriticMarkupAddition() { forwardRanges(&GWTextStorage::applyCriticMarkupAddition); }
void GWTextView::applyCriticMarkupComment() { forwardRanges(&GWTextStorage::applyCriticMarkupComment); }
void GWTextView::applyCriticMarkupDeletion() { forwardRanges(&GWTextStorage::applyCriticMarkupDeletion); }
void GWTextView::applyCriticMarkupHighlight() { forwardRanges(&GWTextStorage::applyCriticMarkupHighlight); }
void GWTextView::applyCriticMarkupSubstitution() { forwardRanges(&GWTextStorage::applyCriticMarkupSubstitution); }
// Accepting and rejecting take one range, unlike the markup commands above, which apply to all
// selections.
void GWTextView::acceptCriticMarkupChange() { forwardRange(&GWTextStorage::acceptCriticMarkupChange); }
void GWTextView::rejectCriticMarkupChange() { forwardRange(&GWTextStorage::rejectCriticMarkupChange); }
void GWTextView::selectNextCriticMarkupChange() { forwardSelectionMove(&GWTextStorage::selectNextCriticMarkupChange); }
void GWTextView::selectPreviousCriticMarkupChange() {
    forwardSelectionMove(&GWTextStorage::selectPreviousCriticMarkupChange);
}
// Besides the menu, keyDown calls this for Backtab and for Backspace after a leading tab, and
// shiftRight for Tab in a line's leading blanks. They therefore also run with a bare caret and
// with the typing flag on.
void GWTextView::shiftLeft() { forwardRanges(&GWTextStorage::shiftLeft); }
void GWTextView::shiftRight() { forwardRanges(&GWTextStorage::shiftRight); }
void GWTextView::shiftUp() { forwardRanges(&GWTextStorage::shiftUp); }
void GWTextView::shiftDown() { forwardRanges(&GWTextStorage::shiftDown); }
void GWTextView::addEmphasis() { forwardRanges(&GWTextStorage::addEmphasis); }
void GWTextView::addStrong() { forwardRanges(&GWTextStorage::addStrong); }
void GWTextView::makeLink() { forwardRanges(&GWTextStorage::makeLink); }
void GWTextView::cleanupFull() { forwardRange(&GWTextStorage::cleanupFull); }
void GWTextView::cleanupHTMLEntities() { forwardRange(&GWTextStorage::cleanupHTMLEntities); }
void GWTextView::cleanupLists() { forwardRange(&GWTextStorage::cleanupLists); }
void GWTextView::cleanupMetadata() { forwardRange(&GWTextStorage::cleanupMetadata); }
void GWTextView::cleanupParagraphs() { forwardRange(&GWTextStorage::cleanupParagraphs); }
void GWTextView::cleanupSmartTypography() { forwardRange(&GWTextStorage::cleanupSmartTypography); }
void GWTextView::cleanupTables() { forwardRange(&GWTextStorage::cleanupTables); }
void GWTextView::convertRangeToATX() { forwardRange(&GWTextStorage::convertRangeToATX); }
void GWTextView::convertRangeToBlockquote() { forwardRange(&GWTextStorage::convertRangeToBlockquote); }
void GWTextView::convertRangeToBulletedList() { forwardRange(&GWTextStorage::convertRangeToBulletedList); }
void GWTextView::convertRangeToEnumeratedList() { forwardRange(&GWTextStorage::convertRangeToEnumeratedList); }
void GWTextView::convertRangeToFencedBlock() { forwardRange(&GWTextStorage::convertRangeToFencedBlock); }
void GWTextView::convertRangeToPlainText() { forwardRange(&GWTextStorage::convertRangeToPlainText); }
void GWTextView::decreaseATXLevel() { forwardRange(&GWTextStorage::decreaseATXLevel); }
void GWTextView::increaseATXLevel() { forwardRange(&GWTextStorage::increaseATXLevel); }
void GWTextView::pasteasBlockquoteInRange() { forwardPasteAs(&GWTextStorage::pasteStringAsBlockquote); }
void GWTextView::pasteasBulletedListInRange() { forwardPasteAs(&GWTextStorage::pasteStringAsBulletedList); }
void GWTextView::pasteasEnumeratedListInRange() { forwardPasteAs(&GWTextStorage::pasteStringAsEnumeratedList); }
void GWTextView::pasteasTableInRange() { forwardPasteAs(&GWTextStorage::pasteStringAsTable); }
void GWTextView::pasteasTableRowsInRange() { forwardPasteAs(&GWTextStorage::pasteStringAsTableRows); }
void GWTextView::toggleListType() { forwardRange(&GWTextStorage::toggleListType); }
void GWTextView::convertListIndentToSpace() { forwardRange(&GWTextStorage::convertListIndentToSpace); }
void GWTextView::convertListIndentToTab() { forwardRange(&GWTextStorage::convertListIndentToTab); }
void GWTextView::decreaseSelection() { forwardSelectionMove(&GWTextStorage::decreaseSelection); }
void GWTextView::increaseSelection() { forwardSelectionMove(&GWTextStorage::increaseSelection); }
void GWTextView::selectNextParagraph() { forwardSelectionMove(&GWTextStorage::selectNextParagraph); }
void GWTextView::selectPreviousParagraph() { forwardSelectionMove(&GWTextStorage::selectPreviousParagraph); }

void GWTextView::toggleChangeTracking() {
    storage_.toggleOptions(GLYPH_TRACK_CHANGES);
    // The new state is read back from the storage instead of inverting the view's own flag, so
    // that the two cannot drift apart; the signal is sent when the value differs.
    setTrackingChanges(storage_.optionsAreEnabled(GLYPH_TRACK_CHANGES));
}

void GWTextView::toggleSyntaxHighlighting() { storage_.toggleSyntaxHighlighting(); }

// An export that answers nothing copies nothing. The HTML goes as HTML, for programs that
// paste it styled, and as its source text, for those that take plain text only.
void GWTextView::orvExportRangetoHTML() {
    const QByteArray html = storage_.orvExportRangeToHTML(selectedRange());
    if (html.isEmpty()) return;
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        // Made after the clipboard is known to exist, because setMimeData takes ownership and
        // nothing else would delete it.
        auto* data = new QMimeData;
        data->setHtml(QString::fromUtf8(html));
        data->setText(QString::fromUtf8(html));
        clipboard->setMimeData(data);
    }
}

void GWTextView::orvExportRangetoLaTeX() {
    const QByteArray latex = storage_.orvExportRangeToLaTeX(selectedRange());
    // Goes as plain text alone; an empty export leaves the clipboard's content as it was.
    if (!latex.isEmpty()) stringToPasteboard(QString::fromUtf8(latex));
}

// Finds the nearest heading strictly after or strictly before a location, relying on the headings
// coming in document order. With headings at 0, 40 and 90 and the caret at 40, the result is 90
// forwards and 0 backwards. Being strict is what lets a repeated command go on from the heading it
// has just reached. The result is empty when there is no such heading.
std::optional<uint64_t> GWTextView::headingStart(uint64_t location, bool after) const {
    std::optional<uint64_t> found;
    withParsedNote([&](orv_engine* e) {
        const std::string_view source = e->source ? d_string_view(e->source) : std::string_view();
        // Token starts count bytes of the engine's source, while the view counts UTF-16 units. In
        // a note starting with "é", a line break and a heading, the heading is at byte 3 but at
        // unit 2.
        editor::Utf16Counter counter(source);
        for (const token* heading : editor::orv_header_stack(e)) {
            const uint64_t start = counter.unitsBefore(heading->start);
            if (after && start > location) {
                found = start;
                // Leaves the lambda, not the method; the position gets out through `found`, which
                // is captured by reference.
                return;
            }
            // There is no early exit here: later headings before the location overwrite earlier
            // ones, so the last one written is the nearest.
            if (!after && start < location) found = start;
        }
    });
    return found;
}

// The caret goes to the start of the nearest heading; without one it stays.
void GWTextView::selectPreviousHeader() {
    if (const std::optional<uint64_t> start = headingStart(selectedRange().location, false)) {
        // A length of zero turns a selection into a caret.
        setSelectedRange({*start, 0});
        scrollRangeToVisible({*start, 0});
    }
}

void GWTextView::selectNextHeader() {
    // The search goes from the start of the selection, not its end: with {10,50} selected, a
    // heading at 30 is the next one.
    if (const std::optional<uint64_t> start = headingStart(selectedRange().location, true)) {
        setSelectedRange({*start, 0});
        scrollRangeToVisible({*start, 0});
    }
}

// The item is recognised by its visible title, so the comparison has to use the same localized
// strings the menu was built with. A null item or another title gives 5. The numbers must match
// those of the storage's textAlignment, because they are passed to setTextAlignment and compared
// with its value in validateUserInterfaceItem.
uint64_t GWTextView::textAlignmentFromMenuItem(const QAction* item) const {
    const QString title = item ? item->text() : QString();
    if (title == GWTextViewMenu::localizedTitle("menu.item.Align Left")) return 1;
    if (title == GWTextViewMenu::localizedTitle("menu.item.Align Right")) return 2;
    if (title == GWTextViewMenu::localizedTitle("menu.item.Justify")) return 3;
    if (title == GWTextViewMenu::localizedTitle("menu.item.Center")) return 4;
    return 5;
}

void GWTextView::selectTextAlignment(QAction* item) { storage_.setTextAlignment(textAlignmentFromMenuItem(item)); }

// Items are told apart by their object name, which holds the name of the action. Undo and redo are
// decided here; the checkable items just get their check mark and then go to the base class, as do
// names not listed, and its answer decides whether they are enabled.
bool GWTextView::validateUserInterfaceItem(QAction* item) {
    if (!item) return false;
    const QString action = item->objectName();
    // Has to come before the read-only test: choosing a theme or a CSS does not edit the note, so
    // these stay available when it cannot be changed.
    if (action == u"selectTheme" || action == u"selectCSS") return true;
    if (isReadOnly()) return false;
    // Asks the storage, which holds the history; the document's own undo stack is kept empty and
    // would have nothing to report.
    if (action == u"undo") return storage_.canUndo(1);
    if (action == u"redo") return storage_.canRedo(1);
    if (action == u"toggleChangeTracking") {
        item->setCheckable(true);
        item->setChecked(storage_.optionsAreEnabled(GLYPH_TRACK_CHANGES));
    } else if (action == u"toggleSyntaxHighlighting") {
        item->setCheckable(true);
        item->setChecked(storage_.useSyntaxHighlighting());
    } else if (action == u"toggleElasticTabstops") {
        item->setCheckable(true);
        // Read from the user defaults, as the setting is shared by all editors and not kept per
        // note.
        item->setChecked(userDefaults().boolForKey("useElasticTabstops"));
    } else if (action == u"selectTextAlignment") {
        item->setCheckable(true);
        // The same items serve for choosing and for showing the state: the one whose title maps to
        // the storage's current value is checked, so with a value of 4 it is Center.
        item->setChecked(textAlignmentFromMenuItem(item) == storage_.textAlignment());
    }
    return KLBCustomTextView::validateUserInterfaceItem(item);
}

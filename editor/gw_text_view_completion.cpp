// SPDX-License-Identifier: MIT
// Completion in the editor view. Inside a label it offers the link targets the note
// defines, inside a wiki link or a transclusion note names (answered by the notebook's
// editor), and anywhere else words from the storage's lists ranked by fuzzy matching.
// The list is a QCompleter popup; choosing a word replaces the completion range (not the
// word under the caret) through the storage, as one change.
#include "editor/gw_text_view.h"
#include "editor/engine_queries.h"
#include "processor/d_string.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QScrollBar>
#include <QStringListModel>
#include <QTextBoundaryFinder>

#include <cstdio>

namespace {

bool found(CharRange r) { return r.location != CharRange::kNotFound; }

// Combining marks count, so an accent stored as its own character doesn't cut a word in two.
bool isWordCharacter(QChar c) { return c.isLetterOrNumber() || c == u'_' || c.isMark(); }

void logRange(int16_t level, const char* format, const QString& text) {
    if (level & 2) std::fprintf(stderr, format, qPrintable(text));
}

} // namespace

completion::ContextOptions GWTextView::completionOptions() const {
    return {userDefaults().boolForKey("autocompleteFootnotes"), userDefaults().boolForKey("GWSupportWikiLinks")};
}

QStringList GWTextView::wikiCompletionsForString(const QString&) { return {}; }

// A selection is taken as it stands. Otherwise the walk goes back from the caret, which is the
// range's end: in "foo bar" with the caret at 6 the result is {4, 2}, "ba", and the "r" is left
// out.
CharRange GWTextView::partialWordRange() const {
    const QString s = string();
    const CharRange selection = selectedRange();
    if (selection.length > 0) return selection;
    auto start = qsizetype(std::min<uint64_t>(selection.location, uint64_t(s.size())));
    const qsizetype end = start;
    while (start > 0 && isWordCharacter(s[start - 1]))
        --start;
    return {uint64_t(start), uint64_t(end - start)};
}

// Tries a label, a transclusion, a plain selection and then the word around the partial range. The
// word case moves the view's selection and returns what is selected at the end, so callers must
// put the caret back themselves.
CharRange GWTextView::completionRangeForPartialWordRange(CharRange partial) {
    const QString s = string();
    const completion::ContextOptions options = completionOptions();
    const CharRange selection = selectedRange();
    const int16_t level = debugLogLevel();
    logRange(level, "Char Range '%s'\n", textOfRange(partial));
    logRange(level, "Selected Range '%s'\n", textOfRange(selection));
    if (completion::rangeIsInsideLabel(s, selection, false, options))
        return completion::fixLabelCompletionRange(s, partial, options);
    if (completion::rangeIsInsideTransclusion(s, selection))
        return completion::fixTransclusionCompletionRange(s, partial);
    if (selection.length > 0) return selection;
    if (!completion::locationInNonWhiteSpace(s, selection.location)) return {};

    // The whole word at the partial word.
    setSelectedRange(partial);
    logRange(level, "Initial selection '%s'\n", textOfRange(partial));
    // Words never cross a line, so only the line is searched for their boundaries.
    const qsizetype lineStart = partial.location == 0 ? 0 : s.lastIndexOf(u'\n', qsizetype(partial.location) - 1) + 1;
    qsizetype lineEnd = s.indexOf(u'\n', qsizetype(partial.end()));
    if (lineEnd < 0) lineEnd = s.size();
    // Finder positions count from the line's start, so lineStart is taken off here and added back
    // for the word. In "ab\ncd ef" with partial {3, 1}, the bounds 0 and 1 in "cd ef" widen to 0
    // and 2, and the word is {3, 2}.
    const QString line = s.mid(lineStart, lineEnd - lineStart);
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, line);
    qsizetype start = qsizetype(partial.location) - lineStart;
    qsizetype end = qsizetype(partial.end()) - lineStart;
    words.setPosition(start);
    if (!words.isAtBoundary()) start = words.toPreviousBoundary();
    words.setPosition(end);
    // An empty partial range on a boundary still moves ahead, so that the segment after the caret
    // is taken.
    if (!words.isAtBoundary() || end == start) end = words.toNextBoundary();
    // The finder answers -1 when no boundary is left, as at the end of the line. The bounds then
    // fall back to an empty range, since a negative length would wrap in the unsigned field.
    if (start < 0) start = qsizetype(partial.location) - lineStart;
    if (end < start) end = start;
    CharRange word{uint64_t(lineStart + start), uint64_t(end - start)};
    setSelectedRange(word);
    logRange(level, "selectWord '%s'\n", textOfRange(word));
    if (!completion::locationInNonWhiteSpace(s, word.location)) return {};
    // The finder also returns whitespace as a segment; it is emptied here and handled by the next
    // step.
    if (word.length > 0 && s[qsizetype(word.location)].isSpace()) {
        word.length = 0;
        setSelectedRange(word);
    }
    // Without a word, the storage's increaseSelection is tried on the partial range. A result with
    // whitespace in it is refused, so that a completion can't replace text across words.
    if (word.length == 0) {
        setSelectedRange(partial);
        storage_.increaseSelection(partial);
        updateSelectedRange();
        const QString grown = textOfRange(selectedRange());
        if (std::any_of(grown.begin(), grown.end(), [](QChar c) { return c.isSpace(); }))
            return {CharRange::kNotFound, CharRange::kNotFound};
    }
    logRange(level, "Adjusted selection '%s'\n", textOfRange(selectedRange()));
    return selectedRange();
}

void GWTextView::withParsedNote(const std::function<void(orv_engine*)>& read) const {
    // The engine does not own the text it is made with: the text goes after the engine.
    DStringPtr source(d_string_new(string().toUtf8().constData()));
    OrvEnginePtr engine(orv_engine_create_with_dstring(source.get(), storage_.orvExtensions()));
    if (!engine) return;
    // The converted data itself is not read; the conversion runs first so that the callback
    // queries an engine that has been through the note.
    DStringPtr html(orv_engine_convert_to_data(engine.get(), EXPORT_HTML_ASSETS, nullptr));
    read(engine.get());
}

// Parses the whole note on each call and returns true only if the keys or their order changed. If
// no engine could be made the keys are empty, which counts as a change when references_ held some.
bool GWTextView::extractReferencesForAutocompletionFromString() {
    std::vector<std::string> keys;
    withParsedNote([&keys](orv_engine* e) { keys = editor::autocompletionKeys(e); });
    if (keys == references_) return false;
    references_ = std::move(keys);
    return true;
}

// An empty list means nothing matches, and nullopt that the only match is already typed in full.
// Finding the range may move the selection, which complete() sets again before showing a list.
std::optional<QStringList> GWTextView::completionsForPartialWordRange(CharRange partial) {
    const CharRange r = completionRangeForPartialWordRange(partial);
    if (!found(r) || r.length == CharRange::kNotFound) return QStringList{};
    const QString s = string();
    const completion::ContextOptions options = completionOptions();
    // The part of the range before the caret: with r {4, 6} and a partial range ending at 7 it is
    // the first 3 characters.
    const QString typed = textOfRange({r.location, partial.end() > r.location ? std::min(partial.end(), r.end()) - r.location : 0});
    // While the typed text only grows, the tail alone is appended and the earlier letters keep
    // their case: "Ap" followed by "apple" gives "Apple". Other text starts afresh.
    if (pendingCompletion_.isEmpty() || typed.toLower().startsWith(pendingCompletion_.toLower()))
        pendingCompletion_ += typed.mid(pendingCompletion_.size());
    else
        pendingCompletion_ = typed;

    const QString word = textOfRange(r);
    QStringList list;
    // A wiki link passes the label test as well, so the two tests together must come before the
    // label test alone.
    if (completion::rangeIsInsideLabel(s, r, false, options) && completion::rangeIsInsideWikiLink(s, r, options)) {
        list = wikiCompletionsForString(word);
    } else if (completion::rangeIsInsideLabel(s, r, false, options)) {
        if (extractReferencesForAutocompletionFromString()) {
            storage_.eraseCustomCompletionDictionary();
            for (const std::string& label : references_)
                storage_.addCustomCompletionWord(QString::fromStdString(label));
        }
        list = storage_.fuzzyCustomCompletionsForString(word, true);
    } else if (completion::rangeIsInsideTransclusion(s, selectedRange())) {
        list = wikiCompletionsForString(word);
    } else {
        list = storage_.fuzzyCompletionsForString(word, false);
    }
    // Ending the session here makes the next key meet the stricter conditions for starting one in
    // startCompletionAfterKey.
    if (list.isEmpty()) {
        performingCompletion_ = false;
        return list;
    }
    if (list.size() == 1 && list.front() == typed) {
        setSelectedRange({r.location + uint64_t(typed.size()), 0});
        return std::nullopt;
    }
    return list;
}

// Cancel changes nothing, Left and Right end the session, Other keeps it going without touching
// the text, and the remaining movements replace the range if the choice is final.
void GWTextView::insertCompletion(const QString& word, CharRange partial, TextMovement movement, bool isFinal) {
    if (movement == TextMovement::Cancel) return;
    performingCompletion_ = true;
    storage_.setIsTyping(true);
    const QString s = string();
    const completion::ContextOptions options = completionOptions();
    const CharRange target = completion::rangeIsInsideLabel(s, partial, false, options)
                                 ? completion::fixLabelCompletionRange(s, partial, options)
                                 : completionRangeForPartialWordRange(partial);
    // Each return after setIsTyping(true) must switch it off again, as this one does.
    if (!found(target) || target.length == CharRange::kNotFound) {
        storage_.setIsTyping(false);
        return;
    }
    logRange(debugLogLevel(), "original partial range '%s'\n", textOfRange(partial));
    logRange(debugLogLevel(), "completion range '%s'\n", textOfRange(target));
    uint64_t caret = partial.end();
    switch (movement) {
    case TextMovement::Left:
    case TextMovement::Right:
        performingCompletion_ = false;
        break;
    case TextMovement::Other:
        break;
    default:
        performingCompletion_ = false;
        if (isFinal) {
            pendingCompletion_.clear();
            replaceCharactersInRange(target, word);
            // The qualified name runs the base class's version directly, bypassing an override.
            KLBCustomTextView::didChangeText();
            caret = target.location + uint64_t(word.size());
        }
        break;
    }
    storage_.setIsTyping(false);
    const CharRange at{caret, 0};
    // Working out the target may have left a word selected, so the caret is set explicitly: after
    // the inserted word, or at the end of the partial range if nothing was replaced.
    if (selectedRange() != at || hasMultipleSelections()) setSelectedRange(at);
}

void GWTextView::showCompletionList(const QStringList& words, CharRange partial) {
    if (!completer_) {
        completionModel_ = new QStringListModel(this);
        completer_ = new QCompleter(completionModel_, this);
        completer_->setWidget(this);
        // The words arrive already matched and ranked; a filtering mode would match them again by
        // prefix and drop fuzzy hits.
        completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
        completer_->setCaseSensitivity(Qt::CaseInsensitive);
        connect(completer_, qOverload<const QString&>(&QCompleter::activated), this, [this](const QString& word) {
            insertCompletion(word, completionPartial_, TextMovement::Return, true);
        });
        connect(completer_, qOverload<const QString&>(&QCompleter::highlighted), this, [this](const QString& word) {
            insertCompletion(word, completionPartial_, TextMovement::Other, false);
        });
    }
    // Both handlers read this range, so it must be current before the popup can emit.
    completionPartial_ = partial;
    completionModel_->setStringList(words);
    QRect caret = cursorRect();
    // QCompleter takes the popup's width from this rectangle, hence the widest row plus room for
    // the scroll bar.
    caret.setWidth(completer_->popup()->sizeHintForColumn(0) + completer_->popup()->verticalScrollBar()->sizeHint().width());
    completer_->complete(caret);
}

void GWTextView::complete() {
    const CharRange partial = partialWordRange();
    std::optional<QStringList> words = completionsForPartialWordRange(partial);
    if (!words || words->isEmpty()) {
        if (completer_) completer_->popup()->hide();
        return;
    }
    // The caret stays where the user typed; the completion range is worked out again
    // when a word is chosen.
    setSelectedRange({partial.end(), 0});
    performingCompletion_ = true; // the list is open: keys typed now refresh it
    showCompletionList(*words, {partial.location, partial.length});
}

void GWTextView::cancelOperation() {
    if (userDefaults().boolForKey("GWEscapeAutocompletion") && !isComposing()) complete();
}

// A closed list opens only just before the closing bracket or brace, as in [ab|]. Once a session
// runs, being inside a label, transclusion or wiki link is enough to refresh it.
void GWTextView::startCompletionAfterKey(const KeyInput& key) {
    const QString s = string();
    const CharRange selection = selectedRange();
    const completion::ContextOptions options = completionOptions();
    const auto nextIs = [&s, &selection](QChar c) {
        return selection.end() < uint64_t(s.size()) && s[qsizetype(selection.end())] == c;
    };
    const bool composing = isComposing();
    bool refresh = false;
    // During input method composition this branch is taken even in a session, and refresh stays
    // false.
    if (!performingCompletion_ || composing) {
        refresh = userDefaults().boolForKey("autocompleteLabels") && !composing &&
                  ((completion::rangeIsInsideLabel(s, selection, true, options) && nextIs(u']')) ||
                   (completion::rangeIsInsideTransclusion(s, selection) && nextIs(u'}')));
    } else if (key.character == u']') {
        performingCompletion_ = false;
    } else {
        refresh = completion::rangeIsInsideTransclusion(s, selection) ||
                  completion::rangeIsInsideLabel(s, selection, true, options) ||
                  completion::rangeIsInsideWikiLink(s, selection, options);
    }
    // Keys that print nothing, such as arrows, leave an open list alone.
    const bool typed = QChar(key.character).isPrint();
    if (refresh)
        complete();
    else if (typed && completer_ && completer_->popup()->isVisible())
        completer_->popup()->hide(); // a list for the text before the key
}

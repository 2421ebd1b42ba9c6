// SPDX-License-Identifier: MIT
// The command bridge: the editor's commands arrive with UTF-16 ranges, run as the text
// engine's commands on byte ranges, and the document follows through updateBackingStore.
#include "editor/gw_text_storage.h"

#include "textengine/block_cache.h"
#include "textengine/block_commands.h"
#include "textengine/case_commands.h"
#include "textengine/cleanup.h"
#include "textengine/completion.h"
#include "textengine/critic_tracking.h"
#include "textengine/expansion.h"
#include "textengine/glyphwork.h"
#include "textengine/inline_commands.h"
#include "textengine/selection.h"
#include "textengine/shift_commands.h"
#include "textengine/undo.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>

namespace {

// Turns editor requests into calls on the text engine's C functions and the engine's strings back
// into Qt types. Commands that edit ranges go through shared runners, which settle deferred
// restyling, convert the ranges to bytes, call the engine inside an undo step, then record the
// selection count and call updateBackingStore. Commands that only move the selection skip the undo
// step and the update, while settings, triggers and completion words go straight to the engine
// object gw_. A parse may also run on another thread over a copy of the text; the next selection
// command collects its result. Character lists received from the engine are released with free().
struct MallocFree {
    void operator()(void* p) const { std::free(p); }
};

// A newline-separated list from the engine as strings; with `unique`, repeated entries
// go, the first of each kept in place.
QStringList splitList(char* list, bool unique) {
    // Ownership is taken before the early return, so an empty but allocated list is freed too. A
    // null list is fine here, as unique_ptr does not call its deleter on null.
    std::unique_ptr<char, MallocFree> owned(list);
    QStringList out;
    if (!list || !*list) return out;
    // Empty entries are dropped, so a trailing newline adds nothing: "a\nb\n\na" gives a, b, a,
    // and with `unique` just a, b.
    const QStringList parts = QString::fromUtf8(list).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    for (const QString& p : parts)
        if (!unique || !out.contains(p)) out.push_back(p);
    return out;
}

// Translates the editor's modifier mask into the engine's one-byte mask, bit by bit, because the
// two use different constants. Shift with Command gives GW_MODIFIER_SHIFT | GW_MODIFIER_COMMAND;
// flags outside these masks are dropped.
uint8_t modifierByte(uint64_t flags) {
    uint8_t m = 0;
    if (flags & kShiftKeyMask) m |= GW_MODIFIER_SHIFT;
    if (flags & kCommandKeyMask) m |= GW_MODIFIER_COMMAND;
    if (flags & kAlternateKeyMask) m |= GW_MODIFIER_OPTION;
    if (flags & kControlKeyMask) m |= GW_MODIFIER_CONTROL;
    if (flags & kFunctionKeyMask) m |= GW_MODIFIER_FUNCTION;
    return m;
}

} // namespace

// Runs a command that reads its targets from the engine's own selections, so the ranges are
// installed there first instead of being passed as arguments. An empty list returns before
// anything is touched, which leaves the engine's current selections as they were.
void GWTextStorage::runSelectionCommand(void (*command)(_Glyphwork*), const std::vector<CharRange>& ranges,
                                        bool eachEditInSlot) {
    if (!gw_ || ranges.empty()) return;
    settleDeferredRestyle();
    // The byte ranges describe the text as it is before the command; once the command has edited,
    // they may no longer fit and must not be used again.
    const std::vector<range> bytes = byteRangesFromNSRanges(ranges);
    gw_set_selections(gw_, bytes.data(), bytes.size());
    adoptCommandsParse();
    {
        UndoStep step(gw_); // whatever the command changes, the user undoes as one change
        command(gw_);
    }
    // Three ranges give a lastSelectionCount_ of 3, and a slotEdits_ of 3 or 0 depending on the
    // flag. Both are set before updateBackingStore runs, so that it never works beside the counts
    // of an earlier command.
    lastSelectionCount_ = ranges.size();
    slotEdits_ = eachEditInSlot ? ranges.size() : 0;
    updateBackingStore();
}

// Starts a command parse in the background so that a later selection command can pick up the
// finished tree through adoptCommandsParse. It reads gw_ without a check, so the text object must
// exist when this is called.
void GWTextStorage::parseCommandsAhead() {
    // One at a time: a parse still running when another large text comes is left to end,
    // and the first command then brings its tree up to the text, or parses again.
    if (commandsParse_.valid() &&
        commandsParse_.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
        return;
    // The worker parses its own copy of the text, since the live buffer can change under it while
    // the user types. If the copy cannot be made, no parse is started and commands simply run
    // without one.
    DStringPtr copy = make_d_string("");
    if (!copy) return;
    d_string_append_c_array(copy.get(), gw_dstring(gw_)->text, gw_length(gw_));
    // The captures are evaluated here, on the calling thread, so text, settings and generation all
    // belong to the same moment. The generation travels with the tree to mark which text it was
    // made from. Replacing the future does not block: a future from std::async waits for its task
    // when dropped, but the check above lets only a finished one be replaced.
    commandsParse_ =
        std::async(std::launch::async,
                   [copy = std::move(copy), extensions = gw_->orv_extensions,
                    language = gw_->orv_language, arenas = gw_shared_token_arenas(gw_),
                    generation = gw_text_generation(gw_)]() mutable {
                       // The lambda is mutable so that the captured copy and arenas can be moved
                       // out of it; it can therefore run only once, which is all std::async needs.
                       return KeptCommandParse::ahead(std::move(copy), extensions, language,
                                                      std::move(arenas), generation);
                   });
}

// get() waits if the parse is still running, so a command issued right after a large text arrives
// may pause here. It also leaves the future invalid, so a parse is handed over at most once and
// later calls do nothing until another is started.
void GWTextStorage::adoptCommandsParse() {
    if (commandsParse_.valid()) gw_adopt_kept_command_parse(gw_, commandsParse_.get());
}

// Runs a command that takes its range as arguments and leaves the engine's selections to the
// command itself. The count of 0 marks that no list of selections was passed in.
void GWTextStorage::runRangeCommand(void (*command)(_Glyphwork*, uint64_t, uint64_t), CharRange r) {
    if (!gw_) return;
    settleDeferredRestyle();
    // Offsets differ as soon as the text holds non-ASCII characters: in "éa" the letter a is at
    // {1, 1} in UTF-16 but at {2, 1} in bytes, as é takes two bytes in UTF-8.
    const range b = byte_range_from_NSRange(r);
    {
        // The inner braces end the undo step before updateBackingStore is called, so the
        // document's update is not part of the step.
        UndoStep step(gw_);
        command(gw_, b.location, b.length);
    }
    lastSelectionCount_ = 0;
    updateBackingStore();
}

void GWTextStorage::runCleanupCommand(void (*command)(_Glyphwork*, uint64_t, uint64_t, range*), CharRange r) {
    if (!gw_) return;
    settleDeferredRestyle();
    range b = byte_range_from_NSRange(r);
    {
        UndoStep step(gw_);
        // Location and length are passed by value, so the command may write its updated range into
        // b while it works without disturbing its own input. The result is dropped with the local.
        command(gw_, b.location, b.length, &b); // the updated range is the engine's business
    }
    lastSelectionCount_ = 0;
    updateBackingStore();
}

// Installs the range as the engine's selection and lets the move change it there. No undo step is
// opened and updateBackingStore is not called, so only functions that leave the text alone belong
// here.
void GWTextStorage::runSelectionMove(void (*move)(_Glyphwork*), CharRange r) {
    if (!gw_) return;
    const range b = byte_range_from_NSRange(r);
    gw_set_selection(gw_, b.location, b.length);
    move(gw_);
    lastSelectionCount_ = 0;
}

// Converts the pasted text to UTF-8 and has the engine replace the range with its reformatted
// form. The engine sees the string through a const pointer and only for the call; it is released
// when this function returns.
void GWTextStorage::runPasteAs(void (*command)(_Glyphwork*, uint64_t, uint64_t, const DString*),
                               const QString& text, CharRange r) {
    if (!gw_) return;
    settleDeferredRestyle();
    const range b = byte_range_from_NSRange(r);
    const QByteArray utf8 = text.toUtf8();
    DStringPtr pasted = make_d_string("");
    // The count is in bytes, not characters: "é" has size 1 as a QString but 2 here.
    d_string_append_c_array(pasted.get(), utf8.constData(), static_cast<size_t>(utf8.size()));
    {
        UndoStep step(gw_);
        command(gw_, b.location, b.length, pasted.get());
    }
    lastSelectionCount_ = 0;
    updateBackingStore();
}

// MARK: commands on the selected ranges

void GWTextStorage::lowerCase(const std::vector<CharRange>& r) { runSelectionCommand(gw_lower_case_selections, r, true); }
void GWTextStorage::sentenceCase(const std::vector<CharRange>& r) { runSelectionCommand(gw_sentence_case_selections, r, true); }
void GWTextStorage::titleCase(const std::vector<CharRange>& r) { runSelectionCommand(gw_title_case_selections, r, true); }
void GWTextStorage::upperCase(const std::vector<CharRange>& r) { runSelectionCommand(gw_upper_case_selections, r, true); }
void GWTextStorage::applyCriticMarkupAddition(const std::vector<CharRange>& r) {
    // Leaves eachEditInSlot at its declared default, whereas the case, emphasis and link commands
    // pass true.
    runSelectionCommand(gw_apply_critic_addition_to_selections, r);
}
void GWTextStorage::applyCriticMarkupComment(const std::vector<CharRange>& r) {
    runSelectionCommand(gw_apply_critic_comment_to_selections, r);
}
void GWTextStorage::applyCriticMarkupDeletion(const std::vector<CharRange>& r) {
    runSelectionCommand(gw_apply_critic_deletion_to_selections, r);
}
void GWTextStorage::applyCriticMarkupHighlight(const std::vector<CharRange>& r) {
    runSelectionCommand(gw_apply_critic_highlight_to_selections, r);
}
void GWTextStorage::applyCriticMarkupSubstitution(const std::vector<CharRange>& r) {
    runSelectionCommand(gw_apply_critic_substitution_to_selections, r);
}
void GWTextStorage::shiftLeft(const std::vector<CharRange>& r) { runSelectionCommand(gw_shift_selected_text_left, r); }
void GWTextStorage::shiftRight(const std::vector<CharRange>& r) { runSelectionCommand(gw_shift_selected_text_right, r); }
void GWTextStorage::shiftUp(const std::vector<CharRange>& r) { runSelectionCommand(gw_shift_selected_text_up, r); }
void GWTextStorage::shiftDown(const std::vector<CharRange>& r) { runSelectionCommand(gw_shift_selected_text_down, r); }
void GWTextStorage::addEmphasis(const std::vector<CharRange>& r) { runSelectionCommand(orv_add_emphasis_to_selections, r, true); }
void GWTextStorage::addStrong(const std::vector<CharRange>& r) { runSelectionCommand(orv_add_strong_to_selections, r, true); }
void GWTextStorage::makeLink(const std::vector<CharRange>& r) { runSelectionCommand(orv_make_link_from_selections, r, true); }

// MARK: commands on one range

void GWTextStorage::acceptCriticMarkupChange(CharRange r) { runRangeCommand(gw_accept_critic_changes_in_range, r); }
void GWTextStorage::rejectCriticMarkupChange(CharRange r) { runRangeCommand(gw_reject_critic_changes_in_range, r); }
// Moves the engine's selection without editing, so it skips the undo step and updateBackingStore
// that accepting or rejecting a change needs.
void GWTextStorage::selectNextCriticMarkupChange(CharRange r) {
    if (!gw_) return;
    const range b = byte_range_from_NSRange(r);
    gw_select_next_critic_change_from_range(gw_, b.location, b.length);
    lastSelectionCount_ = 0;
}
void GWTextStorage::selectPreviousCriticMarkupChange(CharRange r) {
    if (!gw_) return;
    const range b = byte_range_from_NSRange(r);
    // Searching backwards needs only the start of the range, so its length is not passed on.
    gw_select_previous_critic_change_from_range(gw_, b.location);
    lastSelectionCount_ = 0;
}
void GWTextStorage::cleanupFull(CharRange r) { runCleanupCommand(orv_cleanup_full_in_range, r); }
void GWTextStorage::cleanupHTMLEntities(CharRange r) { runCleanupCommand(orv_cleanup_html_in_range, r); }
void GWTextStorage::cleanupLists(CharRange r) { runCleanupCommand(orv_cleanup_lists_in_range, r); }
void GWTextStorage::cleanupMetadata(CharRange r) { runCleanupCommand(orv_cleanup_metadata_in_range, r); }
void GWTextStorage::cleanupParagraphs(CharRange r) { runCleanupCommand(orv_cleanup_paragraphs_in_range, r); }
void GWTextStorage::cleanupSmartTypography(CharRange r) { runCleanupCommand(orv_cleanup_typography_in_range, r); }
void GWTextStorage::cleanupTables(CharRange r) { runCleanupCommand(orv_cleanup_tables_in_range, r); }
void GWTextStorage::convertRangeToATX(CharRange r) { runRangeCommand(orv_convert_range_to_atx, r); }
void GWTextStorage::convertRangeToBlockquote(CharRange r) { runRangeCommand(orv_convert_range_to_blockquote, r); }
void GWTextStorage::convertRangeToBulletedList(CharRange r) { runRangeCommand(orv_convert_range_to_bulleted_list, r); }
void GWTextStorage::convertRangeToEnumeratedList(CharRange r) {
    runRangeCommand(orv_convert_range_to_enumerated_list, r);
}
void GWTextStorage::convertRangeToFencedBlock(CharRange r) { runRangeCommand(orv_convert_range_to_fenced_block, r); }
void GWTextStorage::convertRangeToPlainText(CharRange r) { runRangeCommand(orv_convert_range_to_plain_text, r); }
void GWTextStorage::decreaseATXLevel(CharRange r) { runRangeCommand(orv_decrease_atx_lines_in_range, r); }
void GWTextStorage::increaseATXLevel(CharRange r) { runRangeCommand(orv_increase_atx_lines_in_range, r); }
// Goes through runCleanupCommand although it is no cleanup: the engine function takes the extra
// range pointer, and the runner must match that signature.
void GWTextStorage::toggleListType(CharRange r) { runCleanupCommand(orv_toggle_list_type_in_range, r); }
void GWTextStorage::convertListIndentToSpace(CharRange r) {
    runCleanupCommand(orv_convert_list_indent_to_space_in_range, r);
}
void GWTextStorage::convertListIndentToTab(CharRange r) { runCleanupCommand(orv_convert_list_indent_to_tab_in_range, r); }
void GWTextStorage::decreaseSelection(CharRange r) { runSelectionMove(gw_selections_decrease, r); }
void GWTextStorage::increaseSelection(CharRange r) { runSelectionMove(gw_selections_increase, r); }
void GWTextStorage::selectNextParagraph(CharRange r) { runSelectionMove(gw_selections_next_paragraph, r); }
void GWTextStorage::selectPreviousParagraph(CharRange r) { runSelectionMove(gw_selections_prev_paragraph, r); }

// MARK: paste as, exports, processor settings

void GWTextStorage::pasteStringAsBlockquote(const QString& t, CharRange r) { runPasteAs(orv_replace_as_blockquote, t, r); }
void GWTextStorage::pasteStringAsBulletedList(const QString& t, CharRange r) {
    runPasteAs(orv_replace_as_bulleted_list, t, r);
}
void GWTextStorage::pasteStringAsEnumeratedList(const QString& t, CharRange r) {
    runPasteAs(orv_replace_as_enumerated_list, t, r);
}
void GWTextStorage::pasteStringAsTable(const QString& t, CharRange r) { runPasteAs(orv_replace_as_table, t, r); }
void GWTextStorage::pasteStringAsTableRows(const QString& t, CharRange r) { runPasteAs(orv_replace_as_table_rows, t, r); }

namespace {
QByteArray takeExport(DString* d) {
    // Takes ownership first, so the engine's string is released on return. QByteArray copies the
    // bytes before that happens, and the explicit length keeps any NUL bytes inside the export.
    DStringPtr owned(d);
    if (!d) return {};
    return QByteArray(d->text, static_cast<qsizetype>(d->length));
}
} // namespace

QByteArray GWTextStorage::orvExportRangeToHTML(CharRange r) {
    if (!gw_) return {};
    const range b = byte_range_from_NSRange(r);
    return takeExport(orv_export_range_to_html_data(gw_, b.location, b.length));
}

QByteArray GWTextStorage::orvExportRangeToLaTeX(CharRange r) {
    if (!gw_) return {};
    const range b = byte_range_from_NSRange(r);
    return takeExport(orv_export_range_to_latex_data(gw_, b.location, b.length));
}

void GWTextStorage::setORVExtensions(uint64_t extensions) {
    // Changes the engine's setting only; the text is not updated here. A background parse already
    // running keeps the value it captured when it started.
    if (gw_) gw_set_orv_extensions(gw_, extensions);
}

void GWTextStorage::setORVLanguage(int16_t language) {
    if (gw_) gw_set_orv_language(gw_, language);
}

// MARK: key bindings and expansions

bool GWTextStorage::handleKeyBinding(const KeyInput& key, CharRange r) {
    if (!gw_) return false;
    // An explicit character wins; otherwise the first UTF-16 unit of the string is used, so no
    // character with "ab" looks up a.
    const char16_t unit = key.character ? key.character
                                        : (key.characters.isEmpty() ? char16_t{0} : key.characters.front().unicode());
    if (!unit) return false; // a key without characters binds nothing
    settleDeferredRestyle();
    const range b = byte_range_from_NSRange(r);
    const QByteArray utf8 = QString(QChar(unit)).toUtf8();
    // An unhandled key leaves the selection count alone and triggers no document update, though
    // deferred restyling has already been settled.
    if (!gw_handle_key_binding(gw_, b.location, b.length, utf8.constData(), modifierByte(key.modifierFlags)))
        return false;
    lastSelectionCount_ = 0;
    updateBackingStore();
    return true;
}

bool GWTextStorage::addTrigger(const QString& trigger, const QString& expansion) {
    if (!gw_) return false;
    const QByteArray t = trigger.toUtf8();
    const QByteArray e = expansion.toUtf8();
    // The text object takes the copy when it accepts the trigger.
    std::unique_ptr<char, MallocFree> copy(strdup(e.constData()));
    if (!copy) return false;
    // On refusal the copy is still owned here and is freed on return. Only after acceptance is it
    // released, since freeing it then would pull the expansion out from under the engine.
    if (!gw_add_trigger_expansion(gw_, t.constData(), copy.get())) return false;
    copy.release();
    return true;
}

void GWTextStorage::loadExpansionFromString(const QString& json) {
    // The temporary UTF-8 buffer lives until the call returns, so the pointer is valid for the
    // call and no longer. The same holds for the completion calls below.
    if (gw_) gw_load_expansions_from_string(gw_, json.toUtf8().constData());
}

void GWTextStorage::loadExpansionFromFile(const QString& path) {
    if (gw_) gw_load_expansions_from_file(gw_, path.toUtf8().constData());
}

// MARK: completion

void GWTextStorage::addCompletionWord(const QString& w) {
    if (gw_) gw_add_completion_word(gw_, w.toUtf8().constData());
}
void GWTextStorage::addCustomCompletionWord(const QString& e) {
    if (gw_) gw_add_custom_completion_word(gw_, e.toUtf8().constData());
}
void GWTextStorage::eraseCustomCompletionDictionary() {
    if (gw_) gw_erase_custom_completion_dict(gw_);
}
void GWTextStorage::addCompletionWordList(const QString& l) {
    if (gw_) gw_add_completion_wordlist(gw_, l.toUtf8().constData());
}
void GWTextStorage::addCompletionWordsFromText(const QString& t) {
    if (gw_) gw_add_completion_words_from_text(gw_, t.toUtf8().constData());
}
void GWTextStorage::replaceCompletionWordList(const QString& l) {
    if (gw_) gw_replace_completion_wordlist(gw_, l.toUtf8().constData());
}
void GWTextStorage::replaceCompletionWordsFromText(const QString& t) {
    if (gw_) gw_replace_completion_words_from_text(gw_, t.toUtf8().constData());
}

QStringList GWTextStorage::fuzzyCompletionsForString(const QString& word, bool matchingEmpty) {
    if (!gw_) return {};
    if (debugLogLevel_ & 2) fprintf(stderr, "fuzzy completions for: '%s'\n", qPrintable(word));
    // Ranked, at most two edits away.
    QStringList out = splitList(gw_all_completions(gw_, word.toUtf8().constData(), true, matchingEmpty, 2), true);
    if (debugLogLevel_ & 2) fprintf(stderr, "finished fuzzy completions for: '%s'\n", qPrintable(word));
    return out;
}

QStringList GWTextStorage::fuzzyCustomCompletionsForString(const QString& word, bool matchingEmpty) {
    if (!gw_) return {};
    if (debugLogLevel_ & 2) fprintf(stderr, "fuzzy custom completions for: '%s'\n", qPrintable(word));
    // Unlike the general completions, repeated entries are kept and no edit limit is passed.
    return splitList(gw_custom_fuzzy_completions(gw_, word.toUtf8().constData(), true, matchingEmpty), false);
}

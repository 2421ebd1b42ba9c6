// SPDX-License-Identifier: MIT
// Creation, edits, undo, options and range conversions of the text storage.
#include "editor/gw_text_storage.h"

#include "editor/gw_elastic_tabstops.h"
#include "editor/line_spacing_layout.h"
#include "editor/storage_options.h"
#include "editor/utf8_to_qstring.h"
#include "platform/main_thread.h"
#include "platform/serial_queue.h"
#include "textengine/block_cache.h"
#include "textengine/expansion.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"
#include "textengine/smart_typing.h"
#include "textengine/stats.h"
#include "textengine/undo.h"
#include "textengine/critic_tracking.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Options a replace that is not typing (loading, merging) never runs: smart pairs,
// period, Tab, Enter and placeholders.
// Inserted texts from this many UTF-16 units on, with nothing cached, are parsed on a
// thread of their own while the document takes them; below, a thread costs more than
// the overlap saves.
constexpr uint64_t kParseAheadMinimum = 64 * 1024;

constexpr uint64_t kTypingOnlyOptions = GLYPH_PAIRS | GLYPH_PERIOD | GLYPH_TABS | GLYPH_ENTER | GLYPH_PLACEHOLDERS;

bool clipboard_text(char** text, uint64_t* length) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return false;
    const QByteArray bytes = clipboard->text().toUtf8();
    if (bytes.isEmpty()) return false;
    char* copy = static_cast<char*>(malloc(bytes.size() + 1));
    if (!copy) return false;
    memcpy(copy, bytes.constData(), bytes.size() + 1);
    *text = copy;
    *length = static_cast<uint64_t>(bytes.size());
    return true;
}

} // namespace

GWTextStorage::GWTextStorage(platform::UserDefaults& defaults, platform::SerialQueue* engineQueue, QObject* parent)
    : QObject(parent), defaults_(defaults), engineQueue_(engineQueue), document_(new QTextDocument(this)) {
    // The plain layout (lazy, per block), spaced by the theme's line height.
    document_->setDocumentLayout(new LineSpacingLayout(document_));
    useSyntaxHighlighting_ = defaults_.boolForKey("GWUseSyntaxHighlighting");
    useElasticTabstops_ = defaults_.boolForKey("useElasticTabstops");
    elasticTabStopMinWidth_ = defaults_.doubleForKey("GWElasticTabstopMinWidth");

    gw_ = gw_new("", 0, glyphworkOptions());
    if (!gw_) return; // every later step needs the text object; the storage stays inert
    recreateEngine(orvExtensions());
    gw_set_orv_extensions(gw_, orvExtensions());
    gw_set_orv_language(gw_, static_cast<int16_t>(defaults_.integerForKey("orvLanguage")));

    setDebugLogLevel(static_cast<int16_t>(defaults_.integerForKey("GWDebugLevel")));
    assignSmartPairs();
    setUndoCoalesceLevel(static_cast<int16_t>(defaults_.integerForKey("undoCoalescing")));
    loadDefaultsFromPreferences();
    assignCriticMarkupComment();
    gw_assign_get_clipboard(gw_, clipboard_text);
    // The history's dropped entries are freed on the engine queue: a command run after an
    // undo drops the undone command's entry, a thousand patches for a change at as many
    // ranges, and an undo drops the reversed copy it applied; freed in the frame, each
    // walked memory that nothing reads again.
    if (engineQueue_) gw_set_history_disposer(gw_, &GWTextStorage::takeDroppedHistory, this);
    observeUserDefaults();
}

GWTextStorage::~GWTextStorage() {
    *alive_ = false;
    observations_.clear();
    parsedDeferred_.clear();
    engine_.reset();
    previousMap_.reset();
    detached_.reset();
    if (commandsParse_.valid()) commandsParse_.wait();
    commandsParse_ = {};
    flushEngineWork(); // its event goes with the storage
    gw_free(gw_, true);
}

void GWTextStorage::takeDroppedHistory(patch_group* entries, void* storage) {
    static_cast<GWTextStorage*>(storage)->handToEngineQueue([entries] { patch_group_free(entries); });
}

namespace {
QEvent::Type engineWorkEvent() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}
} // namespace

void GWTextStorage::handToEngineQueue(std::function<void()> work) {
    if (engineWork_.empty())
        QCoreApplication::postEvent(this, new QEvent(engineWorkEvent()), Qt::LowEventPriority);
    engineWork_.push_back(std::move(work));
}

void GWTextStorage::flushEngineWork() {
    if (engineWork_.empty() || !engineQueue_) return;
    engineQueue_->async([work = std::exchange(engineWork_, {})] {
        for (const std::function<void()>& w : work)
            w();
    });
}

bool GWTextStorage::event(QEvent* e) {
    if (e->type() != engineWorkEvent()) return QObject::event(e);
    flushEngineWork();
    return true;
}

QString GWTextStorage::string() const {
    if (!gw_) return {};
    return qStringFromEngineText(d_string_view(gw_dstring(gw_)));
}

QString GWTextStorage::textOf(uint64_t start, uint64_t length) const {
    QTextCursor cursor(document_);
    cursor.setPosition(static_cast<int>(start));
    cursor.setPosition(static_cast<int>(start + length), QTextCursor::KeepAnchor);
    return cursor.selectedText();
}

void GWTextStorage::recreateEngine(uint64_t extensions) {
    // The foreign-source readers would replace the parsed text: never for the shadow.
    extensions &= ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    engine_.reset(orv_engine_create_with_dstring(gw_nstring(gw_), extensions));
    if (engine_)
        orv_engine_set_language(engine_.get(), static_cast<unsigned short>(defaults_.integerForKey("orvLanguage")));
}

// MARK: edits

void GWTextStorage::replaceCharactersInRange(CharRange r, const QString& text) {
    if (!gw_) return;
    settleDeferredRestyle();
    if (debugLogLevel_ & 2)
        fprintf(stderr, "Replace (%llu:%llu) with '%s'\n", static_cast<unsigned long long>(r.location),
                static_cast<unsigned long long>(r.length), text.toUtf8().constData());
    const range bytes = byte_range_from_NSRange(r);
    // A range outside the text changes nothing. The engine refuses it but keeps
    // reporting its last change, which the document would then take a second time.
    if (bytes.location == RANGE_NOT_FOUND_VALUE || bytes.length == RANGE_NOT_FOUND_VALUE) return;
    const QByteArray utf8 = text.toUtf8();
    const uint64_t options = gw_get_options(gw_);
    uint64_t masked = options;
    if (!isTyping_)
        masked = (options & ~kTypingOnlyOptions) | GLYPH_KEEP_SELECTION;
    else if (limitFeatures_)
        masked = options & ~kTypingOnlyOptions;
    if (masked != options) gw_set_options(gw_, masked);
    lastSelectionCount_ = 0;
    gw_replace(gw_, bytes.location, bytes.length, utf8.constData(), static_cast<uint64_t>(utf8.size()));
    if (masked != options) gw_set_options(gw_, options);
    updateBackingStore();
}

void GWTextStorage::replaceCharactersInRanges(const std::vector<CharRange>& ranges, const QString& text) {
    if (!gw_ || ranges.empty()) return;
    settleDeferredRestyle();
    const std::vector<range> bytes = byteRangesFromNSRanges(ranges);
    gw_set_selections(gw_, bytes.data(), bytes.size());
    const QByteArray utf8 = text.toUtf8();
    // The engine makes the change at every range one undo step.
    gw_replace_at_selections(gw_, utf8.constData(), static_cast<uint64_t>(utf8.size()));
    lastSelectionCount_ = ranges.size();
    slotEdits_ = ranges.size();
    updateBackingStore();
}

void GWTextStorage::updateBackingStore() {
    if (!gw_) return;
    if (!deferred_.empty()) {
        // The text changed before the deferred styles were settled (every edit of ours
        // settles them first): the blocks beside the gaps cannot be trusted, so the next
        // re-style is whole.
        ++deferredGeneration_;
        deferred_.clear();
        parsedDeferred_.clear();
        gw_store_token_map(gw_, nullptr, 0);
        detached_.reset();
        blockOrder_.clear();
    }
    const uint64_t atRanges = std::exchange(slotEdits_, 0);
    if (atRanges > 1 && updateBackingStoreAtRanges(atRanges)) return;
    const range replaced = gw_last_modification_range(gw_);
    if (replaced.location == RANGE_NOT_FOUND_VALUE) return; // nothing changed, or refused
    const range inserted = gw_last_modification_result_range(gw_);

    range newChars{};
    gw_char_range_from_byte_range(gw_, &newChars, inserted.location, inserted.length);
    char* bytes = nullptr;
    uint64_t byteCount = 0;
    gw_retrieve_text(gw_, inserted.location, inserted.length, &bytes, &byteCount);
    const QString text = bytes ? qStringFromEngineText({bytes, byteCount}) : QString();
    free(bytes);

    // The text before the edit is the same in both versions; the old length is counted
    // over the document, which still holds the old text.
    range oldStart{};
    gw_char_range_from_byte_range(gw_, &oldStart, replaced.location, 0);
    Edit edit{{oldStart.location, 0}, newChars.length};
    if (oldStart.location == RANGE_NOT_FOUND_VALUE) edit.old.location = newChars.location;
    const uint64_t docLength = static_cast<uint64_t>(document_->characterCount() - 1);
    edit.old.location = std::min(edit.old.location, docLength);
    edit.old.length = documentUnitsForBytes(edit.old.location, replaced.length);

    if (detached_ && (tailPending() || editNearDetached(edit.old.end()))) reattachDetached();
    range highlight = orv_highlight_range_for_edit_range(gw_, edit.old.location, edit.old.length, edit.newLength);
    if (detached_ && highlight.length == RANGE_NOT_FOUND_VALUE) {
        // A fence may change the styles up to the end: ask again with the whole map.
        reattachDetached();
        highlight = orv_highlight_range_for_edit_range(gw_, edit.old.location, edit.old.length, edit.newLength);
    }
    mapHint_ = gw_->token_map_cursor; // the block search of the highlight range left it here
    previousMap_.reset(gw_disconnect_token_map(gw_));

    // A large text with nothing cached (a note being loaded) is highlighted whole: its
    // parse reads only the shadow, so it runs while the document takes the text.
    std::future<token*> wholeParse;
    if (!previousMap_ && theme_ && useSyntaxHighlighting_ && engine_ && edit.newLength >= kParseAheadMinimum) {
        wholeParse = std::async(std::launch::async, [engine = engine_.get(), length = gw_char_length(gw_),
                                                     arenas = gw_shared_token_arenas(gw_)] {
            return gw_parse_for_block_cache(engine, 0, length, arenas.get());
        });
    }

    if (edit.newLength >= kParseAheadMinimum) parseCommandsAhead();

    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    replaceInDocument(cursor, edit.old, text);
    processEditing(edit, highlight, std::move(wholeParse));
    alignTabStopsInRange({edit.old.location, edit.newLength});
    compaction_.endEdit(cursor);
    emit changeCountUpdated(ChangeDone);
    emit didProcessEditing();
}

// MARK: elastic tabstops

void GWTextStorage::setUseElasticTabstops(bool on) {
    if (on == useElasticTabstops_) return;
    useElasticTabstops_ = on;
    alignAllTabStops();
}

void GWTextStorage::setElasticTabStopMinWidth(double width) {
    if (width == elasticTabStopMinWidth_) return;
    elasticTabStopMinWidth_ = width;
    alignAllTabStops();
}

void GWTextStorage::alignTabStopsInRange(CharRange r) {
    if (!useElasticTabstops_) return;
    hasElasticTabStops_ = true;
    GWElasticTabstops::alignTabStops(*this, r, writingDirection_, elasticTabStopMinWidth_);
}

void GWTextStorage::alignAllTabStops() {
    if (useElasticTabstops_) {
        hasElasticTabStops_ = true;
        GWElasticTabstops::alignTabStops(*this, writingDirection_, elasticTabStopMinWidth_);
    } else if (hasElasticTabStops_) {
        hasElasticTabStops_ = false;
        GWElasticTabstops::clearTabStops(*this);
    }
}

bool GWTextStorage::undo() {
    if (!gw_) return false;
    settleDeferredRestyle();
    if (!gw_undo(gw_)) return false;
    lastSelectionCount_ = 0;
    // A change at many ranges comes back range by range, as it was made, with a theme
    // too: copied and re-styled as one span, a change from the note's first word to its
    // last costs a whole copy and parse of the note.
    slotEdits_ = gw_->undo_slot_count;
    updateBackingStore();
    emit changeCountUpdated(ChangeUndone);
    return true;
}

bool GWTextStorage::redo() {
    if (!gw_) return false;
    settleDeferredRestyle();
    if (!gw_redo(gw_)) return false;
    lastSelectionCount_ = 0;
    // Range by range, as undo() does.
    slotEdits_ = gw_->undo_slot_count;
    updateBackingStore();
    emit changeCountUpdated(ChangeRedone);
    return true;
}

bool GWTextStorage::canUndo(uint64_t kinds) const {
    return gw_ && gw_can_undo(gw_, kinds);
}
bool GWTextStorage::canRedo(uint64_t kinds) const {
    return gw_ && gw_can_redo(gw_, kinds);
}
void GWTextStorage::resetUndoStack() {
    if (gw_) gw_reset_undo_stack(gw_);
}
const void* GWTextStorage::undoStackPointer() const {
    return gw_ ? gw_undo_stack_pointer(gw_) : nullptr;
}
uint64_t GWTextStorage::undoStackHash() const {
    return gw_ ? gw_undo_stack_hash(gw_) : UINT64_MAX;
}
void GWTextStorage::collapseUndoStack(const void* position) {
    if (gw_) gw_collapse_undo_stack(gw_, static_cast<const patch_group*>(position));
}
void GWTextStorage::setUndoCoalesceLevel(int16_t level) {
    if (gw_) gw_set_undo_coalesce_level(gw_, level);
}
bool GWTextStorage::isDirty() const {
    return gw_ && gw_is_dirty(gw_);
}
void GWTextStorage::setClean() {
    if (gw_) gw_set_clean(gw_);
}
int64_t GWTextStorage::byteLength() const {
    return gw_ ? static_cast<int64_t>(gw_length(gw_)) : -1;
}
int64_t GWTextStorage::charLength() const {
    return gw_ ? static_cast<int64_t>(gw_char_length(gw_)) : -1;
}
int64_t GWTextStorage::charCount() const {
    return gw_count_character(gw_);
}
int64_t GWTextStorage::wordCount() const {
    return gw_count_word(gw_);
}
int64_t GWTextStorage::lineCount() const {
    return gw_count_line(gw_);
}
int64_t GWTextStorage::paraCount() const {
    return gw_count_paragraph(gw_);
}

uint64_t GWTextStorage::getOptions() const {
    return gw_get_options(gw_);
}
void GWTextStorage::setOptions(uint64_t bits) {
    gw_set_options(gw_, bits);
}
void GWTextStorage::enableOptions(uint64_t bits) {
    gw_enable_options(gw_, bits);
}
void GWTextStorage::disableOptions(uint64_t bits) {
    gw_disable_options(gw_, bits);
}
void GWTextStorage::toggleOptions(uint64_t bits) {
    gw_toggle_options(gw_, bits);
}
bool GWTextStorage::optionsAreEnabled(uint64_t bits) const {
    return gw_options_are_enabled(gw_, bits);
}

void GWTextStorage::setDebugLogLevel(int16_t level) {
    debugLogLevel_ = level;
    if (gw_) gw_set_debug_log_level(gw_, static_cast<uint16_t>(level));
}

range GWTextStorage::byte_range_from_NSRange(CharRange r) const {
    range out{RANGE_NOT_FOUND_VALUE, RANGE_NOT_FOUND_VALUE};
    if (gw_ && r.location != CharRange::kNotFound) gw_byte_range_from_char_range(gw_, r.location, r.length, &out);
    return out;
}

std::vector<range> GWTextStorage::byteRangesFromNSRanges(const std::vector<CharRange>& ranges) const {
    std::vector<range> bytes(ranges.size(), RANGE_NOT_FOUND);
    if (!gw_) return bytes;
    std::vector<range> units;
    units.reserve(ranges.size());
    for (CharRange r : ranges)
        units.push_back(r.location == CharRange::kNotFound ? RANGE_NOT_FOUND : range{r.location, r.length});
    gw_byte_ranges_from_char_ranges(gw_, units.data(), units.size(), bytes.data());
    return bytes;
}

CharRange GWTextStorage::NSRange_from_byte_range(range r) const {
    if (!gw_ || r.location == RANGE_NOT_FOUND_VALUE) return {CharRange::kNotFound, CharRange::kNotFound};
    range out{};
    gw_char_range_from_byte_range(gw_, &out, r.location, r.length);
    if (out.location == RANGE_NOT_FOUND_VALUE) return {CharRange::kNotFound, CharRange::kNotFound};
    return {out.location, out.length};
}

CharRange GWTextStorage::lastSelectedRange() const {
    if (!gw_) return {CharRange::kNotFound, CharRange::kNotFound};
    return NSRange_from_byte_range(gw_get_selection(gw_));
}

std::vector<CharRange> GWTextStorage::lastSelectedRanges() const {
    std::vector<CharRange> ranges;
    if (!gw_) return ranges;
    const range_stack* results = gw_->slot_selections;
    if (lastSelectionCount_ > 1 && results && results->count >= lastSelectionCount_) {
        for (uint64_t i = 0; i < lastSelectionCount_; ++i) {
            const CharRange r = NSRange_from_byte_range(range_stack_peek_index(results, i));
            if (r.location != CharRange::kNotFound) ranges.push_back(r);
        }
        std::sort(ranges.begin(), ranges.end(), [](CharRange a, CharRange b) { return a.location < b.location; });
        return ranges;
    }
    const CharRange one = lastSelectedRange();
    if (one.location != CharRange::kNotFound && one.length != CharRange::kNotFound) ranges.push_back(one);
    return ranges;
}

QTextCharFormat GWTextStorage::attributesAtIndex(uint64_t index, CharRange* effectiveRange) const {
    const uint64_t length = static_cast<uint64_t>(document_->characterCount() - 1);
    if (index >= length) {
        QTextCharFormat invalid;
        invalid.setForeground(QColor(Qt::black));
        if (effectiveRange) *effectiveRange = {index, 1};
        return invalid;
    }
    const QTextBlock block = document_->findBlock(static_cast<int>(index));
    const int offset = static_cast<int>(index) - block.position();
    // The base style lies under every block's formats.
    QTextCharFormat merged = block.charFormat();
    if (theme_) merged.merge(slotFormats_[0]);
    uint64_t from = static_cast<uint64_t>(block.position());
    uint64_t to = from + static_cast<uint64_t>(block.length());
    if (const QTextLayout* layout = block.userState() > 0 ? block.layout() : nullptr) {
        for (const QTextLayout::FormatRange& f : layout->formats()) {
            const uint64_t fs = from + static_cast<uint64_t>(f.start);
            const uint64_t fe = fs + static_cast<uint64_t>(f.length);
            if (offset >= f.start && offset < f.start + f.length) {
                merged.merge(f.format);
                from = std::max(from, fs);
                to = std::min(to, fe);
            } else if (fs > index) {
                to = std::min(to, fs);
            } else if (fe <= index) {
                from = std::max(from, fe);
            }
        }
    }
    if (effectiveRange) *effectiveRange = {from, to - from};
    return merged;
}

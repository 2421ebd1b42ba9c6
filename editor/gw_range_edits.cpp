// SPDX-License-Identifier: MIT
// A change made at many selected ranges at once (a command over a thousand selections)
// reaches the document range by range: each run of edits that shares cached blocks is
// copied and re-styled as one edit, so the work follows what changed, not the span from
// the first range to the last.
#include "editor/gw_text_storage.h"
#include "editor/line_spacing_layout.h"
#include "editor/utf8_to_qstring.h"

#include "processor/token.h"
#include "textengine/block_cache.h"
#include "textengine/block_settle.h"
#include "textengine/glyphwork.h"
#include "textengine/shadow.h"

#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <cassert>
#include <cstdlib>
#include <string_view>

namespace {

// UTF-8 bytes of one UTF-16 unit; a high surrogate stands for its whole pair.
int utf8_width(char16_t unit) {
    if (unit < 0x80) return 1;
    if (unit < 0x800) return 2;
    if (unit >= 0xD800 && unit <= 0xDBFF) return 4;
    if (unit >= 0xDC00 && unit <= 0xDFFF) return 0;
    return 3;
}

// Old spans up to this many UTF-16 units are read from the document unit by unit.
constexpr uint64_t kUnitByUnitSpan = 256;

uint64_t block_end(const token* t) {
    return uint64_t(t->start) + t->len;
}

// A letter as the parse sees it: it reads the shadow, where every unit past ASCII is an 'x'.
bool isLetterInShadow(char16_t c) {
    return c >= 0x80 || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Whether a text (its units read by `unitAt`, `length` of them) begins with a letter, maybe
// after a run of emphasis markers. At a line's start such a text begins no block: a list
// marker or a rule of stars or underscores needs a blank, or nothing but markers, after it.
// So a word there wrapped in strong or emphasis markers, or freed of them, moves no fence.
template <class UnitAt>
bool beginsWithWord(UnitAt&& unitAt, uint64_t length) {
    uint64_t i = 0;
    while (i < length && (unitAt(i) == u'*' || unitAt(i) == u'_'))
        ++i;
    return i < length && isLetterInShadow(unitAt(i));
}

} // namespace

uint64_t GWTextStorage::documentUnitsForBytes(uint64_t from, uint64_t bytes) const {
    if (bytes == 0) return 0;
    const uint64_t docLength = static_cast<uint64_t>(document_->characterCount() - 1);
    from = std::min(from, docLength);
    const uint64_t window = std::min<uint64_t>(bytes, docLength - from);
    // A short span is read unit by unit; a long one in one piece. A cursor would lay out
    // its block to place itself, which costs more than the reading.
    QString longSpan;
    if (window > kUnitByUnitSpan) longSpan = textOf(from, window);
    auto unitAt = [&](uint64_t i) {
        return window > kUnitByUnitSpan ? longSpan.at(qsizetype(i)).unicode()
                                        : document_->characterAt(int(from + i)).unicode();
    };
    uint64_t counted = 0;
    uint64_t units = 0;
    while (units < window && counted < bytes) {
        const char16_t unit = unitAt(units);
        // The document shows paragraph separators where the text has line ends.
        counted += unit == 0x2029 ? 1 : static_cast<uint64_t>(utf8_width(unit));
        ++units;
        if (utf8_width(unit) == 4 && units < window) ++units;
    }
    return units;
}

void GWTextStorage::replaceInDocument(QTextCursor& cursor, CharRange old, const QString& text,
                                      const QTextCharFormat* format) {
    cursor.setPosition(static_cast<int>(old.location));
    cursor.setPosition(static_cast<int>(old.end()), QTextCursor::KeepAnchor);
    auto insert = [&](const QString& piece) {
        if (format)
            cursor.insertText(piece, *format);
        else
            cursor.insertText(piece);
    };
    if (text.isEmpty()) {
        cursor.removeSelectedText();
    } else if (!text.contains(u'\r')) {
        insert(text);
    } else {
        // The document would make one paragraph break of a CR LF pair: insert the two
        // apart, so that document positions stay the engine's UTF-16 indexes.
        cursor.removeSelectedText();
        qsizetype from = 0;
        for (qsizetype at = text.indexOf(QLatin1String("\r\n")); at >= 0; at = text.indexOf(QLatin1String("\r\n"), from)) {
            insert(text.mid(from, at + 1 - from));
            from = at + 1;
        }
        insert(text.mid(from));
    }
}

token* GWTextStorage::reattachDetachedNear(uint64_t editEnd, uint64_t location) {
    token* before = nullptr;
    while (detached_ && editNearDetached(editEnd)) {
        // The detached blocks up to the edit's end, and kDetachMargin after it, join the
        // map at their true offsets; no more. Every block the map holds after an edit
        // moves with it: taken back kAttachedBlocks at a time, a command over ranges a
        // dozen blocks apart moved each block some four times on its way forward.
        int past = 0; // blocks of the map starting after the edit
        for (token* m = token_chain_last(gw_->token_map); m && past <= kDetachMargin && m->start > editEnd + 1;
             m = m->prev())
            ++past;
        token* head = detached_.release();
        token* last = token_chain_last(head);
        token* t = blockOrder_.follow(head, [&](token* b) {
            b->start = token_offset(uint64_t(int64_t(b->start) + detachedDelta_));
            if (block_end(b) < location) before = b;
            return !(b->start > editEnd + 1 && ++past > kDetachMargin);
        });
        if (token* rest = t->next) {
            t->next = nullptr;
            rest->set_prev(nullptr);
            rest->set_tail(last);
            detached_.reset(rest);
        } else {
            detachedDelta_ = 0;
        }
        head->set_tail(t);
        token* map = gw_->token_map;
        if (!map) {
            gw_store_token_map(gw_, head, 0);
            continue;
        }
        token* mapLast = token_chain_last(map);
        mapLast->next = head;
        head->set_prev(mapLast);
        map->set_tail(t);
    }
    return before;
}

void GWTextStorage::moveMapCursorToward(uint64_t location, token* known) {
    token* cursor = gw_->token_map_cursor;
    if (!cursor || !gw_->token_map_valid || cursor->start > location) return;
    // A block brought back lies after every block of the map, the cursor's too: the walk
    // from the cursor would pass them all and stop at it.
    if (known) {
        gw_->token_map_cursor = known;
        return;
    }
    if (!blockOrder_.valid()) return;
    // To the last block that ends before the location, so that the search still takes its
    // last step itself (and finds a gap in the map where it would have).
    token* before = cursor;
    blockOrder_.follow(cursor, [&](token* b) {
        if (block_end(b) >= location) return false;
        before = b;
        return true;
    });
    gw_->token_map_cursor = before;
}

token* GWTextStorage::parseFenceRunUntil(uint64_t editStart, uint64_t editEndNew, int64_t delta, uint64_t limit,
                                        uint64_t* start) {
    token* old = gw_->token_map;
    if (!old || !engine_) return nullptr;
    // From the block before the one the run starts in, or before that as a single edit's
    // re-style would start.
    const token* first = blockBeforeEdit(old, editStart);
    BlockSettle settle = gw_settle_after_edit(gw_, engine_.get(), first, editEndNew, delta,
                                              {kFirstFenceRunWindow, kLastSyncFenceWindow, limit});
    *start = settle.start;
    return settle.outcome == BlockSettle::Outcome::Met ? settle.chain.release() : nullptr;
}

void GWTextStorage::markEditDirty(CharRange edit, uint64_t documentUnits) {
    assert(documentUnits == uint64_t(document_->characterCount()));
    // At least one unit: an edit that only removed text changed the block it removed it
    // from. No further: while its repaints are held, the layout clears the blocks a mark
    // reaches, even within one block.
    const uint64_t from = std::min(edit.location, documentUnits - 1); // the last paragraph mark
    const uint64_t to = std::min(std::max(edit.end(), from + 1), documentUnits);
    document_->markContentsDirty(int(from), int(to - from));
}

void GWTextStorage::markStylesDirty(uint64_t documentUnits) {
    if (!deferredDirty_ || deferredDirty_->location == CharRange::kNotFound) return;
    const CharRange dirty = *deferredDirty_;
    deferredDirty_ = CharRange{};
    assert(documentUnits == uint64_t(document_->characterCount()));
    const uint64_t to = std::min(dirty.end(), documentUnits);
    if (to > dirty.location) document_->markContentsDirty(int(dirty.location), int(to - dirty.location));
}

bool GWTextStorage::updateBackingStoreAtRanges(uint64_t count) {
    // Without a theme nothing is styled; with one, only a text whose blocks are cached
    // and settled is re-styled edit by edit.
    const bool styled = theme_ != nullptr;
    if (count < 2 ||
        (styled && (!useSyntaxHighlighting_ || !engine_ || !gw_->token_map_valid || tailPending())))
        return false;
    const range_stack* replaced = gw_->slot_replaced;
    const range_stack* inserted = gw_->slot_inserted;
    const range_stack* replacedUnits = gw_->slot_replaced_units;
    if (replaced->count < count || inserted->count < count) return false;

    // The edits in text order: the old byte range (before the change), the new one, and
    // the old range in UTF-16 units when the engine knows it (else not found).
    struct ByteEdit {
        range old;
        range now;
        range oldUnits;
    };
    std::vector<ByteEdit> bytes;
    bytes.reserve(count);
    for (uint64_t i = 0; i < count; ++i) {
        const range o = range_stack_peek_index(replaced, i), n = range_stack_peek_index(inserted, i);
        if (range_is_not_found(o) || range_is_not_found(n)) continue; // refused
        const range u = replacedUnits->count > i ? range_stack_peek_index(replacedUnits, i) : RANGE_NOT_FOUND;
        bytes.push_back({o, n, u});
    }
    if (bytes.size() < 2) return false;
    std::sort(bytes.begin(), bytes.end(), [](const ByteEdit& a, const ByteEdit& b) { return a.old.location < b.old.location; });

    // The same edits in UTF-16 units; they must tile the change exactly (apart, and each
    // new range where the earlier ones moved its old one), or the change is copied whole.
    struct UnitEdit {
        CharRange old;   // in the document before the change
        CharRange now;   // in the text after it
        uint64_t bytesFrom, bytesTo; // the new bytes
    };
    std::vector<UnitEdit> edits;
    edits.reserve(bytes.size());
    const std::string_view text = d_string_view(gw_dstring(gw_));
    int64_t byteShift = 0, unitShift = 0;
    uint64_t lastOldEnd = 0;
    for (const ByteEdit& e : bytes) {
        if (e.old.location < lastOldEnd || e.now.location != uint64_t(int64_t(e.old.location) + byteShift)) return false;
        range now{};
        if (!range_is_not_found(e.oldUnits) && range_max(e.now) <= text.size()) {
            // Where the engine's UTF-16 count put the old range, moved by the edits before
            // it: counting the text up to each edit again would read the note once more.
            now.location = uint64_t(int64_t(e.oldUnits.location) + unitShift);
            now.length = utf8_utf16width(text.data() + e.now.location, e.now.length);
        } else {
            gw_char_range_from_byte_range(gw_, &now, e.now.location, e.now.length);
        }
        if (range_is_not_found(now)) return false;
        const uint64_t oldLocation = uint64_t(int64_t(now.location) - unitShift);
        // Reading the old units from the document costs a look-up per unit.
        const uint64_t oldLength = !range_is_not_found(e.oldUnits) ? e.oldUnits.length
                                                                   : documentUnitsForBytes(oldLocation, e.old.length);
        edits.push_back({{oldLocation, oldLength}, {now.location, now.length}, e.now.location, range_max(e.now)});
        byteShift += int64_t(e.now.length) - int64_t(e.old.length);
        unitShift += int64_t(now.length) - int64_t(oldLength);
        lastOldEnd = range_max(e.old);
    }
    const uint64_t docLength = static_cast<uint64_t>(document_->characterCount() - 1);
    if (uint64_t(int64_t(docLength) + unitShift) != gw_char_length(gw_)) return false;

    // Runs of edits that share blocks, from the first to the last. Before a run, the
    // document and the map hold the earlier runs, so a run's old range is its edits' old
    // ranges moved by what the earlier runs changed.
    auto newText = [&text](const UnitEdit& e) {
        return qStringFromEngineText(text.substr(e.bytesFrom, e.bytesTo - e.bytesFrom));
    };
    // What the views show, in the document's positions before the change: runs there are
    // re-styled at once, the others later (with an engine queue to parse them on).
    const std::vector<CharRange> shown = styled && engineQueue_ ? shownRanges() : std::vector<CharRange>{};
    auto runIsShown = [&shown](uint64_t from, uint64_t to) {
        return std::any_of(shown.begin(), shown.end(), [&](CharRange s) { return from <= s.end() && s.location <= to; });
    };
    QTextCursor cursor(document_);
    cursor.beginEditBlock();
    // The text comes into the document only through replaceInDocument, each piece with the
    // format of the text beside it, so every character has the first text's format: it is
    // read once here rather than looked up in the document's fragments before each edit.
    QTextCharFormat format = cursor.charFormat();
    format.clearProperty(QTextFormat::ObjectType);
    int64_t done = 0; // units the runs so far added
    bool restyleAllAfter = false; // a fence checked on the way changed more than its run
    // Whether an edit may have moved a fence: a backtick, tilde or line end in its old or
    // new text, or nothing but blanks and container markers before it on its line. (Read
    // before its run is copied: the document still holds the old text.)
    const std::string_view shadow = d_string_view(gw_nstring(gw_));
    auto editMayMoveFence = [&](const UnitEdit& e) {
        auto fenceChar = [](char16_t c) { return c == u'`' || c == u'~' || c == u'\n' || c == u'\r' || c == 0x2029; };
        for (uint64_t i = e.now.location; i < e.now.end() && i < shadow.size(); ++i)
            if (fenceChar(char16_t(shadow[i]))) return true;
        if (e.old.length > kUnitByUnitSpan) return true;
        // Read in one piece: the document looks each unit up in its pieces on its own.
        const QString was = textOf(e.old.location + uint64_t(done), e.old.length);
        for (const QChar c : was)
            if (fenceChar(c.unicode())) return true;
        uint64_t at = std::min<uint64_t>(e.now.location, shadow.size());
        for (;; --at) {
            if (at == 0 || shadow[at - 1] == '\n') {
                // Only markers before it. A line whose text begins with a letter after
                // them is no fence, and markers followed by a letter are read as they
                // were: an edit that begins with a word and replaces text that did
                // (a word's case changed, or the word made strong, at a list item's
                // start) moves no fence.
                if (e.old.length == 0 || e.now.length == 0 || e.now.location >= shadow.size()) return true;
                const auto wasAt = [&](uint64_t i) { return char16_t(was.at(qsizetype(i)).unicode()); };
                const auto now = [&](uint64_t i) { return char16_t(shadow[e.now.location + i]); };
                if (!beginsWithWord(wasAt, uint64_t(was.size())) ||
                    !beginsWithWord(now, std::min<uint64_t>(e.now.length, shadow.size() - e.now.location)))
                    return true;
                break;
            }
            if (std::string_view(" \t>*+-.)0123456789").find(shadow[at - 1]) == std::string_view::npos) break;
        }
        return false;
    };
    // An edit's answer holds for the whole change (its old text and the new shadow stay as
    // they are), and a run asks again for all its edits each time it takes in one more:
    // each is read once. 0: not asked yet, 1: moves no fence, 2: may move one.
    std::vector<uint8_t> fenceMoves(edits.size(), 0);
    auto mayMoveFence = [&](size_t from, size_t to) {
        for (size_t m = from; m <= to; ++m) {
            if (fenceMoves[m] == 0) fenceMoves[m] = editMayMoveFence(edits[m]) ? 2 : 1;
            if (fenceMoves[m] == 2) return true;
        }
        return false;
    };
    // Each edit hands the layout the units it changed as it is copied, and each run the
    // blocks whose styles it changed when it is done: left to the end of the change, the
    // one span from the first edit to the last cleared every block of the note between
    // them, most of them never shown and each with a layout for its styles; marked run by
    // run, every block between the edits of a run. The edits go forward, so a span marked
    // by one stays where it is.
    if (styled) deferredDirty_ = CharRange{};
    int64_t copied = 0; // units the edits copied so far added
    auto copy = [&](size_t m) {
        const UnitEdit& e = edits[m];
        replaceInDocument(cursor, {e.now.location, e.old.length}, newText(e), &format);
        copied += int64_t(e.now.length) - int64_t(e.old.length);
        if (styled) markEditDirty(e.now, uint64_t(int64_t(docLength) + copied) + 1);
    };
    // The views are told of the runs' marks once, after the last (their size too).
    std::optional<HeldRepaints> held;
    if (styled) held.emplace(document_->documentLayout());
    // The runs walk from block to block between the ranges, over most of the note: the
    // array of blocks lets them, when it is at hand, and is at hand for the next change.
    if (styled && !blockOrder_.valid()) blockOrder_.assign(gw_->token_map, detached_.get());
    if (!styled) {
        blockOrder_.clear();
        gw_store_token_map(gw_, nullptr, 0);
        for (auto e = edits.rbegin(); e != edits.rend(); ++e)
            replaceInDocument(cursor, e->old, newText(*e), &format);
    }
    for (size_t j = 0; styled && j < edits.size();) {
        size_t k = j;
        auto oldRun = [&] {
            const uint64_t from = edits[j].old.location + uint64_t(done);
            return CharRange{from, edits[k].old.end() + uint64_t(done) - from};
        };
        auto newLength = [&] { return edits[k].now.end() - edits[j].now.location; };
        bool fenceSettled = false; // the run's fence was settled before the next run
        range hl{};
        for (;;) {
            const CharRange old = oldRun();
            // The cursor's target is noted on the way over the blocks brought back, which
            // are then not walked a second time.
            moveMapCursorToward(old.location, reattachDetachedNear(old.end(), old.location));
            hl = orv_highlight_range_for_edit_range(gw_, old.location, old.length, newLength());
            if (hl.length == RANGE_NOT_FOUND_VALUE) {
                // A fence may restyle far after the run. Out of sight, the run waits for the
                // engine queue like the others, which checks that the blocks meet the cached
                // ones again at the first blank line after it.
                // When the next edit comes before that blank line, it joins the run.
                const size_t firstK = k;
                for (int joins = 0; k + 1 < edits.size() && engineQueue_ && joins < kFenceRunJoins; ++joins, ++k) {
                    reattachDetachedNear(edits[k + 1].old.location + uint64_t(done));
                    const CharRange run = oldRun();
                    const uint64_t from = run.location - uint64_t(done);
                    if (!gw_->token_map_valid || runIsShown(from, edits[k + 1].old.location)) break;
                    token* hint = gw_->token_map_cursor;
                    mapHint_ = hint;
                    previousMap_.reset(gw_disconnect_token_map(gw_));
                    if (deferFenceRun({run, newLength()}, edits[k + 1].now.location, mayMoveFence(j, k))) {
                        for (size_t m = j; m <= k; ++m)
                            copy(m);
                        fenceSettled = true;
                        break;
                    }
                    gw_store_token_map(gw_, previousMap_.release(), 0);
                    gw_->token_map_cursor = hint;
                }
                if (fenceSettled) break;
                k = firstK;
                // Otherwise parse on until the blocks meet the cached ones again before a
                // later run's edit, taking in the edits before it; a shown run's styles
                // may depend on the fences deferred before it, so they are checked first.
                if (runIsShown(oldRun().location - uint64_t(done), edits[k].old.end()) && !checkDeferredFences())
                    restyleAllAfter = true;
                for (int joins = 0; k + 1 < edits.size() && joins < kFenceRunJoins; ++joins, ++k) {
                    reattachDetachedNear(edits[k + 1].old.location + uint64_t(done));
                    if (!gw_->token_map_valid) break;
                    mapHint_ = gw_->token_map_cursor;
                    const CharRange run = oldRun();
                    const int64_t runDelta = int64_t(newLength()) - int64_t(run.length);
                    uint64_t start = 0;
                    token* chain = parseFenceRunUntil(run.location, edits[k].now.end(), runDelta,
                                                      edits[k + 1].now.location, &start);
                    if (!chain) continue;
                    const uint64_t styledEnd = block_end(token_chain_last(chain));
                    token* hint = gw_->token_map_cursor;
                    previousMap_.reset(gw_disconnect_token_map(gw_));
                    for (size_t m = j; m <= k; ++m)
                        copy(m);
                    // Styled at once when shown; otherwise its parsed blocks wait for styles.
                    const bool styleNow = !engineQueue_ || runIsShown(uint64_t(std::max<int64_t>(int64_t(start) - done, 0)),
                                                                      uint64_t(std::max<int64_t>(int64_t(styledEnd) - runDelta - done, 0)));
                    if (styleNow) styleTree(chain, start, styledEnd - start);
                    mapHint_ = hint;
                    spliceMap(chain, start, styledEnd, uint64_t(int64_t(styledEnd) - runDelta), runDelta);
                    dropDeferredInside(start, styledEnd);
                    if (!styleNow) addDeferred({{start, styledEnd - start}, DeferredRange::Style});
                    fenceSettled = true;
                    break;
                }
                if (fenceSettled) break;
                // It may restyle up to the end: the rest goes as one edit.
                k = edits.size() - 1;
                reattachDetachedNear(UINT64_MAX - 1);
                const CharRange all = oldRun();
                hl = orv_highlight_range_for_edit_range(gw_, all.location, all.length, newLength());
                break;
            }
            if (k + 1 == edits.size()) break;
            // The cached block where the re-styled span ends (old offsets): the next edit
            // joins the run when it lies in that block or just after it.
            const int64_t runDelta = int64_t(newLength()) - int64_t(old.length);
            const uint64_t styledOldEnd = uint64_t(std::max<int64_t>(int64_t(hl.location + hl.length) - runDelta, 0));
            token* first = nullptr;
            token* last = nullptr;
            gw_token_map_range(gw_, styledOldEnd, 0, &first, &last);
            const uint64_t reach = first ? std::max(block_end(first), styledOldEnd) : UINT64_MAX;
            if (edits[k + 1].old.location + uint64_t(done) > reach + 1) break;
            ++k;
        }
        if (fenceSettled) {
            done += int64_t(newLength()) - int64_t(oldRun().length);
            markStylesDirty(uint64_t(int64_t(docLength) + done) + 1);
            j = k + 1;
            continue;
        }
        if (hl.length != RANGE_NOT_FOUND_VALUE && !deferred_.empty() &&
            deferred_.back().kind == DeferredRange::Fence && hl.location < deferred_.back().range.end()) {
            // The run's blocks reach back over a fence still to be checked: it is checked now,
            // and the run looks at the blocks again.
            const DeferredRange fence = deferred_.back();
            deferred_.pop_back();
            if (!styleDeferredRange(fence, takeDeferredParse(fence))) restyleAllAfter = true;
            else continue;
        }
        const CharRange old = oldRun();
        const Edit edit{old, newLength()};
        // The re-styled span in positions before the change (the runs before this one
        // moved it by `done`; its end also by this run's change).
        const int64_t runDelta = int64_t(edit.newLength) - int64_t(old.length);
        const bool everything = hl.length == RANGE_NOT_FOUND_VALUE;
        const uint64_t spanFrom = uint64_t(std::max<int64_t>(int64_t(everything ? old.location : hl.location) - done, 0));
        const uint64_t spanTo = everything ? UINT64_MAX
                                           : uint64_t(std::max<int64_t>(int64_t(hl.location + hl.length) - runDelta - done, 0));
        const bool shownRun = runIsShown(spanFrom, spanTo);
        // A shown run's styles may depend on the fences deferred before it. Putting their
        // blocks in may detach the run's again: they come back.
        if (shownRun && !checkDeferredFences()) restyleAllAfter = true;
        reattachDetachedNear(old.end());
        mapHint_ = gw_->token_map_cursor;
        previousMap_.reset(gw_disconnect_token_map(gw_));
        // Each edit of the run is copied on its own: the text between them is already
        // there, and re-inserting it would rebuild its blocks and drop their layouts.
        for (size_t m = j; m <= k; ++m)
            copy(m);
        if (shownRun || !deferRestyle(edit, hl)) {
            processEditing(edit, hl, {});
            // Deferred ranges inside the span were parsed and styled with it.
            if (!everything)
                dropDeferredInside(hl.location, hl.location + hl.length);
        }
        done += runDelta;
        markStylesDirty(uint64_t(int64_t(docLength) + done) + 1);
        j = k + 1;
    }
    // So may text the views show between the runs or after the last.
    for (const CharRange s : shown)
        if (!checkDeferredFences(s.end() + uint64_t(std::max<int64_t>(done, 0)))) restyleAllAfter = true;
    if (restyleAllAfter) {
        ++deferredGeneration_;
        deferred_.clear();
        highlightRange({0, gw_char_length(gw_)}, nullptr);
    }
    if (deferredDirty_ && deferredDirty_->location != CharRange::kNotFound) {
        const CharRange dirty = *deferredDirty_;
        deferredDirty_.reset();
        document_->markContentsDirty(int(dirty.location), int(dirty.length));
    }
    deferredDirty_.reset();
    held.reset();
    // Elastic tab stops follow the cells between the first edit and the last.
    alignTabStopsInRange({edits.front().now.location, edits.back().now.end() - edits.front().now.location});
    compaction_.endEdit(cursor);
    scheduleDeferredRestyle();
    emit changeCountUpdated(ChangeDone);
    emit didProcessEditing();
    return true;
}

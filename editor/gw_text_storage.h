// SPDX-License-Identifier: MIT
// The text storage of every editor view. The canonical text lives in a text-engine
// object (`_Glyphwork`); every change of characters goes through the engine's replace
// with its typing hooks, undo and counts, and the storage then copies exactly what the
// engine changed into a QTextDocument, the attributed copy that views lay out. The
// document's own undo is off and nothing else writes characters into it.
//
// Highlighting: the storage parses the engine's UTF-16 shadow (so token offsets are
// document positions), turns the theme's style slots into character formats and hands
// them to the blocks' layouts as additional formats, which cost no change of the
// document and are laid out only where a view shows them. The parsed top-level blocks
// stay in the engine as its token map and choose what the next edit re-styles.
//
// Main thread only; the background half of a re-style runs on the given serial queue
// ("engine Q") and comes back to the main thread.
#pragma once

#include "editor/block_order.h"
#include "editor/idle_compaction.h"
#include "editor/key_input.h"
#include "platform/user_defaults.h"
#include "processor/orvelle.h"
#include "processor/token.h"
#include "textengine/command_parse.h"
#include "textengine/range.h"
#include "textengine/theme.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <QTextCharFormat>
#include <QTextLayout>

#include <array>
#include <functional>
#include <future>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

struct _Glyphwork;
struct patch_group;
class QPlainTextEdit;
class QTextCursor;
class QTextDocument;
namespace platform {
class SerialQueue;
}

// A range of UTF-16 units; location kNotFound is not-found.
struct CharRange {
    static constexpr uint64_t kNotFound = INT64_MAX;
    uint64_t location = kNotFound;
    uint64_t length = 0;
    uint64_t end() const { return location + length; }
    bool operator==(const CharRange&) const = default;
};

class GWTextStorage : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool useSyntaxHighlighting READ useSyntaxHighlighting WRITE setUseSyntaxHighlighting)
public:
    // Change kinds reported to the document that shows the text.
    enum ChangeKind { ChangeDone = 0, ChangeUndone = 1, ChangeRedone = 5 };
    // Attribute of line-end tokens, read by the layout's line-break display.
    static constexpr int LineBreakAttributeName = QTextFormat::UserProperty + 1;

    // `engineQueue` runs the background half of long re-styles and frees what an edit
    // lets go of (cached blocks, undo entries dropped); without one all of it runs at
    // once on the calling thread. It must outlive the storage.
    explicit GWTextStorage(platform::UserDefaults& defaults, platform::SerialQueue* engineQueue = nullptr,
                           QObject* parent = nullptr);
    ~GWTextStorage() override;

    QTextDocument* document() const { return document_; }
    _Glyphwork* glyphwork() const { return gw_; }
    // The cached blocks in their order, as the walks over many of them read them.
    const BlockOrder& blockOrder() const { return blockOrder_; }

    // The text, from the engine (never from the document, which shows paragraph marks).
    QString string() const;
    QTextCharFormat attributesAtIndex(uint64_t index, CharRange* effectiveRange = nullptr) const;

    // Edits.
    void replaceCharactersInRange(CharRange range, const QString& text);
    void replaceCharactersInRanges(const std::vector<CharRange>& ranges, const QString& text);
    void updateBackingStore();
    bool isTyping() const { return isTyping_; }
    void setIsTyping(bool typing) { isTyping_ = typing; }
    bool limitFeatures() const { return limitFeatures_; }
    void setLimitFeatures(bool limit) { limitFeatures_ = limit; }

    // Undo, dirty state and counts, as the engine keeps them.
    bool undo();
    bool redo();
    bool canUndo(uint64_t kinds = 0) const;
    bool canRedo(uint64_t kinds = 0) const;
    void resetUndoStack();
    const void* undoStackPointer() const;
    uint64_t undoStackHash() const;
    void collapseUndoStack(const void* position);
    void setUndoCoalesceLevel(int16_t level);
    bool isDirty() const;
    void setClean();
    int64_t byteLength() const;
    int64_t charLength() const;
    int64_t charCount() const;
    int64_t wordCount() const;
    int64_t lineCount() const;
    int64_t paraCount() const;

    // Options.
    uint64_t glyphworkOptions() const;
    uint64_t orvExtensions() const;
    uint64_t getOptions() const;
    void setOptions(uint64_t bits);
    void enableOptions(uint64_t bits);
    void disableOptions(uint64_t bits);
    void toggleOptions(uint64_t bits);
    bool optionsAreEnabled(uint64_t bits) const;
    void setORVExtensionsUsing(uint64_t extensions);
    void setORVExtensionsFromDefaults();
    void assignSmartPairs(const QString& pairs);
    void assignSmartPairs();
    void assignCriticMarkupComment();
    void setDebugLogLevel(int16_t level);

    // Range conversions between document positions and the engine's byte offsets.
    range byte_range_from_NSRange(CharRange r) const;
    // The byte ranges of several, counted in one walk while they come in order.
    std::vector<range> byteRangesFromNSRanges(const std::vector<CharRange>& ranges) const;
    CharRange NSRange_from_byte_range(range r) const;
    // The text object's selection after a command.
    CharRange lastSelectedRange() const;
    // Every selection the text object left after its last edit over several ranges (the
    // one of lastSelectedRange otherwise), in text order.
    std::vector<CharRange> lastSelectedRanges() const;
    platform::UserDefaults& userDefaults() const { return defaults_; }

    // Commands: the view's UTF-16 ranges become the text object's byte selections, the text
    // engine's command edits through its own replace (one undo step per command), and the
    // document follows. The selection left behind is read back with lastSelectedRange(s).
    void lowerCase(const std::vector<CharRange>& ranges);
    void sentenceCase(const std::vector<CharRange>& ranges);
    void titleCase(const std::vector<CharRange>& ranges);
    void upperCase(const std::vector<CharRange>& ranges);
    void applyCriticMarkupAddition(const std::vector<CharRange>& ranges);
    void applyCriticMarkupComment(const std::vector<CharRange>& ranges);
    void applyCriticMarkupDeletion(const std::vector<CharRange>& ranges);
    void applyCriticMarkupHighlight(const std::vector<CharRange>& ranges);
    void applyCriticMarkupSubstitution(const std::vector<CharRange>& ranges);
    void shiftLeft(const std::vector<CharRange>& ranges);
    void shiftRight(const std::vector<CharRange>& ranges);
    void shiftUp(const std::vector<CharRange>& ranges);
    void shiftDown(const std::vector<CharRange>& ranges);
    void addEmphasis(const std::vector<CharRange>& ranges);
    void addStrong(const std::vector<CharRange>& ranges);
    void makeLink(const std::vector<CharRange>& ranges);

    void acceptCriticMarkupChange(CharRange r);
    void rejectCriticMarkupChange(CharRange r);
    void selectNextCriticMarkupChange(CharRange r);
    void selectPreviousCriticMarkupChange(CharRange r);
    void cleanupFull(CharRange r);
    void cleanupHTMLEntities(CharRange r);
    void cleanupLists(CharRange r);
    void cleanupMetadata(CharRange r);
    void cleanupParagraphs(CharRange r);
    void cleanupSmartTypography(CharRange r);
    void cleanupTables(CharRange r);
    void convertRangeToATX(CharRange r);
    void convertRangeToBlockquote(CharRange r);
    void convertRangeToBulletedList(CharRange r);
    void convertRangeToEnumeratedList(CharRange r);
    void convertRangeToFencedBlock(CharRange r);
    void convertRangeToPlainText(CharRange r);
    void decreaseATXLevel(CharRange r);
    void increaseATXLevel(CharRange r);
    void toggleListType(CharRange r);
    void convertListIndentToSpace(CharRange r);
    void convertListIndentToTab(CharRange r);
    void decreaseSelection(CharRange r);
    void increaseSelection(CharRange r);
    void selectNextParagraph(CharRange r);
    void selectPreviousParagraph(CharRange r);

    void pasteStringAsBlockquote(const QString& text, CharRange r);
    void pasteStringAsBulletedList(const QString& text, CharRange r);
    void pasteStringAsEnumeratedList(const QString& text, CharRange r);
    void pasteStringAsTable(const QString& text, CharRange r);
    void pasteStringAsTableRows(const QString& text, CharRange r);

    // A range's export (an empty range: the whole text); empty when nothing came back.
    QByteArray orvExportRangeToHTML(CharRange r);
    QByteArray orvExportRangeToLaTeX(CharRange r);
    // Processor settings of the text object only; the highlighting engine keeps its own.
    void setORVExtensions(uint64_t extensions);
    void setORVLanguage(int16_t language);

    // True when a key binding for the key's character and modifiers replaced `r`.
    bool handleKeyBinding(const KeyInput& key, CharRange r);
    // False (and nothing kept) for an empty trigger or one already taken.
    bool addTrigger(const QString& trigger, const QString& expansion);
    void loadExpansionFromString(const QString& json);
    void loadExpansionFromFile(const QString& path);

    void addCompletionWord(const QString& word);
    void addCustomCompletionWord(const QString& entry);
    void eraseCustomCompletionDictionary();
    void addCompletionWordList(const QString& list);
    void addCompletionWordsFromText(const QString& text);
    void replaceCompletionWordList(const QString& list);
    void replaceCompletionWordsFromText(const QString& text);
    QStringList fuzzyCompletionsForString(const QString& word, bool matchingEmpty);
    QStringList fuzzyCustomCompletionsForString(const QString& word, bool matchingEmpty);

    // Elastic tabstops, re-aligned after each edit while on (the "useElasticTabstops"
    // default; "GWElasticTabstopMinWidth" is the minimum cell width).
    bool useElasticTabstops() const { return useElasticTabstops_; }
    void setUseElasticTabstops(bool on);
    double elasticTabStopMinWidth() const { return elasticTabStopMinWidth_; }
    void setElasticTabStopMinWidth(double width);

    // Highlighting.
    bool useSyntaxHighlighting() const { return useSyntaxHighlighting_; }
    void setUseSyntaxHighlighting(bool on);
    void toggleSyntaxHighlighting() { setUseSyntaxHighlighting(!useSyntaxHighlighting_); }
    void applyHighlighting();
    void applyHighlightingToCharacterRange(CharRange r);
    static bool stringIsValidURL(const QString& text);
    static QColor colorFromColor(uint32_t packed);
    // True while the background half of a re-style is still to come (the rest of the
    // text after a fence, or the runs of a change at many ranges that no view showed).
    bool hasPendingHighlight() const { return tailPending() || !deferred_.empty(); }

    // Theme and appearance.
    void loadDefaultsFromPreferences();
    void loadDefaultsFromString(const QString& json);
    void loadDefaultsFromFilePath(const QString& path);
    void loadThemeFromString(const QString& json);
    void loadThemeFromFilePath(const QString& path);
    void setTextAlignment(uint64_t code);
    void setWritingDirection(uint64_t code);
    uint64_t textAlignment() const { return textAlignment_; }
    uint64_t writingDirection() const { return writingDirection_; }
    void applyThemeToTextView(QPlainTextEdit* view);
    // Views zoom by scaling the text's fonts: every size is multiplied by `zoom` (the
    // shared document is laid out in screen pixels). defaultFont() stays unscaled.
    void setZoomFactor(double zoom);
    double zoomFactor() const { return zoom_; }
    const theme* currentTheme() const { return theme_.get(); }
    QFont defaultFont() const { return defaultFont_; }
    QColor backgroundColor() const { return backgroundColor_; }
    QColor foregroundColor() const { return foregroundColor_; }
    // The inset around the text (horizontal, vertical) and the line-height multiple.
    QSizeF textContainerInset() const { return inset_; }
    double lineHeight() const { return lineHeight_; }

signals:
    // One edit pass has been processed: characters copied and styles updated.
    void didProcessEditing();
    // A change to report to the document that shows the text.
    void changeCountUpdated(int kind);

private:
    // `eachEditInSlot`: the command records every edit it makes in its range's slot, so
    // that the document can follow range by range.
    void runSelectionCommand(void (*command)(_Glyphwork*), const std::vector<CharRange>& ranges,
                             bool eachEditInSlot = false);
    void runRangeCommand(void (*command)(_Glyphwork*, uint64_t, uint64_t), CharRange r);
    void runCleanupCommand(void (*command)(_Glyphwork*, uint64_t, uint64_t, range*), CharRange r);
    void runSelectionMove(void (*move)(_Glyphwork*), CharRange r);
    // A large text just came in one edit (a note opening, a long paste): the parse the
    // commands read is made ahead on a thread of its own, from a copy.
    void parseCommandsAhead();
    // The parse made ahead goes to the engine, once, before the first command that may read
    // it; when it is not done yet, the command waits for it rather than parse again.
    void adoptCommandsParse();
    void runPasteAs(void (*command)(_Glyphwork*, uint64_t, uint64_t, const DString*), const QString& text,
                    CharRange r);

private:
    struct Edit {
        CharRange old;      // replaced UTF-16 range (old coordinates)
        uint64_t newLength; // inserted UTF-16 units
    };
    struct Span {
        uint32_t start;
        uint32_t length;
        int16_t slot;  // style slot, or -1 for extra attributes only
        int32_t extra; // index into extras_, or -1
    };

    // Cached blocks after an edit that stay in the engine's map, moved with each edit; the
    // rest waits, detached, until an edit comes within kDetachMargin blocks of it.
    static constexpr int kAttachedBlocks = 32;
    // A re-style that the edit's own blocks cannot settle (a fence opened or closed) parses
    // windows of this many units after the edit, growing fourfold, until the new blocks meet
    // the cached ones again; past the last window the rest is parsed on the engine queue.
    static constexpr uint64_t kFirstFenceWindow = 4 * 1024;
    static constexpr uint64_t kLastSyncFenceWindow = 32 * 1024;
    // Cached blocks an edit's re-style reaches over one at a time while the parse's last
    // block differs from the cached one (each step parses the whole range again); then
    // the windows of a fence.
    static constexpr int kBlocksJoinedOneByOne = 4;
    // A run of a change at many ranges whose fence still changes the blocks at the next
    // run's edit takes that edit in, this many times at most; then the rest goes as one.
    static constexpr int kFenceRunJoins = 16;
    // Its first window is shorter than a lone edit's: the next run's edit is near, and
    // the blocks mostly meet at the first blank line.
    static constexpr uint64_t kFirstFenceRunWindow = 512;
    static constexpr int kDetachMargin = 8;

    // For a run of edits whose blocks hold a fence: the parse, from the cached block before
    // the run's first edit (at `*start`), of the blocks up to where they meet the cached ones
    // again at a blank line ending at or before `limit` (in the new text); null when they do
    // not meet there.
    token* parseFenceRunUntil(uint64_t editStart, uint64_t editEndNew, int64_t delta, uint64_t limit,
                              uint64_t* start);
    // The last change, made at `count` ranges whose edits the engine left in its slots,
    // copied and re-styled range by range; false (nothing done) when it cannot be, and the
    // change is then copied as one span.
    bool updateBackingStoreAtRanges(uint64_t count);
    // Marks dirty, so that the layout clears their blocks, an edit of such a change just
    // copied (its new units), or the blocks whose styles changed since the last mark (a
    // run just styled, a deferred range). `documentUnits` is the document's length with
    // its last paragraph mark (its characterCount), which the caller keeps: asked of the
    // document, it walks its fragment tree for each of a thousand edits.
    void markEditDirty(CharRange edit, uint64_t documentUnits);
    void markStylesDirty(uint64_t documentUnits);
    // `format`: the format of the new text, when the caller knows it (else the cursor's).
    void replaceInDocument(QTextCursor& cursor, CharRange old, const QString& text,
                           const QTextCharFormat* format = nullptr);
    // UTF-16 units of the document, from `from`, that hold `bytes` bytes of the old text.
    uint64_t documentUnitsForBytes(uint64_t from, uint64_t bytes) const;
    // Brings detached blocks back until the map holds kDetachMargin blocks past `editEnd`;
    // returns the last block brought back that ends before `location`, if any.
    token* reattachDetachedNear(uint64_t editEnd, uint64_t location = 0);
    void observeUserDefaults();
    void onDefaultChanged(const std::string& key);
    void recreateEngine(uint64_t extensions);
    void rebuildSlotFormats();
    void processEditing(const Edit& edit, range highlight, std::future<token*> wholeParse);
    // Elastic tabstops over the lines of a range (edited, or styled anew), or over the whole
    // text (clearing them when off).
    void alignTabStopsInRange(CharRange r);
    void alignAllTabStops();
    void restyleAfterEdit(const Edit& edit, range highlight, std::future<token*> wholeParse);
    // Re-styles an edit inside a long cached list from the items around it; false (and
    // nothing done) when the list must be parsed whole.
    bool restyleListItems(const Edit& edit, int64_t delta);
    // One highlighting pass; `parsed`, when given, is the parse of the range made ahead.
    void highlightRange(CharRange r, token* parsed);
    // Re-styles from `start` up to old position `oldEnd`, moved by `delta`, as the text
    // engine's block settle answers (gw_settle_blocks); the new blocks replace the cached
    // ones there (blocks after it move by `delta`). False, with nothing done, when the
    // blocks did not meet within kBlocksJoinedOneByOne cached blocks more.
    bool highlightAndSplice(uint64_t start, uint64_t oldEnd, int64_t delta);
    token* parse(uint64_t start, uint64_t length);
    // Frees a token chain let go of: on the engine queue when there is one, handed over
    // with the rest of the frame's work (a post for each of a command's thousand runs woke
    // the queue a thousand times), else at once.
    void dispose(token* chain);
    // Undo entries the history lets go of (gw_set_history_disposer) are freed on the engine
    // queue, handed over as below.
    static void takeDroppedHistory(patch_group* entries, void* storage);
    // Work for the engine queue (parses, frees) waits until the frame of the edit that made
    // it is done: an event of low priority hands it over in one post, after the repaint the
    // edit asked for. Handed over at once, the worker woke in the middle of the command
    // and, on a machine with no processor free, took the main thread's for a slice of its
    // own (the scheduler lets a woken thread run its slice, however low its weight), which
    // the command, or the paint after it, waited for.
    void handToEngineQueue(std::function<void()> work);
    void flushEngineWork();
    bool event(QEvent* e) override;
    void styleTree(token* firstBlock, uint64_t start, uint64_t length);
    void walk(token* chain, std::vector<Span>& spans);
    void applySpans(uint64_t start, uint64_t length, std::vector<Span>& spans);
    void addLink(std::vector<Span>& spans, uint64_t start, uint64_t length, const QString& href);
    void spliceMap(token* chain, uint64_t start, uint64_t end, uint64_t oldEnd, int64_t delta);
    void scheduleBackgroundRestyle();
    void finishBackgroundRestyle(uint64_t generation, uint64_t from, token* root);
    // Parses each range of a copy of the shadow on the engine queue and hands the roots,
    // in order, to `done` on the main thread (freed instead when the storage is gone).
    void parseInBackground(std::vector<CharRange> ranges, std::function<void(std::vector<token*>)> done);
    bool tailPending() const { return pendingFrom_ != CharRange::kNotFound; }
    // The old end of the cached blocks an edit re-styles: the highlight range's end,
    // rounded up to the end of the block it falls in.
    uint64_t restyledOldEnd(const Edit& edit, range highlight, int64_t delta) const;
    // The cached block before the one holding `location` (from the map hint, else from
    // `old`, the map's first block): where a re-style that may meet a fence starts.
    token* blockBeforeEdit(token* old, uint64_t location) const;

    // Re-styles deferred off the main path: a change at many ranges re-styles at once only
    // the runs of edits that a view shows (with kShownMargin around it); each other run
    // leaves a gap in the cached blocks (or its new blocks unstyled) and waits in deferred_
    // for the engine queue. Every edit settles them first, so no edit meets a gap.
    struct DeferredRange {
        enum Kind : uint8_t {
            Parse, // a gap: parse the range, style it, put its blocks in
            Style, // parsed already: its blocks are in the map, only their styles wait
            Fence, // a gap after a run whose blocks hold a fence: parsed as Parse, but
                   // its blocks must end in a blank block at the range's end, where a cached
                   // one ended, or the rest of the text is re-styled after it
        };
        CharRange range;
        Kind kind = Parse;
        // A fence whose run may have moved a fence (a backtick, tilde or line end typed or
        // taken out, or an edit among a line's leading markers): text a view shows after it
        // waits for its check. Any other is checked on the engine queue only.
        bool mayMoveFence = false;
    };
    std::vector<CharRange> shownRanges() const;
    // Records a range to style later; deferred ranges it reaches over join it.
    void addDeferred(DeferredRange d);
    // Takes the run's blocks out of the map and records its range for later; false (nothing
    // done) when it cannot be deferred.
    bool deferRestyle(const Edit& edit, range highlight);
    // The same for a run whose blocks hold a fence, when a cached blank block lies between
    // its last edit and `limit` (the next run's edit, in the new text).
    bool deferFenceRun(const Edit& edit, uint64_t limit, bool mayMoveFence);
    void dropDeferredInside(uint64_t from, uint64_t to);
    // What is parsed for a deferred range.
    CharRange deferredParseRange(const DeferredRange& d) const;
    void scheduleDeferredRestyle();
    void styleDeferredSlice(uint64_t generation);
    // Styles deferred ranges from the first on, within the budget if one is given; a range
    // whose fence moved sends the rest of the note to the background pass. `dropRest`
    // forgets what is left (settling: the background pass or the fence tail owns it).
    void styleDeferredFront(std::optional<int64_t> budgetNanoseconds, bool dropRest);
    // Styles deferred ranges on the spot (parsing those the engine queue has not brought
    // back): all of them, or those a view shows now.
    void settleDeferredRestyle();
    void settleDeferredRestyleShown();
    // Styles one range and puts its blocks in; false when a fence's blocks did not meet the
    // cached ones (the root is freed, nothing done).
    // `style` false: the blocks go in and only their styles wait (the range becomes Style).
    bool styleDeferredRange(const DeferredRange& d, token* root, bool style = true);
    // Checks the deferred fences that may have moved and start before `before` now, their
    // blocks put in unstyled; false when one of them changed more than its range.
    bool checkDeferredFences(uint64_t before = UINT64_MAX);
    // The parse or the background parse of a deferred range, when it has come back.
    token* takeDeferredParse(const DeferredRange& d);
    // A fence changed more than a deferred range: everything from `from` on is re-styled
    // by the background pass after a fence.
    void restyleRestInBackgroundFrom(uint64_t from);
    QString textOf(uint64_t start, uint64_t length) const;

    platform::UserDefaults& defaults_;
    platform::SerialQueue* engineQueue_;
    std::vector<std::function<void()>> engineWork_; // for the engine queue, after the frame
    QTextDocument* document_;
    IdleCompaction compaction_{*document_}; // text edits end through it
    _Glyphwork* gw_ = nullptr;
    OrvEnginePtr engine_;
    // The commands' parse made ahead (parseCommandsAhead); invalid once adopted.
    std::future<std::unique_ptr<KeptCommandParse>> commandsParse_;
    ThemePtr theme_;
    ThemePtr defaultsTheme_;
    QString rawTheme_;
    bool hasRawTheme_ = false;
    TokenPtr previousMap_; // the token map detached by the edit being processed
    token* mapHint_ = nullptr; // a block of previousMap_ at or before the edit
    // The cached blocks far after the last edits, kept out of the engine's map so that a
    // keystroke does not move them all: their offsets lag by detachedDelta_ until an
    // edit comes near them or needs the whole map.
    TokenPtr detached_;
    int64_t detachedDelta_ = 0;
    // The map's blocks and then the detached ones, in their order, for the walks over many
    // blocks (spliceMap keeps it; whatever replaces the map otherwise forgets it).
    BlockOrder blockOrder_;
    // Moves the map's cursor toward `location`, over the blocks that end before it, as the
    // block search from the cursor would walk: the search is then a step. `known`: the last
    // such block, when reattachDetachedNear just passed it.
    void moveMapCursorToward(uint64_t location, token* known = nullptr);
    void reattachDetached();
    bool editNearDetached(uint64_t editEnd) const;
    std::vector<platform::UserDefaults::Observation> observations_;
    std::array<QTextCharFormat, kThemeSlotCount> slotFormats_;
    std::array<bool, kThemeSlotCount> slotUsed_{};
    bool baseNeedsSpan_ = false; // the base slot holds more than the document's defaults
    std::vector<QTextCharFormat> extras_;
    QFont defaultFont_;
    QColor backgroundColor_ = Qt::white;
    QColor foregroundColor_ = Qt::black;
    QSizeF inset_{5.0, 5.0};
    double lineHeight_ = 1.0;
    double zoom_ = 1.0;
    uint64_t lastSelectionCount_ = 0; // ranges of the last edit over several selections
    uint64_t textAlignment_ = 0;
    uint64_t writingDirection_ = 0;
    bool useCustomTextAlignment_ = false;
    bool useCustomWritingDirection_ = false;
    bool useSyntaxHighlighting_ = true;
    bool useElasticTabstops_ = false;
    bool hasElasticTabStops_ = false; // stops were set and must be cleared when turned off
    double elasticTabStopMinWidth_ = 12.0;
    bool isTyping_ = false;
    bool limitFeatures_ = false;
    uint64_t slotEdits_ = 0; // the last change left this many edits in the engine's slots, one each
    // While a change at many ranges is re-styled run by run, the blocks whose formats
    // changed are gathered here and marked dirty when the run is done: each mark of its
    // own cleared the marked blocks once more.
    std::optional<CharRange> deferredDirty_;
    int16_t debugLogLevel_ = 0;
    // The background re-style: everything from pendingFrom_ on waits for it.
    uint64_t pendingFrom_ = CharRange::kNotFound;
    uint64_t generation_ = 0;
    // UTF-16 units on each side of what a view shows that a change at many ranges still
    // re-styles at once: a screenful of lines either way, so scrolling a little never
    // meets a deferred style.
    static constexpr uint64_t kShownMargin = 4 * 1024;
    // Main-thread time one turn of the event loop gives to styling deferred ranges.
    static constexpr int64_t kDeferredSliceNanoseconds = 4'000'000;
    std::vector<DeferredRange> deferred_; // in text order, apart
    struct ParsedRange {
        CharRange range;
        TokenPtr root;
    };
    std::vector<ParsedRange> parsedDeferred_; // come back from the engine queue, in text order
    uint64_t deferredGeneration_ = 0;
    QList<QObject*> views_; // views given the appearance, restyled with each theme
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// SPDX-License-Identifier: MIT
#include "editor/orv_engine.h"

#include "editor/document_lists.h"
#include "editor/engine_queries.h"

#include "platform/queue_names.h"
#include "platform/user_defaults.h"
#include "processor/critic.h"
#include "processor/d_string.h"
#include "processor/token.h"
#include "processor/token_arena.h"
#include "processor/token_types.h"
#include "processor/transclude.h"
#include "processor/writer_driver.h"

#include <cstdio>

namespace editor {
namespace {

// Turns a note's text into preview HTML and database tables on a serial queue. An edit or a new
// consumer leads to processORVFromTextStorage, which drops the run when the observed products
// already carry the text's stamp, folds it into a later one when a run is in progress, or copies
// the text and hands it to coreRun. A run parses once; the token tree and output ranges that parse
// leaves in the processor engine then feed the scroll point and the tables, so they must be used
// before the next parse.
struct ExtensionKey {
    const char* key;
    uint64_t bit;
};
constexpr ExtensionKey kExtensionKeys[] = {
    {"EXT_COMPLETE", EXT_COMPLETE},       {"EXT_SNIPPET", EXT_SNIPPET},
    {"EXT_SMART", EXT_SMART},             {"EXT_NOTES", EXT_NOTES},
    {"EXT_NO_LABELS", EXT_NO_LABELS},     {"EXT_CRITIC", EXT_CRITIC},
    {"EXT_CRITIC_ACCEPT", EXT_CRITIC_ACCEPT}, {"EXT_CRITIC_REJECT", EXT_CRITIC_REJECT},
    {"EXT_RANDOM_FOOT", EXT_RANDOM_FOOT}, {"EXT_TRANSCLUDE", EXT_TRANSCLUDE},
    {"EXT_RANDOM_LABELS", EXT_RANDOM_LABELS},
};

// Byte offset of the character (UTF-16 unit) offset `units` in UTF-8 `text`.
size_t byteOffsetOfUnits(std::string_view text, uint64_t units) {
    // Walks whole characters by their lead byte; one of four bytes counts as two units, a
    // surrogate pair. For "aé😀b" and 4 units the steps are 1, 2 and 4 bytes, so the answer is 7,
    // the "b". An offset inside a pair lands after the character, never within its bytes.
    uint64_t seen = 0;
    size_t i = 0;
    while (i < text.size() && seen < units) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t width = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        seen += width == 4 ? 2 : 1;
        i += width;
    }
    // A sequence cut short at the end can carry `i` past the text, hence the clamp.
    return i < text.size() ? i : text.size();
}

// Relies on the six heading types being consecutive in the token enum.
bool isAtxHeading(const token* t) { return t->type >= BLOCK_H1 && t->type <= BLOCK_H6; }

// The deepest token at `offset` whose HTML can carry the scroll point, by the output
// ranges the last export recorded.
token* deepestChildOfToken(token* t, size_t offset, output_ranges& ranges) {
    // Descends one level per call and judges the result on the way back up, so each enclosing
    // token can stand in for an inner one without usable output. With no child at the offset, the
    // token itself is the answer.
    token* child = token_child_for_offset(t, offset);
    if (!child)
        return t;
    if (child->type == BLOCK_EMPTY) {
        if (child->child && child->child->type == BLOCK_PARA)
            return deepestChildOfToken(child, offset, ranges);
        // Blank space gives no place of its own: step back to the nearest sibling that is not
        // empty. A heading is taken whole; for another block the offset moves to its last byte, so
        // the descent below ends at its final token. A block at 10 with length 5 gives 14.
        while (child->type == BLOCK_EMPTY && child->prev())
            child = child->prev();
        if (isAtxHeading(child))
            return child;
        offset = child->len ? child->start + child->len - 1 : child->start;
    }
    if (!child->child)
        return child;
    token* inner = deepestChildOfToken(child, offset, ranges);
    if (!inner)
        return child;
    if (inner->type == NEWLINE || inner->type == NEWLINE_SPACE) {
        // A line end is replaced by the token before it. Null here means the line end came first,
        // and the caller one level up then falls back to its own child.
        inner = inner->prev();
        if (!inner)
            return nullptr;
    }
    const output_range* in = ranges.find(inner);
    const output_range* around = ranges.find(child);
    const uint32_t innerStart = in ? in->start : 0;
    const uint32_t childStart = around ? around->start : 0;
    // A start of 0 inside a token whose own output starts later cannot be a real position, so such
    // a range counts as unrecorded. With inner 0 and child 40 this test fails; with both at 0 it
    // holds.
    if (in && in->len != 0 && (innerStart != 0 || childStart == 0))
        return inner;
    // A marker the writer passed over stands where its pair's output begins or ends.
    return inner->type == SKIPPED || (in && in->hidden) ? inner : child;
}

} // namespace

uint64_t orvExtensions(const platform::UserDefaults& defaults) {
    // Compatibility is tested first because it replaces the other keys rather than adding to them.
    if (defaults.boolForKey("EXT_COMPATIBILITY"))
        return EXT_COMPATIBILITY | EXT_NO_LABELS | EXT_RESERVED;
    uint64_t bits = 0;
    for (const ExtensionKey& k : kExtensionKeys)
        if (defaults.boolForKey(k.key))
            bits |= k.bit;
    return bits;
}

ORVEngine::Settings ORVEngine::settingsFromDefaults(const platform::UserDefaults& defaults) {
    Settings s;
    s.extensions = orvExtensions(defaults);
    s.language = static_cast<unsigned short>(defaults.integerForKey("orvLanguage"));
    s.liveUpdatePreview = defaults.integerForKey("liveUpdatePreview");
    s.debugLevel = static_cast<int16_t>(defaults.integerForKey("GWDebugLevel"));
    return s;
}

// The processor engine and its source, reused by every parse. Its tokens come from
// an arena kept between parses: a parse makes a token every few bytes, and letting a
// whole tree go at once costs nothing, where freeing it token by token cost more than
// the parse. The tree stays readable until the next parse begins.
struct ORVEngine::ProcessorEngine {
    ProcessorEngine(uint64_t extensions, unsigned short language)
        : engine(orv_engine_create_with_dstring(d_string_new(""), extensions)) {
        orv_engine_set_language(engine, language);
        engine->tokens = &tokens;
        engine->ranges = &ranges;
    }
    ~ProcessorEngine() {
        orv_engine_free(engine, true); // before the arena its tokens live in
    }
    // Lets the last parse's tree go, so the arena can be reused.
    void forgetLastParse() {
        // The engine lets go of its tree before the arena is cleared, so it is not left holding
        // tokens whose memory is being reused.
        orv_engine_reset(engine);
        tokens.clear();
        ranges.clear();
    }
    token_arena tokens;
    output_ranges ranges; // where each token's HTML lies, from the last export
    orv_engine* engine;
};

// Members are initialised in the order the header declares them: `extensions_` must stay before
// `processor_`, which reads it, and `queue_` comes last, so no run can start before the rest
// exists.
ORVEngine::ORVEngine(ORVMainThread& mainThread, Settings settings)
    : main_(mainThread), settings_(settings), extensions_(settings.extensions | EXT_COMPLETE),
      processor_(std::make_unique<ProcessorEngine>(extensions_, settings.language)),
      queue_(std::string(platform::kEngineQueueName)) {}

ORVEngine::~ORVEngine() {
    *alive_ = false;
    // Queued runs use the members, so they must finish first. A rerun they have posted to the main
    // thread finds `alive_` false and returns without touching the engine.
    queue_.drain();
    setConnectedTextStorage(nullptr);
    const char* names[] = {nullptr, "Asset", "Change", "Reference", "TOC", "Data"};
    // Starts at 1: a preview observer still registered is not reported.
    for (int i = 1; i < 6; ++i)
        if (counters_[i] != 0)
            std::fprintf(stderr, "Incorrect %s observer count %llu\n", names[i],
                         static_cast<unsigned long long>(counters_[i]));
}

uint64_t ORVEngine::counter(Product p) const {
    std::lock_guard lock(observersLock_);
    return counters_[static_cast<int>(p)];
}

void ORVEngine::startObserving(Product p) {
    uint64_t now = 0;
    {
        std::lock_guard lock(observersLock_);
        now = ++counters_[static_cast<int>(p)];
    }
    // Only the step from 0 to 1 asks for a run, since later consumers share the product. The call
    // stays outside the locked block because skipRun takes the same non-recursive mutex and would
    // deadlock.
    if (now == 1)
        processORVFromTextStorage(storage_, true);
}

void ORVEngine::stopObserving(Product p) {
    std::lock_guard lock(observersLock_);
    uint64_t& c = counters_[static_cast<int>(p)];
    if (c > 0) // an unpaired stop is the caller's error; the counter never wraps
        --c;
}

void ORVEngine::setConnectedTextStorage(ORVTextStorage* storage) {
    if (storage == storage_)
        return;
    // A run in progress is not cancelled: it works on its own copy of the old text. A rerun reads
    // `storage_` only when it starts, so it sees the new storage.
    storage_ = storage;
    if (storage_)
        processORVFromTextStorage(storage_, false);
}

void ORVEngine::textStorageDidChange(const ORVTextStorage* storage) {
    if (storage && storage == storage_)
        processORVFromTextStorage(storage_, true);
}

void ORVEngine::setTransclusionPaths(std::optional<std::string> filePath, std::optional<std::string> folderPath) {
    // Both paths change under one lock, so a run never pairs one note's file with another's
    // folder. Setting them starts no run; the next one picks them up.
    std::lock_guard lock(stateLock_);
    filePath_ = std::move(filePath);
    folderPath_ = std::move(folderPath);
}

void ORVEngine::setTocSearchQuery(std::string query) {
    std::lock_guard lock(stateLock_);
    tocSearchQuery_ = std::move(query);
}

std::optional<std::string> ORVEngine::previewHTML() const {
    std::lock_guard lock(stateLock_);
    return previewHTML_;
}

bool ORVEngine::skipRun(uint64_t stamp) {
    const DocumentDatabase::Stamps& s = database_.stamps();
    // The order must match the Product enum, since the same index reads `counters_`. With stamp 7,
    // an observed preview at 7 and an observed toc at 5, the toc forces the run; a product nobody
    // observes is passed over, and with no observers the answer is to skip.
    const uint64_t stamps[6] = {previewStamp_.load(), s.asset.load(), s.change.load(), s.reference.load(), s.toc.load(), s.data.load()};
    std::lock_guard lock(observersLock_);
    for (int i = 0; i < 6; ++i)
        if (counters_[i] != 0 && stamps[i] != stamp)
            return false;
    return true;
}

void ORVEngine::processORVFromTextStorage(ORVTextStorage* storage, bool inBackground) {
    if (!storage)
        return;
    const uint64_t stamp = storage->undoStackHash();
    if (skipRun(stamp))
        return;
    {
        std::lock_guard lock(runLock_);
        // An edit during a run only leaves a flag. However many arrive, they ask for one rerun,
        // which reads the text afresh.
        if (isUpdating_) {
            needsFinalUpdate_ = true;
            return;
        }
        isUpdating_ = true;
    }
    // Read on this (the main) thread: the storage belongs to it.
    auto input = std::make_shared<RunInput>(
        RunInput{storage->string(), storage->editedLocation(), stamp, storage->undoStackPointer(), storage->isDirty()});

    auto run = [this, input, alive = alive_] {
        coreRun(*input);
        bool pending = false;
        {
            // Ending the run and reading the flag are one step under the lock. An edit either set
            // the flag before this point or finds `isUpdating_` false and starts its own run, so
            // none is lost.
            std::lock_guard lock(runLock_);
            isUpdating_ = false;
            pending = needsFinalUpdate_;
        }
        if (!pending)
            return;
        // The rerun starts from the main thread, which owns the storage; this thread
        // never waits for it.
        main_.after(kFinalUpdateDelay, [this, alive] {
            if (!*alive)
                return;
            // Cleared before the call, because the call may set it again when another run has
            // started meanwhile; clearing afterwards would lose that request.
            needsFinalUpdate_ = false;
            processORVFromTextStorage(storage_, true);
        });
    };
    if (inBackground)
        queue_.async(std::move(run));
    else
        queue_.sync(run); // no run is in progress, and engine Q never waits for this thread
}

void ORVEngine::prepareSource(DString* source) {
    const uint64_t bits = extensions_;
    // The steps change the source in turn, so the critic pass works on what the header, footer and
    // transclusion steps left. Transclusion is passed over unless both the file and the folder are
    // known.
    if (!(bits & EXT_COMPATIBILITY)) {
        orv_prepend_orv_header(source);
        orv_append_orv_footer(source);
    }
    if (bits & EXT_TRANSCLUDE) {
        std::optional<std::string> file, folder;
        {
            std::lock_guard lock(stateLock_);
            file = filePath_;
            folder = folderPath_;
        }
        if (file && folder)
            orv_transclude_source(source, folder->c_str(), file->c_str(), EXPORT_HTML_ASSETS, nullptr, nullptr);
    }
    if (!(bits & EXT_CRITIC))
        return;
    // Bits 10 and 11 select the mode: 0x400 gives 1 and accepts, 0x800 gives 2 and rejects.
    // Neither or both give 0 or 3, and the markup stays for the parser.
    switch ((bits >> 10) & 3) {
    case 1:
        orv_critic_markup_accept(source);
        break;
    case 2:
        orv_critic_markup_reject(source);
        break;
    default:
        break;
    }
}

std::string ORVEngine::parse(const std::string& text) {
    processor_->forgetLastParse();
    orv_engine* e = processor_->engine;
    DString* source = e->source;
    // The source string is emptied in place and refilled, so its buffer serves every parse. A
    // conversion that yields nothing comes back as an empty string.
    source->length = 0;
    source->text[0] = '\0';
    d_string_append_c_array(source, text.data(), text.size());
    prepareSource(source);
    DStringPtr html(orv_engine_convert_to_data(e, EXPORT_HTML_ASSETS, nullptr));
    return html ? std::string(d_string_view(html.get())) : std::string();
}

std::optional<size_t> ORVEngine::htmlOffsetForTextOffset(uint64_t offset) const {
    token* root = processor_->engine->root;
    if (!root)
        return std::nullopt;
    const token* t = deepestChildOfToken(root, offset, processor_->ranges);
    if (!t)
        return std::nullopt;
    const output_range* r = processor_->ranges.find(t);
    // The scroll point goes at the end of the token's HTML: start 120 and length 15 give 135. A
    // token without a recorded range gives 0, the very beginning.
    return r ? static_cast<size_t>(r->start) + r->len : size_t{0};
}

void ORVEngine::processPreview(std::string html, const RunInput& input) {
    if (input.stamp == previewStamp_)
        return;
    if (settings_.liveUpdatePreview > 0) {
        // When the preview follows saving, unsaved text or an unchanged undo position keeps the
        // old HTML. The stamp is still recorded, so skipRun regards the preview as done for this
        // text.
        if (input.dirty || undoStackPointer_ == input.undoPointer) {
            previewStamp_ = input.stamp;
            undoStackPointer_ = input.undoPointer;
            return;
        }
    }
    if (input.point) {
        const size_t byte = byteOffsetOfUnits(input.text, *input.point);
        // The bound matters because inserting past the end of a string throws.
        if (const std::optional<size_t> at = htmlOffsetForTextOffset(byte); at && *at <= html.size()) {
            if (*at == 0)
                std::fputs("Incorrect insertion\n", stderr);
            html.insert(*at, kScrollPointSpan);
        }
    }
    {
        std::lock_guard lock(stateLock_);
        if (previewHTML_ != html)
            previewHTML_ = std::move(html);
    }
    // Set after the HTML is stored, so a stamp recorded here is not visible before its preview.
    previewStamp_ = input.stamp;
    undoStackPointer_ = input.undoPointer;
}

void ORVEngine::coreRun(const RunInput& input) {
    ++runs_;
    std::string html = parse(input.text);
    if (counter(Product::preview) > 0)
        processPreview(std::move(html), input);

    std::optional<std::string> file, folder;
    std::string query;
    {
        // Copied out so the lock is not held during the database work, which would block the main
        // thread's calls to previewHTML and the setters.
        std::lock_guard lock(stateLock_);
        file = filePath_;
        folder = folderPath_;
        query = tocSearchQuery_;
    }
    orv_engine* e = processor_->engine;
    // An observer of `data` needs every table, so it switches on each of the steps below, whatever
    // their own counters say.
    const bool data = counter(Product::data) > 0;
    database_.withExclusiveTransaction([&] {
        if ((counter(Product::preview) > 0 || counter(Product::assets) > 0 || data) && !database_.doNotAsk())
            database_.processAssets(e, input.stamp, file, folder);
        if (counter(Product::references) > 0 || data)
            database_.processReferences(e, input.stamp);
        if (counter(Product::changes) > 0 || data)
            database_.processChanges(e, input.stamp);
        if (counter(Product::toc) > 0 || data) {
            // Compared before processTOC brings the table to this stamp; afterwards the two would
            // match and the search would not be repeated over the refilled table.
            const bool rebuilt = database_.stamps().toc != input.stamp;
            database_.processTOC(e, input.stamp);
            if (rebuilt && !query.empty())
                database_.searchText(input.text, query);
        }
        if (data)
            database_.processData(input.stamp);
    });
    // Called after the transaction has closed, so a listener reads finished tables.
    if (dbUpdated_)
        dbUpdated_();
}

void ORVEngine::setSettings(Settings settings) {
    // EXT_COMPLETE is added here as in the constructor; without it the comparison with
    // `extensions_` would see a change each time.
    const uint64_t bits = settings.extensions | EXT_COMPLETE;
    // The change is made on engine Q because runs there read the settings and use the processor
    // engine, which must not be replaced under them.
    queue_.async([this, settings, bits, alive = alive_] {
        const bool rebuild = bits != extensions_ || settings.language != settings_.language;
        settings_ = settings;
        if (!rebuild)
            return;
        extensions_ = bits;
        processor_ = std::make_unique<ProcessorEngine>(bits, settings.language);
        // The text and its hash are unchanged, so without clearing the stamps skipRun would drop
        // the rerun and the products would keep the old settings' output.
        previewStamp_ = 0;
        database_.resetStamps();
        main_.async([this, alive] {
            if (*alive)
                processORVFromTextStorage(storage_, true);
        });
    });
}

void ORVEngine::processORVFromText(const std::string& text) {
    // On engine Q, so it never meets a background run on the processor engine.
    queue_.sync([&] { coreRun(RunInput{text, std::nullopt, ~uint64_t{0}, nullptr, false}); });
}

bool ORVEngine::updateDataForAssistantsWithText(const std::string& text) {
    bool changed = false;
    queue_.sync([&] {
        parse(text);
        orv_engine* e = processor_->engine;
        database_.withExclusiveTransaction([&] { database_.replaceReferences(orv_export_references(e)); });
        // The keys come from the tree just parsed. They are compared as an ordered list, so a mere
        // change of order also counts as changed; the update callback runs in either case.
        std::vector<std::string> keys = autocompletionKeys(e);
        {
            std::lock_guard lock(stateLock_);
            changed = keys != autocompletionReferences_;
            if (changed)
                autocompletionReferences_ = std::move(keys);
        }
        if (dbUpdated_)
            dbUpdated_();
    });
    return changed;
}

std::vector<std::string> ORVEngine::autocompletionReferences() const {
    std::lock_guard lock(stateLock_);
    return autocompletionReferences_;
}

void ORVEngine::ensureTOCUpdatedForTextStorage(const ORVTextStorage& storage) {
    const uint64_t stamp = storage.undoStackHash();
    if (stamp == database_.stamps().toc)
        return;
    const std::string text = storage.string(); // on the storage's thread
    // Only the toc is refilled; the HTML is discarded and the preview stays as it was. Waiting for
    // the queue also keeps this parse from replacing the tree under a run.
    queue_.sync([&] {
        parse(text);
        database_.processTOC(processor_->engine, stamp);
    });
}

std::optional<uint64_t> ORVEngine::headerRangeBeforeLocation(const ORVTextStorage& storage, uint64_t location) {
    ensureTOCUpdatedForTextStorage(storage);
    std::optional<uint64_t> start;
    // The query runs on engine Q too, so it cannot meet a run that is rewriting the table. Writing
    // to a local by reference works because sync returns only after the work is done.
    queue_.sync([&] { start = headerRangeBefore(database_.db(), location); });
    return start;
}

std::optional<uint64_t> ORVEngine::headerRangeAfterLocation(const ORVTextStorage& storage, uint64_t location) {
    ensureTOCUpdatedForTextStorage(storage);
    std::optional<uint64_t> start;
    queue_.sync([&] { start = headerRangeAfter(database_.db(), location); });
    return start;
}

} // namespace editor

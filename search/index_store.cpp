// SPDX-License-Identifier: MIT
#include "search/index_store.h"

#include "appcore/sqlite_util.h"
#include "search/bloom_index.h"
#include "search/bloom_query.h"
#include "search/bloom_view.h"
#include "search/bloom_words.h"
#include "search/filter_slices.h"
#include "search/filter_table.h"
#include "search/index_file_check.h"
#include "search/index_file_load.h"
#include "search/folded_keys.h"
#include "search/match_rules.h"
#include "search/new_marks.h"
#include "search/pair_slices.h"
#include "search/pairs_table.h"
#include "search/phrase_pairs.h"
#include "search/worker_threads.h"
#include "search/sqlite_statement.h"
#include "search/statement_cache.h"

#include <algorithm>
#include <atomic>
#include <array>
#include <cstdio>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <thread>
#include <utility>

namespace zephnote::search {

namespace {

void bind_text(sqlite3_stmt* s, int index, std::string_view text) {
    sqlite3_bind_text64(s, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// Steps a statement to its end (RETURNING rows are handed to `row`); the first result
// that is neither a row nor the end, or SQLITE_DONE.
template <class Row> int run(sqlite3_stmt* s, Row&& row) {
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW)
        row(s);
    return rc;
}
int run(sqlite3_stmt* s) {
    return run(s, [](sqlite3_stmt*) {});
}

std::string text_of(std::string_view view) {
    return std::string(view);
}

// Beyond this many changed rows a search writes them with one statement per new value
// (rowids passed as a JSON list) instead of one statement per row: SQLite then seeks the
// rows in order and keeps its buffers from one to the next.
constexpr size_t kOneByOne = 32;

// The filters of the rows ahead are asked for while one row is tested: a test reads a few
// bytes at scattered places, and the loads overlap instead of waiting one by one.
constexpr size_t kPrefetchAhead = 8;

// Beyond kOneByOne changed rows, when at least one row in this many of their rowid range
// changes, a search writes them in one pass over the range, each row's new value read from
// a bound string by its rowid: a pass costs little for a row left as it is, and spares the
// list of rowids SQLite would otherwise gather and seek row by row (a short query changes
// most rows: at 100,000 notes "s" to "st" rewrites 65,000).
constexpr uint64_t kDenseShare = 4;
// Matches kept unwritten take a byte for every rowid from the lowest to the highest row
// they hold: kept only while that span is at most this many bytes a row of the copy (and
// a little more, for small stores), so a store whose rowids lie far apart writes instead.
constexpr uint64_t kKeptBytesPerRow = kDenseShare;
constexpr uint64_t kKeptBytesSpare = 1024;
// Values a pass over the range writes: one digit each.
constexpr int64_t kDigitValues = 10;

// For changes (rowid, new value; in rowid order) that a pass over their rowid range
// writes: each row's new value as a digit at its place from the first rowid, 'x' where
// the value stays.
template <class Change>
std::optional<std::string> dense_digits(const std::vector<Change>& changes) {
    const uint64_t first = static_cast<uint64_t>(changes.front().rowid);
    const uint64_t span = static_cast<uint64_t>(changes.back().rowid) - first;
    if (span >= kDenseShare * changes.size()) return std::nullopt;
    std::string digits(static_cast<size_t>(span) + 1, 'x');
    for (const Change& c : changes) {
        if (c.match < 0 || c.match >= kDigitValues) return std::nullopt;
        digits[static_cast<size_t>(static_cast<uint64_t>(c.rowid) - first)] =
            static_cast<char>('0' + c.match);
    }
    return digits;
}

// Rows a thread takes at a time when a search runs on every core: enough that taking a
// block costs nothing beside testing it, few enough that the threads end together when
// some notes' files are much longer than others.
constexpr size_t kRowsPerBlock = 64;

// Rows ahead whose neighbouring words are asked for while a phrase search tests one row's:
// the test itself is a few instructions, so the loads must be asked for well ahead to
// overlap.
constexpr size_t kPairsAhead = 16;

// Filters moved out of their rows per step after a load: a few milliseconds' work, so a
// search waiting for the store's lock is not held up.
constexpr int kFiltersMovedPerStep = 256;

} // namespace

// What earlier searches found out about the notes' phrases. A phrase test reads the note's
// file, and a note that lacks a phrase also lacks every longer phrase that contains it: a
// phrase typed again, or made longer as the user types on, reads only the notes that may
// hold it. Each row forgets when its filter or key is written, which is what the indexer
// does when it learns that the note's file changed.
struct PhraseMemo {
    static constexpr size_t kSlots = 16; // phrases remembered; one bit each per row
    using Bits = uint16_t;
    struct Slot {
        std::string phrase; // normalised; empty for a free slot
        uint64_t used = 0;
    };
    std::array<Slot, kSlots> slots;
    uint64_t clock = 0;
    bool holds_any() const {
        return std::any_of(slots.begin(), slots.end(), [](const Slot& s) { return !s.phrase.empty(); });
    }
    std::string settings; // the configuration the answers were found with

    // How one search uses the memo for each of its phrases.
    struct Use {
        int same = -1;      // the slot of this very phrase
        Bits within = 0;    // slots of phrases found inside this one
        int record = -1;    // where this search's answers are kept
    };
};

struct IndexStore::Copy {
    struct Row {
        int64_t rowid = 0;
        bool has_key = false;
        std::string key;
        std::unique_ptr<unsigned char[]> blob;
        size_t length = 0;
        std::optional<bloom_view> filter; // points into blob
        // The neighbouring words of the note's file, from the text the filter was built
        // from when the pass that read it handed them over; forgotten when the row is
        // written again or takes another key, not when its filter is only read in. Set
        // through Copy::set_pairs, which keeps their bits beside the row's memo too.
        PhrasePairs pairs;

        void set_blob(const void* bytes, size_t length) {
            blob.reset(new unsigned char[length ? length : 1]);
            if (length) memcpy(blob.get(), bytes, length);
            this->length = length;
            filter = bloom_view_of_blob(blob.get(), length);
        }
        const char* key_text() const { return has_key ? key.c_str() : nullptr; }
    };

    std::vector<Row> rows; // in rowid order
    // What a search reads of every row, beside `rows` and in the same order: a search
    // walks these and touches a Row only where it must.
    struct Hot {
        int64_t match = 0;
        FilterSlices::Slot slot; // where the sliced copy keeps the filter
    };
    std::vector<Hot> hot;
    // What a phrase search reads of every row, beside `rows` and in the same order: the
    // bits of the row's neighbouring words and what the memo knows of it. A phrase of two
    // words is first tested on every row's neighbouring words; reached through the rows,
    // that test waited on a row's cache line and then on its bits for every note (three
    // lines of 64 bytes a row, 0.2 microseconds a row at 10,000 notes).
    struct PhraseHot {
        PhrasePairs::View pairs;
        FilterSlices::Slot pair_slot; // where pair_slices keeps the pairs
        PhraseMemo::Bits known = 0; // per memo slot: the answer below is known
        PhraseMemo::Bits found = 0;

        void recall(const std::vector<PhraseMemo::Use>& uses, PhraseAnswer* answers) const {
            const auto absent = static_cast<PhraseMemo::Bits>(known & ~found);
            for (size_t j = 0; j < uses.size(); ++j) {
                const PhraseMemo::Use& use = uses[j];
                answers[j] = PhraseAnswer::unknown;
                if (use.same >= 0 && (known >> use.same & 1))
                    answers[j] = (found >> use.same & 1) ? PhraseAnswer::present
                                                                 : PhraseAnswer::absent;
                else if (absent & use.within)
                    answers[j] = PhraseAnswer::absent;
            }
        }
        void remember(const std::vector<PhraseMemo::Use>& uses, const PhraseAnswer* answers) {
            for (size_t j = 0; j < uses.size(); ++j) {
                if (uses[j].record < 0) continue;
                const auto bit = static_cast<PhraseMemo::Bits>(1u << uses[j].record);
                known &= static_cast<PhraseMemo::Bits>(~bit);
                found &= static_cast<PhraseMemo::Bits>(~bit);
                if (answers[j] == PhraseAnswer::unknown) continue;
                known |= bit;
                if (answers[j] == PhraseAnswer::present) found |= bit;
            }
        }
    };
    std::vector<PhraseHot> phrase_hot;
    std::unordered_map<std::string, int64_t> rowid_of_key;
    bool valid = false;
    // Whether the rows were read with their filters. The notes list, a search for no text
    // and the update pass need only keys and matches: a copy read for them leaves the
    // filters, most of an index's bytes, in SQLite until a search tests them, which on
    // opening a cached index spares copying tens of megabytes the list does not look at.
    bool with_filters = false;
    PhraseMemo memo;
    FilterSlices slices; // the rows' filters turned on their side, for searches
    PairSlices pair_slices; // the rows' neighbouring words so, for phrase searches
    FoldedKeys folded_keys; // the rows' keys, for the key bonus

    // How a search over these phrases (the compiled query's) reads and adds to the memo.
    std::vector<PhraseMemo::Use> plan_phrases(const std::vector<std::string>& phrases,
                                              const bloom_config& config) {
        std::vector<PhraseMemo::Use> uses(phrases.size());
        if (phrases.empty()) return uses;
        const std::string settings = settings_of(config);
        if (settings != memo.settings) { // answers found with other settings mean nothing
            // A row knows answers only for slots that hold a phrase: after a load none
            // does, and the first phrase typed does not walk every row for nothing.
            if (memo.holds_any())
                for (PhraseHot& h : phrase_hot)
                    h.known = 0;
            memo = PhraseMemo();
            memo.settings = settings;
        }
        PhraseMemo::Bits needed = 0;
        for (size_t j = 0; j < phrases.size(); ++j) {
            if (phrases[j].empty()) continue;
            for (size_t slot = 0; slot < PhraseMemo::kSlots; ++slot) {
                const std::string& known = memo.slots[slot].phrase;
                if (known.empty() || phrases[j].find(known) == std::string::npos) continue;
                if (known == phrases[j]) uses[j].same = static_cast<int>(slot);
                uses[j].within |= static_cast<PhraseMemo::Bits>(1u << slot);
                memo.slots[slot].used = ++memo.clock;
            }
            needed |= uses[j].within;
        }
        for (size_t j = 0; j < phrases.size(); ++j) {
            if (phrases[j].empty()) continue;
            uses[j].record = uses[j].same >= 0 ? uses[j].same : take_slot(phrases[j], needed);
            if (uses[j].record >= 0) {
                needed |= static_cast<PhraseMemo::Bits>(1u << uses[j].record);
                for (size_t k = j + 1; k < phrases.size(); ++k)
                    if (phrases[k] == phrases[j]) uses[k].same = uses[k].record = uses[j].record;
            }
        }
        return uses;
    }

    // The least recently used slot that this search does not read, emptied for the phrase;
    // -1 when every slot is in use.
    int take_slot(const std::string& phrase, PhraseMemo::Bits needed) {
        int best = -1;
        for (size_t slot = 0; slot < PhraseMemo::kSlots; ++slot) {
            if (needed >> slot & 1) continue;
            if (best < 0 || memo.slots[slot].used < memo.slots[static_cast<size_t>(best)].used)
                best = static_cast<int>(slot);
        }
        if (best < 0) return best;
        const auto keep = static_cast<PhraseMemo::Bits>(~(1u << best));
        if (!memo.slots[static_cast<size_t>(best)].phrase.empty()) // else no row knows the slot
            for (PhraseHot& h : phrase_hot)
                h.known &= keep;
        memo.slots[static_cast<size_t>(best)] = {phrase, ++memo.clock};
        return best;
    }

    static std::string settings_of(const bloom_config& c) {
        char numbers[128];
        std::snprintf(numbers, sizeof numbers, "%llu %llu %llu %a %d%d%d%d ",
                      static_cast<unsigned long long>(c.m), static_cast<unsigned long long>(c.k),
                      static_cast<unsigned long long>(c.max_len), c.error, c.stem, c.stop, c.partial,
                      c.tags);
        return std::string(numbers) + (c.dir ? c.dir : "");
    }

    size_t at(const Row& row) const { return static_cast<size_t>(&row - rows.data()); }

    // The row's neighbouring words, their bits beside it for phrase searches.
    void set_pairs(Row& row, PhrasePairs pairs) {
        row.pairs = std::move(pairs);
        PhraseHot& h = phrase_hot[at(row)];
        h.pairs = row.pairs.view();
        pair_slices.place(h.pair_slot, row.rowid, h.pairs);
    }

    void refresh_pair_slices() {
        pair_slices.refresh([this](int64_t rowid) {
            const Row* row = find(rowid);
            return row ? row->pairs.view() : PhrasePairs::View{};
        });
    }

    Row* find(int64_t rowid) {
        const auto at = std::lower_bound(rows.begin(), rows.end(), rowid,
                                         [](const Row& r, int64_t id) { return r.rowid < id; });
        return at != rows.end() && at->rowid == rowid ? &*at : nullptr;
    }

    // The row of a rowid, made in its place when missing (new rows usually come last).
    Row& place(int64_t rowid) {
        if (rows.empty() || rows.back().rowid < rowid) {
            folded_keys.forget();
            rows.emplace_back();
            hot.emplace_back();
            phrase_hot.emplace_back();
            rows.back().rowid = rowid;
            return rows.back();
        }
        const auto at = std::lower_bound(rows.begin(), rows.end(), rowid,
                                         [](const Row& r, int64_t id) { return r.rowid < id; });
        if (at != rows.end() && at->rowid == rowid) return *at;
        folded_keys.forget();
        hot.emplace(hot.begin() + (at - rows.begin()));
        phrase_hot.emplace(phrase_hot.begin() + (at - rows.begin()));
        Row& made = *rows.emplace(at);
        made.rowid = rowid;
        return made;
    }

    void erase(int64_t rowid) {
        Row* row = find(rowid);
        if (!row) return;
        if (row->has_key) {
            const auto key = rowid_of_key.find(row->key);
            if (key != rowid_of_key.end() && key->second == rowid) rowid_of_key.erase(key);
        }
        const auto at = row - rows.data();
        slices.release(hot[static_cast<size_t>(at)].slot);
        pair_slices.release(phrase_hot[static_cast<size_t>(at)].pair_slot);
        folded_keys.forget();
        hot.erase(hot.begin() + at);
        phrase_hot.erase(phrase_hot.begin() + at);
        rows.erase(rows.begin() + at);
    }

    // The row's pairs stay, as its filter does: a move renames the file, whose words are
    // the same; a write of its text drops both.
    void set_key(Row& row, std::string_view key) {
        phrase_hot[at(row)].known = 0; // another file
        folded_keys.forget();
        if (row.has_key) {
            const auto old = rowid_of_key.find(row.key);
            if (old != rowid_of_key.end() && old->second == row.rowid) rowid_of_key.erase(old);
        }
        row.has_key = true;
        row.key.assign(key);
        rowid_of_key[row.key] = row.rowid;
    }

    // A row that an INSERT … RETURNING rowid, match wrote with this key and filter.
    Row& take_inserted(sqlite3_stmt* r, std::string_view key, const DString& blob) {
        Row& row = place(sqlite3_column_int64(r, 0));
        set_key(row, key); // which forgets what the memo knew of the row
        row.set_blob(blob.text, blob.length);
        set_pairs(row, PhrasePairs()); // the row's note was read again
        Hot& h = hot[static_cast<size_t>(&row - rows.data())];
        slices.place(h.slot, row.rowid, row.filter);
        h.match = sqlite3_column_int64(r, 1);
        return row;
    }

    // Runs a statement that changes rows, handing each row it returns to `mirror` while
    // the copy is valid; a statement that fails leaves the copy invalid (it is read again
    // when next needed). SQLite's last result, SQLITE_DONE on success.
    template <class Mirror> int run_mirrored(sqlite3_stmt* s, Mirror&& mirror) {
        const int rc = run(s, [&](sqlite3_stmt* r) {
            if (valid) mirror(r);
        });
        if (rc != SQLITE_DONE) valid = false;
        return rc;
    }

    std::optional<int64_t> rowid_of(std::string_view key) const {
        const auto it = rowid_of_key.find(std::string(key));
        if (it == rowid_of_key.end()) return std::nullopt;
        return it->second;
    }

    // The words' answer of every row with the compiled query (1 or 0) into `wanted`, from
    // the sliced filters; the rows they cannot answer (a phrase to read, a filter written
    // since its slot was, a size too rare to slice) are listed in `one_by_one`, in order,
    // their answer left 0.
    void answer_sliced(bloom_compiled_query* compiled, std::vector<int>& wanted,
                       std::vector<size_t>& one_by_one) {
        slices.refresh([this](int64_t rowid) -> std::optional<bloom_view> {
            const Row* row = find(rowid);
            return row ? row->filter : std::nullopt;
        });
        struct Answers {
            std::vector<uint64_t> yes, maybe;
        };
        std::vector<Answers> classes(slices.class_count());
        for (size_t c = 0; c < classes.size(); c++) {
            const auto cls = static_cast<int32_t>(c);
            if (!slices.sliced(cls)) continue;
            const bloom_sliced_view view = slices.view(cls);
            classes[c].yes.resize(view.lanes);
            classes[c].maybe.resize(view.lanes);
            bloom_query_compiled_test_sliced(compiled, view, classes[c].yes.data(),
                                             classes[c].maybe.data());
        }
        for (size_t i = 0; i < hot.size(); i++) {
            const FilterSlices::Slot slot = hot[i].slot;
            wanted[i] = 0;
            // A row has a slot when its blob is a filter; one that is not matches nothing.
            if (slot.cls < 0) continue;
            const Answers& answers = classes[static_cast<size_t>(slot.cls)];
            if (answers.yes.empty() || !slices.current(slot)) { // a rare size, or a new filter
                one_by_one.push_back(i);
                continue;
            }
            const size_t lane = slot.at / 64;
            const uint64_t bit = uint64_t{1} << (slot.at % 64);
            if (answers.yes[lane] & bit)
                wanted[i] = 1;
            else if (answers.maybe[lane] & bit)
                one_by_one.push_back(i);
        }
    }

    // Adds 2 to wanted[i] for every row i whose key has the bonus.
    void add_key_bonus(const KeyBonus& bonus, std::vector<int>& wanted) {
        const std::optional<std::string_view> needle = bonus.folded_needle();
        if (!needle || needle->empty()) {
            for (size_t i = 0; i < rows.size(); i++) {
                // Keys live apart from the rows: a miss per row unless asked for ahead.
                if (i + kPrefetchAhead < rows.size()) __builtin_prefetch(rows[i + kPrefetchAhead].key.data());
                if (bonus.contains(rows[i].key_text())) wanted[i] += 2;
            }
            return;
        }
        if (!folded_keys.current())
            folded_keys.rebuild(rows.size(), [this](size_t i) { return rows[i].key_text(); });
        folded_keys.each_containing(*needle, [&](size_t i) { wanted[i] += 2; });
    }

    // rows_sql gives rowid, key, filter and match of every row in rowid order; without
    // `filters` the rows keep no filter (the third column is not read).
    int load(sqlite3* db, const char* rows_sql, bool filters) {
        valid = false;
        rows.clear();
        hot.clear();
        phrase_hot.clear();
        memo = PhraseMemo(); // rows read anew know no phrase
        rowid_of_key.clear();
        slices.clear();
        pair_slices.clear();
        folded_keys.forget();
        int rc;
        Statement s = prepare(db, rows_sql, &rc);
        if (!s) return rc;
        rc = run(s.get(), [&](sqlite3_stmt* r) {
            Row& row = rows.emplace_back();
            row.rowid = sqlite3_column_int64(r, 0);
            const auto* key = sqlite3_column_text(r, 1);
            row.has_key = key != nullptr;
            if (key) row.key.assign(reinterpret_cast<const char*>(key));
            if (filters)
                row.set_blob(sqlite3_column_blob(r, 2), static_cast<size_t>(sqlite3_column_bytes(r, 2)));
            hot.emplace_back().match = sqlite3_column_int64(r, 3);
            phrase_hot.emplace_back();
        });
        if (rc != SQLITE_DONE) {
            rows.clear();
            hot.clear();
            phrase_hot.clear();
            return rc;
        }
        for (size_t i = 0; i < rows.size(); i++) {
            const Row& row = rows[i];
            if (row.has_key) rowid_of_key[row.key] = row.rowid;
            slices.place(hot[i].slot, row.rowid, row.filter);
        }
        // Rows written from now on come with their filters.
        with_filters = filters || rows.empty();
        valid = true;
        return SQLITE_DONE;
    }

    // The filters of the rows read without them, from rows_sql as load() takes it: rows
    // written since keep theirs, and the keys and the key bonus's folded copy of them stay
    // as they are. SQLITE_DONE, or the copy is left invalid (read again whole when next
    // needed).
    int read_missing_filters(sqlite3* db, const char* rows_sql) {
        // A pass that indexed every note again has given each row its filter: nothing to
        // read (a scan would still copy every filter out of SQLite).
        if (std::all_of(rows.begin(), rows.end(), [](const Row& row) { return row.blob != nullptr; })) {
            with_filters = true;
            return SQLITE_DONE;
        }
        int rc;
        Statement s = prepare(db, rows_sql, &rc);
        if (!s) {
            valid = false;
            return rc;
        }
        size_t i = 0;
        bool same_rows = true;
        rc = run(s.get(), [&](sqlite3_stmt* r) {
            if (!same_rows || i >= rows.size() || rows[i].rowid != sqlite3_column_int64(r, 0)) {
                same_rows = false;
                return;
            }
            Row& row = rows[i];
            if (!row.blob) {
                row.set_blob(sqlite3_column_blob(r, 2), static_cast<size_t>(sqlite3_column_bytes(r, 2)));
                phrase_hot[i].known = 0;
                slices.place(hot[i].slot, row.rowid, row.filter);
            }
            i++;
        });
        if (rc != SQLITE_DONE || !same_rows || i != rows.size()) {
            valid = false;
            return rc != SQLITE_DONE ? rc : SQLITE_MISMATCH;
        }
        with_filters = true;
        return SQLITE_DONE;
    }
};

// One search's test, one by one, of the rows the sliced filters leave open.
struct IndexStore::RowTest {
    const bloom_config& config;
    const std::vector<PhraseMemo::Use>& uses;
    // What the sliced pairs tell of every row's phrases; null where the query has none.
    const PairSlices::Verdicts* sliced_pairs;
    // The memo's slots whose answers this search reads.
    const PhraseMemo::Bits asked = slots_read(uses);

    static PhraseMemo::Bits slots_read(const std::vector<PhraseMemo::Use>& uses) {
        PhraseMemo::Bits bits = 0;
        for (const PhraseMemo::Use& use : uses)
            bits |= static_cast<PhraseMemo::Bits>(use.within | (use.same >= 0 ? 1u << use.same : 0u));
        return bits;
    }

    // The words' answer of row i; `answers` is scratch room for its phrase answers, and
    // the phrases in `ruled_out` (bits as bloom_query_compiled_ruled_out gives them) are
    // known to be absent from the note.
    int row(Copy& copy, size_t i, bloom_compiled_query* compiled, std::vector<PhraseAnswer>& answers,
            uint64_t ruled_out = 0) const {
        Copy::Row& r = copy.rows[i];
        Copy::PhraseHot& h = copy.phrase_hot[i];
        PhraseAnswer* known = uses.empty() ? nullptr : answers.data();
        if (known) {
            h.recall(uses, known);
            for (size_t j = 0; j < uses.size() && j < 64; j++)
                if ((ruled_out >> j & 1) && known[j] == PhraseAnswer::unknown) known[j] = PhraseAnswer::absent;
        }
        const int wanted = wanted_match(compiled, false, r.filter, r.key_text(), config, nullptr, known, &r.pairs);
        if (known) h.remember(uses, known);
        return wanted;
    }

    // How many of the listed rows have a phrase that earlier searches did not answer:
    // their notes may have to be read. A phrase typed again is answered from the memo,
    // quicker than threads are started.
    size_t rows_to_read(const Copy& copy, const std::vector<size_t>& list) const {
        // The memo knows nothing of any of the phrases (the first phrase typed since the
        // notebook was opened): no row has an answer, and walking them all to find so
        // held up the threads by a third of a millisecond at 10,000 notes.
        if (!uses.empty() && asked == 0) return list.size();
        std::vector<PhraseAnswer> answers(uses.size());
        size_t count = 0;
        for (const size_t i : list) {
            copy.phrase_hot[i].recall(uses, answers.data());
            count += std::find(answers.begin(), answers.end(), PhraseAnswer::unknown) != answers.end();
        }
        return count;
    }

    // The answers of rows [from, to) of the list into `wanted`, on this thread, kRowsPerBlock
    // rows at a time. First each row's neighbouring words, where the memo knows nothing of
    // the row's phrases: a row that lacks enough of them fails without its Row being
    // touched, and the memo learns that it lacks them. The sliced pairs answer for most
    // rows; a row's own pairs are read only where the slices hold them folded or stale.
    // The rest one by one. In both passes the bits of the rows ahead are asked for while
    // one is tested, and the loads overlap instead of waiting one by one.
    void rows_here(Copy& copy, const std::vector<size_t>& list, size_t from, size_t to,
                   bloom_compiled_query* compiled, std::vector<int>& wanted,
                   std::vector<PhraseAnswer>& answers) const {
        struct Open {
            size_t row;
            uint64_t ruled_out;
        };
        Open open[kRowsPerBlock];
        for (size_t block = from; block < to; block += kRowsPerBlock) {
            const size_t end = std::min(to, block + kRowsPerBlock);
            size_t opened = 0;
            if (uses.empty()) {
                for (size_t j = block; j < end; j++)
                    open[opened++] = {list[j], 0};
            } else {
                for (size_t j = block; j < end; j++) {
                    if (j + kPairsAhead < to) {
                        const Copy::PhraseHot& ahead = copy.phrase_hot[list[j + kPairsAhead]];
                        if (!settled_by_slices(ahead))
                            bloom_query_compiled_prefetch_pairs(compiled, ahead.pairs);
                    }
                    const size_t i = list[j];
                    Copy::PhraseHot& h = copy.phrase_hot[i];
                    if (h.known & asked) { // the memo's answers come first
                        open[opened++] = {i, 0};
                        continue;
                    }
                    // The slices first; the row's own pairs only where they may tell more.
                    bool settled = false;
                    uint64_t ruled_out =
                        sliced_pairs ? sliced_pairs->ruled_out(h.pair_slot, h.pairs, settled) : 0;
                    if (!settled &&
                        !(ruled_out && bloom_query_compiled_fails_without(compiled, ruled_out)))
                        ruled_out |= bloom_query_compiled_ruled_out(compiled, h.pairs);
                    if (ruled_out && bloom_query_compiled_fails_without(compiled, ruled_out)) {
                        for (size_t k = 0; k < uses.size(); k++)
                            answers[k] = k < 64 && (ruled_out >> k & 1) ? PhraseAnswer::absent : PhraseAnswer::unknown;
                        h.remember(uses, answers.data());
                        wanted[i] = 0;
                        continue;
                    }
                    open[opened++] = {i, ruled_out};
                }
            }
            for (size_t k = 0; k < opened; k++) {
                if (k + kPrefetchAhead < opened) {
                    const Copy::Row& ahead = copy.rows[open[k + kPrefetchAhead].row];
                    if (ahead.filter) bloom_query_compiled_prefetch(compiled, *ahead.filter);
                }
                wanted[open[k].row] = row(copy, open[k].row, compiled, answers, open[k].ruled_out);
            }
        }
    }

    bool settled_by_slices(const Copy::PhraseHot& h) const {
        return sliced_pairs && sliced_pairs->settles(h.pair_slot, h.pairs);
    }

    // The same on every core: a phrase reads the files of the notes whose filters hold its
    // words, tens of megabytes for common words, and the reads and their comparisons
    // overlap. Each thread has its own compiled query (it keeps the note it reads) and
    // takes blocks of rows; a row is only ever touched by one thread, and a thread that
    // starts once every block is taken is not waited for.
    void rows_on_every_core(Copy& copy, const std::vector<size_t>& list, std::string_view query,
                            bloom_compiled_query* compiled, std::vector<int>& wanted,
                            WorkerThreads& workers, std::vector<BloomCompiledQueryPtr>& spent) const {
        const size_t n = list.size();
        std::atomic<size_t> next_block{0};
        auto work = [&](bloom_compiled_query* q) {
            std::vector<PhraseAnswer> answers(uses.size());
            for (size_t block; (block = next_block++) * kRowsPerBlock < n;)
                rows_here(copy, list, block * kRowsPerBlock, std::min(n, (block + 1) * kRowsPerBlock), q,
                          wanted, answers);
        };
        const size_t blocks = (n + kRowsPerBlock - 1) / kRowsPerBlock;
        const size_t threads = std::min<size_t>(blocks, std::max(1u, std::thread::hardware_concurrency()));
        // Each helper compiles its own query once it wakes, off this thread's way to the
        // rows, and one that wakes too late compiles nothing.
        std::vector<BloomCompiledQueryPtr> own(threads > 0 ? threads - 1 : 0);
        spent.resize(std::max(spent.size(), threads));
        workers.share(own.size(), [&](size_t i) {
            if (i == 0) {
                work(compiled);
                return;
            }
            BloomCompiledQueryPtr& q = own[i - 1];
            q.reset(bloom_query_compile(query.data(), static_cast<long>(query.size()), config, true));
            if (!q) return;
            bloom_query_compiled_take_buffers(q.get(), spent[i].get());
            work(q.get());
        });
        // Helpers that did not take part keep what they had.
        for (size_t i = 0; i < own.size(); i++)
            if (own[i]) spent[i + 1] = std::move(own[i]);
    }
};

IndexStore::IndexStore(sqlite3* db, ErrorSink sink, bool filters_apart)
    : db_(db), sink_(sink ? std::move(sink) : stderr_sink()), filters_apart_(filters_apart),
      statements_(std::make_unique<StatementCache>(db)), copy_(std::make_unique<Copy>()),
      workers_(std::make_unique<WorkerThreads>()) {}

IndexStore::~IndexStore() {
    statements_->clear(); // a connection with statements left cannot close
    bloom_index_close(db_);
}

Result<std::unique_ptr<IndexStore>> IndexStore::open(std::string_view path, ErrorSink sink) {
    if (!sink) sink = stderr_sink();
    sqlite3* db = nullptr;
    // 0: the tables were there already (or the version row could not be written, which
    // verify_version tells).
    const int rc = create_index(&db, text_of(path).c_str(), sink);
    if (rc != SQLITE_DONE && rc != 0) {
        std::string message = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        sqlite3_close(db);
        return Status::failure(rc, std::move(message));
    }
    // A store in memory is the application's working copy of an index file; one on a file
    // keeps the file's layout (filter_table.h).
    const bool apart = path == ":memory:";
    if ((apart && sqlite3_exec(db, kFilterTableSql, nullptr, nullptr, nullptr) != SQLITE_OK) ||
        register_new_mark_function(db) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        const int code = sqlite3_errcode(db);
        sqlite3_close(db);
        return Status::failure(code, std::move(message));
    }
    std::unique_ptr<IndexStore> store(new IndexStore(db, std::move(sink), apart));
    if (store->marks_.register_function(db) != SQLITE_OK)
        return Status::failure(sqlite3_errcode(db), sqlite3_errmsg(db));
    return store;
}

Status IndexStore::failed(const char* format, int code) {
    // A failure met on another connection (the file of a load) leaves none on this one.
    const std::string message =
        sqlite3_errcode(db_) != SQLITE_OK ? sqlite3_errmsg(db_) : sqlite3_errstr(code);
    // The formats are the library's messages, each with one "%s" for SQLite's text.
    const char* at = strstr(format, "%s");
    std::string text = at ? std::string(format, at) + message + (at + 2) : format;
    sink_(text);
    return Status::failure(code, message);
}

Status IndexStore::exec(const char* sql) {
    const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, nullptr);
    return rc == SQLITE_OK ? Status() : Status::failure(rc, sqlite3_errmsg(db_));
}

bool IndexStore::verify_version(std::string_view version) const {
    return bloom_index_verify_version(db_, text_of(version).c_str());
}

Status IndexStore::begin() {
    std::lock_guard hold(mutex_);
    Status s = exec("BEGIN TRANSACTION;");
    if (s) marks_before_transaction_.reset(); // one left by a transaction ended elsewhere
    return s;
}

Status IndexStore::commit() {
    std::lock_guard hold(mutex_);
    const bool open = !sqlite3_get_autocommit(db_);
    Status s = exec("COMMIT TRANSACTION;");
    // A commit of an open transaction that fails may have rolled it back; with no
    // transaction open there was nothing to lose.
    if (!s && open && sqlite3_get_autocommit(db_)) {
        copy_->valid = false;
        waiting_pairs_.clear();
        loaded_filters_uncommitted_ = false;
        if (marks_before_transaction_) marks_.replace(std::move(*marks_before_transaction_));
    }
    if (sqlite3_get_autocommit(db_)) marks_before_transaction_.reset();
    if (s && loaded_filters_uncommitted_) { // the loaded file's filters are ours for good
        loaded_filters_uncommitted_ = false;
        filters_in_file_ = false;
        let_go_of_loaded_file(db_);
    }
    return s;
}

Status IndexStore::rollback() {
    std::lock_guard hold(mutex_);
    copy_->valid = false;
    waiting_pairs_.clear();
    loaded_filters_uncommitted_ = false; // copied again when next needed
    Status s = exec("ROLLBACK TRANSACTION;");
    if (sqlite3_get_autocommit(db_) && marks_before_transaction_) {
        marks_.replace(std::move(*marks_before_transaction_));
        marks_before_transaction_.reset();
    }
    return s;
}

Status IndexStore::take_loaded_filters() {
    if (!filters_in_file_ || loaded_filters_uncommitted_) return {};
    if (Status taken = take_loaded_pairs(); !taken) return taken;
    const int64_t before = sqlite3_total_changes64(db_);
    if (const int rc = copy_loaded_filters(db_); rc != SQLITE_OK) return failed("sqlite3 error: %s\n\n", rc);
    moved_within(before);
    if (sqlite3_get_autocommit(db_)) {
        filters_in_file_ = false;
        let_go_of_loaded_file(db_);
    } else {
        loaded_filters_uncommitted_ = true; // until the transaction is committed
    }
    return {};
}

Status IndexStore::take_loaded_pairs() {
    Copy& copy = *copy_;
    const int rc = read_loaded_file_pairs(db_, [&](int64_t rowid, std::string_view key,
                                                   PhrasePairs pairs) {
        if (!copy.valid) {
            waiting_pairs_.try_emplace(std::string(key), std::move(pairs));
        } else if (Copy::Row* row = copy.find(rowid); row && !row->pairs.built()) {
            copy.set_pairs(*row, std::move(pairs));
        }
    });
    if (copy.valid) copy.refresh_pair_slices();
    return rc == SQLITE_OK ? Status() : failed("sqlite3 error: %s\n\n", rc);
}

std::vector<KeyedPairs> IndexStore::pairs_to_save() const {
    std::vector<KeyedPairs> out;
    if (copy_->valid)
        for (const Copy::Row& row : copy_->rows)
            if (row.has_key && row.pairs.built()) out.push_back({row.key, row.pairs});
    for (const auto& [key, pairs] : waiting_pairs_)
        out.push_back({key, pairs});
    return out;
}

Status IndexStore::load_from_file(std::string_view path) {
    std::lock_guard hold(mutex_);
    in_step_with_.reset();
    // A file this build did not write as it stands is refused whole; the store stays as it was.
    if (const std::string fault = index_file_fault(text_of(path).c_str()); !fault.empty()) {
        std::string message = "index file refused: " + fault;
        sink_(message + "\n");
        return Status::failure(SQLITE_CORRUPT, std::move(message));
    }
    Status loaded = load_file(path);
    if (loaded) in_step_with_ = FileInStep{text_of(path), sqlite3_total_changes64(db_)};
    return loaded;
}

Status IndexStore::load_file(std::string_view path) {
    copy_->valid = false;
    waiting_pairs_.clear();
    filters_in_file_ = loaded_filters_uncommitted_ = false; // whatever was loaded before goes
    marks_.replace({});
    marks_before_transaction_.reset();
    const std::string file = text_of(path);
    // Straight into the working layout where the file allows it (index_file_load.h), the
    // filters left in the file until needed; a copy inside an open transaction is left to
    // the page-for-page one.
    if (filters_apart_ && sqlite3_get_autocommit(db_)) {
        bool copied = false, filters_left = false;
        const int rc = load_without_filters(db_, file.c_str(), &copied, &filters_left);
        if (rc != SQLITE_OK) return failed("sqlite3 error: %s\n\n", rc);
        filters_in_file_ = filters_left;
        if (copied) return {};
    }
    int rc = loadOrSaveDb(db_, file.c_str(), 0);
    if (rc != SQLITE_OK) return failed("sqlite3 error: %s\n\n", rc);
    // Pairs come only from a file loaded row by row; a page copy would bring their table
    // and triggers, which this store's writes do not keep in step.
    if (filters_apart_ && (rc = drop_pairs_table(db_)) != SQLITE_OK)
        return failed("sqlite3 error: %s\n\n", rc);
    // The filters stay in their rows until move_loaded_filters_apart(); the table for the
    // ones written from now on is made at once.
    if (filters_apart_ && (rc = sqlite3_exec(db_, kFilterTableSql, nullptr, nullptr, nullptr)) != SQLITE_OK)
        return failed("sqlite3 error: %s\n\n", rc);
    return {};
}

Status IndexStore::move_loaded_filters_apart() {
    if (!filters_apart_) return {};
    {
        std::lock_guard hold(mutex_);
        if (Status taken = take_loaded_filters(); !taken) return taken;
    }
    int64_t after = std::numeric_limits<int64_t>::min();
    while (true) {
        std::lock_guard hold(mutex_); // searches and writes may come between two steps
        const int64_t before = after;
        const int64_t changes = sqlite3_total_changes64(db_);
        const int rc = move_filters_apart(db_, after, kFiltersMovedPerStep, &after);
        if (rc != SQLITE_OK) return failed("sqlite3 error: %s\n\n", rc);
        moved_within(changes);
        if (after == before) break;
    }
    // A copy read for the notes list alone takes the filters too: the first search for
    // words would otherwise read them all while the user waits.
    std::lock_guard hold(mutex_);
    Status status;
    if (copy_->valid && !copy_->with_filters && !fresh_copy(status)) return status;
    return {};
}

Status IndexStore::save_to_file(std::string_view path) {
    const std::string file = text_of(path);
    int rc;
    int64_t changes = -1; // the store's changes as the file gets them
    if (!filters_apart_) {
        std::lock_guard hold(mutex_);
        if (Status written = write_kept_marks(); !written) return written;
        changes = sqlite3_total_changes64(db_);
        rc = loadOrSaveDb(db_, file.c_str(), 1);
    } else {
        // Searches and writes wait for the copy in memory only, not for the file; saves
        // of this store wait for each other (they write the same files).
        std::lock_guard saving(save_mutex_);
        Connection copy;
        std::vector<KeyedPairs> pairs;
        {
            std::lock_guard hold(mutex_);
            if (Status taken = take_loaded_filters(); !taken) return taken;
            if (Status written = write_kept_marks(); !written) return written;
            copy = copy_for_saving(db_, &rc);
            if (copy) pairs = pairs_to_save(); // as the copied rows are
            changes = sqlite3_total_changes64(db_);
        }
        if (copy && (rc = write_pairs_table(copy.get(), pairs)) != SQLITE_OK) copy.reset();
        if (copy) rc = save_with_filters_in_rows(std::move(copy), file.c_str());
    }
    if (rc != SQLITE_OK) return Status::failure(rc, sqlite3_errstr(rc));
    std::lock_guard hold(mutex_);
    in_step_with_ = FileInStep{file, changes};
    return {};
}

void IndexStore::moved_within(int64_t changes_before) {
    if (in_step_with_ && in_step_with_->changes == changes_before)
        in_step_with_->changes = sqlite3_total_changes64(db_);
}

bool IndexStore::in_step_with_file(std::string_view path) {
    std::lock_guard hold(mutex_);
    std::error_code ec;
    return in_step_with_ && in_step_with_->path == path &&
           in_step_with_->changes == sqlite3_total_changes64(db_) &&
           std::filesystem::exists(std::filesystem::path(std::string(path)), ec);
}

Status IndexStore::execute(const char* sql, std::initializer_list<std::string_view> params) {
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend(sql, &rc);
    if (!s) return Status::failure(rc, sqlite3_errmsg(db_));
    int i = 1;
    for (std::string_view p : params)
        bind_text(s.get(), i++, p);
    rc = run(s.get());
    return rc == SQLITE_DONE ? Status() : Status::failure(rc, sqlite3_errmsg(db_));
}

void IndexStore::reload() {
    std::lock_guard hold(mutex_);
    copy_->valid = false;
    waiting_pairs_.clear();
    marks_.replace({});
    marks_before_transaction_.reset();
    // The caller may have rolled back the transaction the loaded filters were copied in.
    loaded_filters_uncommitted_ = false;
}

Status IndexStore::store(std::string_view key, const bloom_filter& filter, int match, long size,
                         PhrasePairs pairs) {
    DStringPtr blob(bloom_to_data(&filter));
    if (!blob) return Status::failure(-1, "out of memory");
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend(match == -1 ? "INSERT INTO BINDEX (key, blob, size) values (?1, ?2, ?4) ON "
                              "CONFLICT(key) DO UPDATE SET blob=?2, size = ?4 RETURNING rowid, "
                              "match;"
                            : "INSERT INTO BINDEX (key, blob, match, size) values (?1, ?2, ?3, "
                              "?4) ON CONFLICT(key) DO UPDATE SET blob=?2, match = ?3, size = ?4 "
                              "RETURNING rowid, match;",
                &rc);
    if (!s) return failed("ERROR inserting data: %s\n\n", rc);
    bind_text(s.get(), 1, key);
    bind_filter(s.get(), 2, *blob);
    if (match != -1) sqlite3_bind_int64(s.get(), 3, match);
    sqlite3_bind_int64(s.get(), 4, size);
    Copy& copy = *copy_;
    int64_t rowid = 0;
    bool mirrored = false;
    rc = copy.run_mirrored(s.get(), [&](sqlite3_stmt* r) {
        rowid = sqlite3_column_int64(r, 0);
        Copy::Row& row = copy.take_inserted(r, key, *blob);
        copy.set_pairs(row, std::move(pairs));
        // A row that keeps its match keeps the one a search left unwritten, if any.
        if (const std::optional<int64_t> kept = match == -1 ? marks_.value_of(rowid) : std::nullopt)
            copy.hot[static_cast<size_t>(&row - copy.rows.data())].match = *kept;
        mirrored = true;
    });
    if (rc == SQLITE_DONE && filters_apart_) {
        if (!copy.valid) rowid = rowid_of_key(key).value_or(0);
        rc = write_filter(rowid, *blob);
    }
    if (rc == SQLITE_DONE && match != -1 && !marks_.empty()) {
        if (!mirrored && !filters_apart_) rowid = rowid_of_key(key).value_or(0);
        forget_mark(rowid); // the column has the value now
    }
    const std::string key_text(key);
    if (rc == SQLITE_DONE && !mirrored && pairs.built())
        waiting_pairs_.insert_or_assign(key_text, std::move(pairs));
    else
        waiting_pairs_.erase(key_text);
    return rc == SQLITE_DONE ? Status() : failed("ERROR inserting data: %s\n\n", rc);
}

Status IndexStore::index_text(std::string_view key, std::string_view text, int match,
                              const bloom_config& config) {
    if (text.empty()) return Status::failure(-1, "no text");
    BloomPtr filter(bloom_index_string(text.data(), static_cast<long>(text.size()), config));
    if (!filter) return Status::failure(-1, "no filter could be built");
    return store(key, *filter, match, static_cast<long>(text.size()));
}

Status IndexStore::index_file(std::string_view key, std::string_view path, std::string_view extra,
                              int match, const bloom_config& config) {
    size_t size = 0;
    const std::string extra_text(extra);
    BloomPtr filter(bloom_index_file(text_of(path).c_str(), extra_text.c_str(), &size, config));
    if (!filter) return Status::failure(-1, "the file cannot be read");
    return store(key, *filter, match, static_cast<long>(size));
}

Status IndexStore::pin_key(std::string_view key, const bloom_config& config) {
    const std::string key_text(key);
    BloomPtr filter(bloom_index_string(key_text.c_str(), -1, config));
    if (!filter) return Status::failure(-1, "no filter could be built");
    DStringPtr blob(bloom_to_data(filter.get()));
    if (!blob) return Status::failure(-1, "out of memory");
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend("INSERT INTO BINDEX (key, blob, pinned) values (?1, ?2, 1) ON "
                          "CONFLICT(key) DO UPDATE SET pinned=1 RETURNING rowid, match;",
                          &rc);
    if (!s) return failed("ERROR inserting data: %s\n\n", rc);
    bind_text(s.get(), 1, key);
    bind_filter(s.get(), 2, *blob);
    Copy& copy = *copy_;
    const bool existed = rowid_of_key(key).has_value();
    int64_t rowid = 0;
    rc = copy.run_mirrored(s.get(), [&](sqlite3_stmt* r) {
        rowid = sqlite3_column_int64(r, 0);
        if (!existed) copy.take_inserted(r, key, *blob); // an existing row keeps its filter
    });
    if (rc == SQLITE_DONE && filters_apart_ && !existed) {
        if (!copy.valid) rowid = rowid_of_key(key).value_or(0);
        rc = write_filter(rowid, *blob);
    }
    return rc == SQLITE_DONE ? Status() : failed("ERROR inserting data: %s\n\n", rc);
}

Status IndexStore::set_pinned(std::string_view key, bool pinned) {
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend("UPDATE BINDEX SET pinned = ?1 WHERE key = ?2;", &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    sqlite3_bind_int(s.get(), 1, pinned ? 1 : 0);
    bind_text(s.get(), 2, key);
    rc = run(s.get());
    return rc == SQLITE_DONE ? Status() : failed("sqlite3 error: %s\n\n", rc);
}

Status IndexStore::set_dates(std::string_view key, int64_t date, int64_t creation) {
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend("UPDATE BINDEX SET date = ?1, creation = ?2 WHERE key = ?3;", &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    sqlite3_bind_int64(s.get(), 1, date);
    sqlite3_bind_int64(s.get(), 2, creation);
    bind_text(s.get(), 3, key);
    rc = run(s.get());
    return rc == SQLITE_DONE ? Status() : failed("sqlite3 error: %s\n\n", rc);
}

Status IndexStore::set_ignored(const std::vector<std::string>& like_patterns) {
    std::lock_guard hold(mutex_);
    // Only the rows whose flag changes are written, so that marking the flags again after a
    // load leaves an index that has not changed as it was (and its file unwritten).
    std::string when;
    std::vector<const std::string*> bound;
    for (const std::string& pattern : like_patterns) {
        if (pattern.empty()) continue;
        bound.push_back(&pattern);
        when += (when.empty() ? "" : " OR ") + std::string("key LIKE ?") +
                std::to_string(bound.size()) + " ESCAPE '\\'";
    }
    if (when.empty()) when = "0";
    const std::string sql = "UPDATE BINDEX SET ignore = (" + when + ") WHERE (ignore != 0) != (" +
                            when + ");";
    int rc;
    {
        Statement all = prepare(db_, sql.c_str(), &rc);
        if (all) {
            for (size_t i = 0; i < bound.size(); ++i) bind_text(all.get(), static_cast<int>(i + 1), *bound[i]);
            if ((rc = run(all.get())) == SQLITE_DONE) return {};
        }
    }
    // One pattern SQLite refuses: each is tried alone, so that every failing one is told.
    Status first;
    auto keep = [&](Status s) {
        if (!s && first) first = std::move(s);
    };
    rc = sqlite3_exec(db_, "UPDATE BINDEX SET ignore = 0;", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) keep(failed("sqlite3 error: %s\n\n", rc));
    LentStatement s = statements_->lend("UPDATE BINDEX SET ignore = 1 WHERE key LIKE ?1 ESCAPE '\\';", &rc);
    if (!s) {
        keep(failed("sqlite3 error: %s\n\n", rc));
        return first;
    }
    for (const std::string& pattern : like_patterns) {
        if (pattern.empty()) continue;
        bind_text(s.get(), 1, pattern);
        rc = run(s.get());
        sqlite3_reset(s.get());
        if (rc != SQLITE_DONE) keep(failed("sqlite3 error: %s\n\n", rc));
    }
    return first;
}

Status IndexStore::remove_key(std::string_view key) {
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend("DELETE FROM BINDEX WHERE key = ?1 RETURNING rowid;", &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    waiting_pairs_.erase(std::string(key));
    bind_text(s.get(), 1, key);
    rc = remove_returned(s.get());
    return rc == SQLITE_DONE ? Status() : failed("sqlite3 error: %s\n\n", rc);
}

Status IndexStore::remove_key_and_contents(std::string_view key) {
    if (Status s = remove_key(key); !s) return s;
    std::lock_guard hold(mutex_);
    int rc;
    // Exactly the keys under "key/": from "key/" up to (not including) "key0", "0" being
    // the byte after "/". Compared as bytes, so neither "key old/..." nor a key that
    // differs in letter case is touched, and "%" or "_" in a name mean themselves.
    LentStatement s = statements_->lend("DELETE FROM BINDEX WHERE key >= ?1 AND key < ?2 RETURNING rowid;", &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    waiting_pairs_.clear();
    const std::string under = text_of(key) + "/";
    const std::string past = text_of(key) + "0";
    bind_text(s.get(), 1, under);
    bind_text(s.get(), 2, past);
    rc = remove_returned(s.get());
    return rc == SQLITE_DONE ? Status() : failed("sqlite3 error: %s\n\n", rc);
}

Status IndexStore::move_key(std::string_view from, std::string_view to) {
    std::lock_guard hold(mutex_);
    int rc;
    LentStatement s = statements_->lend("UPDATE BINDEX SET key = ?1 WHERE key = ?2 RETURNING rowid;", &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    // Pairs waiting for the copy go with the file, as its filter does.
    std::optional<PhrasePairs> carried;
    if (auto waiting = waiting_pairs_.find(std::string(from)); waiting != waiting_pairs_.end()) {
        carried = std::move(waiting->second);
        waiting_pairs_.erase(waiting);
    }
    waiting_pairs_.erase(std::string(to));
    bind_text(s.get(), 1, to);
    bind_text(s.get(), 2, from);
    Copy& copy = *copy_;
    // The key's conflict rule deletes a row that had the new key, silently.
    const std::optional<int64_t> replaced = rowid_of_key(to);
    std::optional<int64_t> moved;
    rc = run(s.get(), [&](sqlite3_stmt* r) { moved = sqlite3_column_int64(r, 0); });
    if (rc != SQLITE_DONE) {
        copy.valid = false;
        return failed("sqlite3 error: %s\n\n", rc);
    }
    if (!moved) return {};
    if (carried) waiting_pairs_.insert_or_assign(std::string(to), std::move(*carried));
    if (replaced && *replaced != *moved) {
        copy.erase(*replaced);
        forget_mark(*replaced);
        if (filters_apart_ && (rc = drop_filter(*replaced)) != SQLITE_DONE)
            return failed("sqlite3 error: %s\n\n", rc);
    }
    if (Copy::Row* row = copy.find(*moved)) copy.set_key(*row, to);
    return {};
}

IndexStore::Copy* IndexStore::fresh_copy(Status& status, bool filters) {
    Copy& copy = *copy_;
    const char* with_filters_sql =
        filters_apart_ ? kRowsWithFiltersSql : "SELECT rowid, key, blob, match FROM main.BINDEX ORDER BY rowid;";
    if (filters) {
        if (Status taken = take_loaded_filters(); !taken) {
            status = taken;
            return nullptr;
        }
    }
    // A copy that does not mirror the table after all is read again whole.
    if (copy.valid && filters && !copy.with_filters) copy.read_missing_filters(db_, with_filters_sql);
    if (!copy.valid) {
        const char* sql =
            filters ? with_filters_sql : "SELECT rowid, key, NULL, match FROM main.BINDEX ORDER BY rowid;";
        const int rc = copy.load(db_, sql, filters);
        if (rc != SQLITE_DONE) {
            status = failed("sqlite3 error: %s\n\n", rc);
            return nullptr;
        }
        // A search compares with the matches the list sees, kept ones included.
        if (!marks_.empty())
            for (size_t i = 0; i < copy.rows.size(); i++)
                if (const std::optional<int64_t> kept = marks_.value_of(copy.rows[i].rowid)) copy.hot[i].match = *kept;
        if (!waiting_pairs_.empty()) {
            for (Copy::Row& row : copy.rows)
                if (auto waiting = row.has_key ? waiting_pairs_.find(row.key) : waiting_pairs_.end();
                    waiting != waiting_pairs_.end())
                    copy.set_pairs(row, std::move(waiting->second));
            waiting_pairs_.clear();
            // Sliced now, with the copy, not by the first phrase typed.
            copy.refresh_pair_slices();
        }
    }
    return &copy;
}

// Writes the new match of many rows, given in rowid order; the copy takes the values
// when SQLite stored them all, and is read again after a failure.
Status IndexStore::write_matches(const std::vector<MatchChange>& changes) {
    Copy& copy = *copy_;
    int rc = SQLITE_DONE;
    if (changes.size() <= kOneByOne) {
        LentStatement s = statements_->lend("UPDATE main.BINDEX SET match = ?1 WHERE rowid = ?2;");
        for (size_t i = 0; s && i < changes.size() && rc == SQLITE_DONE; i++) {
            sqlite3_bind_int64(s.get(), 1, changes[i].match);
            sqlite3_bind_int64(s.get(), 2, changes[i].rowid);
            rc = run(s.get());
            sqlite3_reset(s.get());
        }
        if (!s) rc = sqlite3_errcode(db_);
    } else if (const std::optional<std::string> marks = dense_digits(changes)) {
        const NewMarks bound{changes.front().rowid, *marks}; // outlives the statement's use
        LentStatement s = statements_->lend(
            "UPDATE main.BINDEX SET match = zephnote_new_mark(?1, rowid) "
            "WHERE rowid >= ?2 AND rowid <= ?3 AND zephnote_new_mark(?1, rowid) IS NOT NULL;");
        if (s) {
            bind_new_marks(s.get(), 1, bound);
            sqlite3_bind_int64(s.get(), 2, changes.front().rowid);
            sqlite3_bind_int64(s.get(), 3, changes.back().rowid);
            rc = run(s.get());
            sqlite3_reset(s.get());
        } else {
            rc = sqlite3_errcode(db_);
        }
    } else {
        // A search gives rows one of a few values (0 to 3): one statement per value.
        LentStatement s = statements_->lend("UPDATE main.BINDEX SET match = ?1 WHERE rowid IN (SELECT value "
                                   "FROM json_each(?2));");
        if (!s) rc = sqlite3_errcode(db_);
        std::map<int64_t, std::string> rowids_of_value;
        char digits[24];
        for (const MatchChange& c : changes) {
            std::string& list = rowids_of_value[c.match];
            list += list.empty() ? '[' : ',';
            list.append(digits, std::to_chars(digits, digits + sizeof digits, c.rowid).ptr);
        }
        for (auto& [value, list] : rowids_of_value) {
            if (!s || rc != SQLITE_DONE) break;
            list += ']';
            sqlite3_bind_int64(s.get(), 1, value);
            sqlite3_bind_text64(s.get(), 2, list.data(), list.size(), SQLITE_STATIC, SQLITE_UTF8);
            rc = run(s.get());
            sqlite3_reset(s.get());
        }
    }
    if (rc != SQLITE_DONE) {
        copy.valid = false;
        return failed("sqlite3 error: %s\n\n", rc);
    }
    // By their places, not by a walk over the rows: a word typed on changes a few hundred
    // rows of 100,000.
    for (const MatchChange& c : changes)
        copy.hot[c.at].match = c.match;
    return {};
}

Status IndexStore::record_matches(const std::vector<MatchChange>& changes) {
    if (changes.empty()) return {};
    Copy& copy = *copy_;
    if (keep_marks_ && !copy.rows.empty()) {
        before_changing_marks();
        if (marks_.keep(changes, kKeptBytesPerRow * copy.rows.size() + kKeptBytesSpare)) {
            for (const MatchChange& c : changes)
                copy.hot[c.at].match = c.match;
            return {};
        }
    }
    if (Status written = write_kept_marks(); !written) return written;
    return write_matches(changes);
}

// The whole range the kept values span in one pass, as write_matches() writes a dense
// range; rows whose column already holds their value are left as they are.
Status IndexStore::write_kept_marks() {
    if (marks_.empty()) return {};
    const UnwrittenMarks::Values& kept = marks_.values();
    const NewMarks bound{kept.first, kept.digits}; // outlives the statement's use
    int rc;
    LentStatement s = statements_->lend(
        "UPDATE main.BINDEX SET match = zephnote_new_mark(?1, rowid) "
        "WHERE rowid >= ?2 AND rowid <= ?3 AND match <> zephnote_new_mark(?1, rowid);",
        &rc);
    if (!s) return failed("sqlite3 error: %s\n\n", rc);
    bind_new_marks(s.get(), 1, bound);
    sqlite3_bind_int64(s.get(), 2, kept.first);
    sqlite3_bind_int64(s.get(), 3, static_cast<int64_t>(static_cast<uint64_t>(kept.first) + kept.digits.size() - 1));
    rc = run(s.get());
    sqlite3_reset(s.get());
    // A statement that fails changes nothing: the values stay kept.
    if (rc != SQLITE_DONE) return failed("sqlite3 error: %s\n\n", rc);
    before_changing_marks();
    marks_.replace({});
    return {};
}

void IndexStore::before_changing_marks() {
    if (sqlite3_get_autocommit(db_))
        marks_before_transaction_.reset();
    else if (!marks_before_transaction_)
        marks_before_transaction_ = marks_.values();
}

void IndexStore::forget_mark(int64_t rowid) {
    if (marks_.empty() || !marks_.value_of(rowid)) return;
    before_changing_marks();
    marks_.forget(rowid);
}

Status IndexStore::keep_marks_unwritten(bool keep) {
    std::lock_guard hold(mutex_);
    keep_marks_ = keep;
    return keep ? Status() : write_kept_marks();
}

Status IndexStore::write_marks() {
    std::lock_guard hold(mutex_);
    return write_kept_marks();
}

Status IndexStore::mark(std::string_view query, const bloom_config& config, bool key_bonus) {
    // Parsed once for every row; an empty query matches every note.
    BloomCompiledQueryPtr compiled(
        bloom_query_compile(query.data(), static_cast<long>(query.size()), config, true));
    if (!compiled) return Status::failure(-1, "out of memory");
    const bool every = query.empty();
    const std::optional<KeyBonus> bonus =
        key_bonus ? std::optional<KeyBonus>(KeyBonus(query)) : std::nullopt;

    std::lock_guard hold(mutex_);
    Status status;
    Copy* copy = fresh_copy(status, !every); // no text: no filter is tested
    if (!copy) return status;
    if (!spent_queries_.empty()) bloom_query_compiled_take_buffers(compiled.get(), spent_queries_[0].get());
    const std::vector<PhraseMemo::Use> uses =
        copy->plan_phrases(bloom_query_compiled_phrases(compiled.get()), config);
    const size_t n = copy->rows.size();
    std::vector<int> wanted(n, 1); // the words' answer; an empty query matches every note
    if (!every) {
        std::vector<size_t> one_by_one;
        copy->answer_sliced(compiled.get(), wanted, one_by_one);
        std::optional<PairSlices::Verdicts> sliced_pairs;
        if (!uses.empty()) {
            copy->refresh_pair_slices();
            sliced_pairs = copy->pair_slices.verdicts(
                uses.size(), [&](const bloom_sliced_view& v, uint64_t* may) {
                    bloom_query_compiled_pairs_sliced(compiled.get(), v, may);
                });
        }
        const RowTest test{config, uses, sliced_pairs ? &*sliced_pairs : nullptr};
        if (uses.empty() || test.rows_to_read(*copy, one_by_one) <= kRowsPerBlock) {
            std::vector<PhraseAnswer> answers(uses.size());
            test.rows_here(*copy, one_by_one, 0, one_by_one.size(), compiled.get(), wanted, answers);
        } else
            test.rows_on_every_core(*copy, one_by_one, query, compiled.get(), wanted, *workers_,
                                    spent_queries_);
    }
    if (spent_queries_.empty()) spent_queries_.resize(1);
    spent_queries_[0] = std::move(compiled);
    if (bonus) copy->add_key_bonus(*bonus, wanted);
    std::vector<MatchChange> changes;
    for (size_t i = 0; i < n; i++)
        if (copy->hot[i].match != wanted[i]) changes.push_back({i, copy->rows[i].rowid, wanted[i]});
    return record_matches(changes);
}

Status IndexStore::match_query(std::string_view query, const bloom_config& config) {
    return mark(query, config, false);
}

Status IndexStore::match_query_with_key_bonus(std::string_view query, const bloom_config& config) {
    return mark(query, config, true);
}

Status IndexStore::add_key_bonus(std::string_view query) {
    const KeyBonus bonus(query);
    std::lock_guard hold(mutex_);
    Status status;
    Copy* copy = fresh_copy(status, false); // keys only
    if (!copy) return status;
    std::vector<int> added(copy->rows.size(), 0);
    copy->add_key_bonus(bonus, added);
    std::vector<MatchChange> changes;
    for (size_t i = 0; i < added.size(); i++)
        if (added[i]) changes.push_back({i, copy->rows[i].rowid, copy->hot[i].match + 2});
    return record_matches(changes);
}

Result<std::vector<std::string>> IndexStore::matching_keys(std::string_view query,
                                                           const bloom_config& config) {
    BloomCompiledQueryPtr compiled(
        bloom_query_compile(query.data(), static_cast<long>(query.size()), config, true));
    if (!compiled) return Status::failure(-1, "out of memory");
    std::lock_guard hold(mutex_);
    Status status;
    Copy* copy = fresh_copy(status);
    if (!copy) return status;
    std::vector<std::string> keys;
    for (const Copy::Row& row : copy->rows)
        if (wanted_match(compiled.get(), query.empty(), row.filter, row.key_text(), config,
                         nullptr) == 1)
            keys.emplace_back(row.key);
    return keys;
}

Status IndexStore::update_similarity(std::string_view key) {
    std::lock_guard hold(mutex_);
    Status status;
    Copy* copy = fresh_copy(status);
    if (!copy) return status;
    BloomPtr reference(filter_of_key(*copy, key));
    if (!reference) return Status::failure(-1, "the key has no filter");
    const int rc = update_similarity_rows(
        db_, *reference, filters_apart_ ? kFiltersAndRowidsSql : "SELECT blob, rowid FROM BINDEX;",
        sink_);
    if (rc != SQLITE_DONE) return Status::failure(rc, sqlite3_errmsg(db_));
    return {};
}

Result<std::vector<ScoredKey>> IndexStore::similar_keys(std::string_view key, double threshold) {
    std::lock_guard hold(mutex_);
    Status status;
    Copy* copy = fresh_copy(status);
    if (!copy) return status;
    BloomPtr reference(filter_of_key(*copy, key));
    if (!reference) return Status::failure(-1, "the key has no filter");
    std::vector<ScoredKey> out;
    for (const Copy::Row& row : copy->rows) {
        BloomPtr filter(bloom_from_data(row.blob.get(), row.length));
        const double score = bloom_overlap_normalized(reference.get(), filter.get());
        if (score >= threshold) out.push_back({score, row.key});
    }
    return out;
}

void IndexStore::bind_filter(sqlite3_stmt* s, int index, const DString& blob) const {
    if (filters_apart_)
        sqlite3_bind_zeroblob(s, index, 0); // the filter goes to its own table
    else
        sqlite3_bind_blob64(s, index, blob.text, blob.length, SQLITE_STATIC);
}

std::optional<int64_t> IndexStore::rowid_of_key(std::string_view key) {
    if (copy_->valid) return copy_->rowid_of(key);
    LentStatement s = statements_->lend("SELECT rowid FROM BINDEX WHERE key = ?1;");
    if (!s) return std::nullopt;
    bind_text(s.get(), 1, key);
    std::optional<int64_t> rowid;
    run(s.get(), [&](sqlite3_stmt* r) { rowid = sqlite3_column_int64(r, 0); });
    return rowid;
}

int IndexStore::write_filter(int64_t rowid, const DString& blob) {
    int rc;
    LentStatement s = statements_->lend(
        "INSERT OR REPLACE INTO bindex_filter (rowid, blob) VALUES (?1, ?2);", &rc);
    if (!s) return rc;
    sqlite3_bind_int64(s.get(), 1, rowid);
    sqlite3_bind_blob64(s.get(), 2, blob.text, blob.length, SQLITE_STATIC);
    rc = run(s.get());
    if (rc != SQLITE_DONE) copy_->valid = false;
    return rc;
}

int IndexStore::drop_filter(int64_t rowid) {
    int rc;
    LentStatement s = statements_->lend("DELETE FROM bindex_filter WHERE rowid = ?1;", &rc);
    if (!s) return rc;
    sqlite3_bind_int64(s.get(), 1, rowid);
    return run(s.get());
}

int IndexStore::remove_returned(sqlite3_stmt* s) {
    std::vector<int64_t> gone;
    const int rc = run(s, [&](sqlite3_stmt* r) { gone.push_back(sqlite3_column_int64(r, 0)); });
    if (rc != SQLITE_DONE) {
        copy_->valid = false;
        return rc;
    }
    for (const int64_t rowid : gone) {
        copy_->erase(rowid);
        forget_mark(rowid);
        if (filters_apart_)
            if (const int dropped = drop_filter(rowid); dropped != SQLITE_DONE) return dropped;
    }
    return rc;
}

bloom_filter* IndexStore::filter_of_key(Copy& copy, std::string_view key) {
    const std::optional<int64_t> rowid = copy.rowid_of(key);
    const Copy::Row* row = rowid ? copy.find(*rowid) : nullptr;
    return row ? bloom_from_data(row->blob.get(), row->length) : nullptr;
}

} // namespace zephnote::search

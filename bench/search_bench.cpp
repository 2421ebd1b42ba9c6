// SPDX-License-Identifier: MIT
// Search as you type over notebooks of 10,000 and 100,000 notes made from the real
// corpus: one keystroke's match marking (every row) plus the key bonus, compared with an
// SQLite FTS5 table (prefix queries) and a plain in-memory substring scan of the same
// notes; and the rate of building the index.
//
// The store is set up as the folder indexer sets up the notes list's: each note stored with
// the neighbouring words of its file (PhrasePairs::of_file_text, what the indexer keeps),
// and the matches a search finds kept unwritten (keep_marks_unwritten), which the list reads
// through its SQL function. Every keystroke row runs on that one store, so the words' rows
// and the phrases' rows they are compared with pay for their marks alike.
#include "search/bloom_index.h"
#include "search/bloom_words.h"
#include "search/index_store.h"
#include "search/phrase_pairs.h"

#include "bench/corpus.h"
#include "bench/process_tuning.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using zephnote::search::IndexStore;
using zephnote::search::PhrasePairs;

const bloom_config kConfig = {9728, 17,   100,    static_cast<double>(0.0002f), false, false,
                              true, true, nullptr};

const std::vector<std::string>& corpus() {
    return corpus_notes();
}

std::vector<std::string> paragraphs(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find("\n\n", start);
        if (end == std::string::npos) end = text.size();
        out.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    return out;
}

// Note i: corpus note i mod C with its paragraphs rotated by i / C and a word of its own;
// cut to `cap` bytes at a line end when cap is not 0.
std::string make_note(size_t i, size_t cap) {
    const auto& c = corpus();
    const std::string& base = c[i % c.size()];
    std::vector<std::string> parts = paragraphs(base);
    std::string text;
    if (!parts.empty()) {
        const size_t shift = (i / c.size()) % parts.size();
        for (size_t p = 0; p < parts.size(); p++) {
            text += parts[(p + shift) % parts.size()];
            text += "\n\n";
        }
    }
    if (cap && text.size() > cap) {
        const size_t cut = text.rfind('\n', cap);
        text.resize(cut == std::string::npos || cut == 0 ? cap : cut);
    }
    text += "\n\nnote" + std::to_string(i) + "\n";
    return text;
}

// A file-name-like key from the note's first line.
std::string make_key(const std::string& text, size_t i) {
    std::string title;
    for (char ch : text.substr(0, text.find('\n'))) {
        if (isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-') title += ch;
        if (title.size() >= 40) break;
    }
    while (!title.empty() && title.front() == ' ')
        title.erase(0, 1);
    return title + " " + std::to_string(i) + ".md";
}

struct Notebook {
    size_t notes = 0;
    size_t bytes = 0;
    std::unique_ptr<IndexStore> store; // our index
    sqlite3* plain = nullptr;          // the same rows searched by the free functions
    sqlite3* fts = nullptr;            // FTS5 over the same notes
    std::vector<std::string> lower;    // lower-cased texts for the substring scan
    std::vector<std::string> keys;
    fs::path folder; // the notes as files, for phrases; empty for the largest notebook
    // The index saved once it was built, loaded again before each phrase keystroke; beside
    // the folder.
    fs::path saved;
    size_t pair_bytes = 0; // the notes' neighbouring words, as the store keeps them
    bloom_config config = kConfig;

    ~Notebook() {
        if (!folder.empty()) fs::remove_all(folder);
        if (!saved.empty()) fs::remove(saved);
    }
};

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "%s: %s\n", sql, error);
        sqlite3_free(error);
    }
}

// The notebooks built so far, by their number of notes.
std::map<size_t, std::unique_ptr<Notebook>>& notebooks() {
    static std::map<size_t, std::unique_ptr<Notebook>> made;
    return made;
}

Notebook* notebook(size_t count) {
    auto& slot = notebooks()[count];
    if (slot) return slot.get();
    slot = std::make_unique<Notebook>();
    Notebook& nb = *slot;
    nb.notes = count;
    // The larger notebook uses the first 2 KB of each note so that building it (ours and
    // FTS5) stays within a minute or two.
    const size_t cap = count > 20000 ? 2048 : 0;
    std::vector<std::string> texts(count);
    std::vector<BloomPtr> filters(count);
    std::vector<PhrasePairs> pairs(count);
    nb.keys.resize(count);
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < threads; t++)
        pool.emplace_back([&, t] {
            for (size_t i = t; i < count; i += threads) {
                texts[i] = make_note(i, cap);
                nb.keys[i] = make_key(texts[i], i);
                filters[i].reset(bloom_index_string(texts[i].data(),
                                                    static_cast<long>(texts[i].size()), kConfig));
                // The file's bytes are the text's: the corpus has no byte-order marks for a
                // read to remove.
                pairs[i] = PhrasePairs::of_file_text(texts[i]);
            }
        });
    for (auto& th : pool)
        th.join();

    // Phrases read note files: the smaller notebooks are written to a folder (the page
    // cache then holds them, as it does for a notebook in use). The indexer gives a note's
    // neighbouring words the stamp of the file they were read from once the file has not
    // changed for a while: so do these, after waiting as long.
    if (count <= 20000) {
        char pattern[] = "/tmp/zephnote-bench-notes-XXXXXX";
        if (mkdtemp(pattern)) {
            nb.folder = pattern;
            for (size_t i = 0; i < count; i++)
                std::ofstream(nb.folder / nb.keys[i], std::ios::binary) << texts[i];
            std::this_thread::sleep_for(std::chrono::nanoseconds(kSettledNanoseconds + 100'000'000));
            timespec now{};
            clock_gettime(CLOCK_REALTIME, &now);
            for (size_t i = 0; i < count; i++) {
                struct stat st;
                if (stat((nb.folder / nb.keys[i]).c_str(), &st) == 0 &&
                    st.st_size == static_cast<off_t>(texts[i].size()))
                    pairs[i] = std::move(pairs[i]).stamped(settled_stamp(st, now));
            }
        }
    }

    nb.store = std::move(IndexStore::open(":memory:").value());
    nb.store->keep_marks_unwritten(true);
    nb.store->begin();
    for (size_t i = 0; i < count; i++) {
        nb.pair_bytes += pairs[i].bytes();
        nb.store->store(nb.keys[i], *filters[i], -1, static_cast<long>(texts[i].size()),
                        std::move(pairs[i]));
        nb.bytes += texts[i].size();
    }
    nb.store->commit();
    pairs.clear();
    // The same rows in a bare database, filters in their BINDEX rows as in an index file (a
    // store in memory keeps them in a table of its own).
    bloom_index_create(&nb.plain, ":memory:");
    exec(nb.plain, "BEGIN;");
    for (size_t i = 0; i < count; i++)
        bloom_store_for_key_in_sqlite(nb.plain, filters[i].get(), nb.keys[i].c_str(), -1,
                                      static_cast<long>(texts[i].size()));
    exec(nb.plain, "COMMIT;");
    filters.clear();

    sqlite3_open(":memory:", &nb.fts);
    exec(nb.fts, "CREATE VIRTUAL TABLE notes USING fts5(key, body, prefix='1 2 3');");
    exec(nb.fts, "BEGIN;");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(nb.fts, "INSERT INTO notes (key, body) VALUES (?1, ?2);", -1, &insert,
                       nullptr);
    for (size_t i = 0; i < count; i++) {
        sqlite3_bind_text(insert, 1, nb.keys[i].c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, texts[i].c_str(), static_cast<int>(texts[i].size()),
                          SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(nb.fts, "COMMIT;");

    if (!nb.folder.empty()) {
        nb.config.dir = nb.folder.c_str();
        nb.saved = nb.folder.string() + ".index";
        if (!nb.store->save_to_file(nb.saved.string()).ok()) {
            fprintf(stderr, "the index could not be saved to %s\n", nb.saved.c_str());
            nb.saved.clear();
        }
    }

    nb.lower.resize(count);
    for (size_t i = 0; i < count; i++) {
        std::string& l = nb.lower[i];
        l = std::move(texts[i]);
        for (char& ch : l)
            ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
    }
    fprintf(stderr, "notebook of %zu notes: %.1f MB of text, %.1f MB of neighbouring words\n",
            count, nb.bytes / 1e6, nb.pair_bytes / 1e6);
    return &nb;
}

// One keystroke in the search field, in one transaction: every row's match from the words
// and the key bonus in a single pass over the store's copy of the rows that writes only
// rows whose value changes.
void keystroke(Notebook& nb, const std::string& query) {
    nb.store->begin();
    nb.store->match_query_with_key_bonus(query, nb.config);
    nb.store->commit();
}

// The same search as the free functions over a bare handle run it, as two statements:
// words first (every filter read from SQLite), then the key bonus by SQL LIKE.
void keystroke_two_step(Notebook& nb, const std::string& query) {
    sqlite3* db = nb.plain;
    exec(db, "BEGIN;");
    bloom_index_match_query(db, query.c_str(), static_cast<long>(query.size()), nb.config);
    sqlite3_stmt* bonus = nullptr;
    sqlite3_prepare_v2(db, "UPDATE BINDEX SET match = match + 2 WHERE key LIKE ?1 ESCAPE '\\';", -1,
                       &bonus, nullptr);
    std::string like = "%";
    for (char ch : query) {
        if (ch == '%' || ch == '_') like += '\\';
        like += ch;
    }
    like += "%";
    sqlite3_bind_text(bonus, 1, like.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_step(bonus);
    sqlite3_finalize(bonus);
    exec(db, "COMMIT;");
}

enum class Op { All, Any, AndNot };

struct QueryCase {
    const char* name;
    std::string ours;     // as typed in the search field
    std::string previous; // the field one keystroke earlier
    std::string fts;      // FTS5 prefix query
    Op op;
    std::vector<std::string> terms; // substring scan terms (lower case)
    // For a quoted phrase: the case of the same words without quotes. Phrases read note
    // files, which only the smaller notebooks have.
    const char* words = nullptr;
};

const std::vector<QueryCase>& cases() {
    static const std::vector<QueryCase> c = {
        {"letter", "s", "", "s*", Op::All, {"s"}},
        {"word", "stream", "strea", "stream*", Op::All, {"stream"}},
        {"two_words",
         "error handling",
         "error handlin",
         "error* handling*",
         Op::All,
         {"error", "handling"}},
        {"or",
         "python OR javascript",
         "python OR javascrip",
         "python* OR javascript*",
         Op::Any,
         {"python", "javascript"}},
        {"not",
         "install NOT npm",
         "install NOT np",
         "install* NOT npm*",
         Op::AndNot,
         {"install", "npm"}},
        {"tag", "#include", "#includ", "include*", Op::All, {"#include"}},
        {"phrase",
         "\"error handling\"",
         "\"error handling",
         "\"error handling\"",
         Op::All,
         {"error handling"},
         "two_words"},
        {"common",
         "the first time",
         "the first tim",
         "the* first* time*",
         Op::All,
         {"the", "first", "time"}},
        {"phrase_com",
         "\"the first time\"",
         "\"the first time",
         "\"the first time\"",
         Op::All,
         {"the first time"},
         "common"},
    };
    return c;
}

// Words some phrase case is compared with.
bool is_phrase_words(const QueryCase& q) {
    for (const QueryCase& c : cases())
        if (c.words && std::string_view(c.words) == q.name) return true;
    return false;
}

size_t substring_scan(const Notebook& nb, const QueryCase& q) {
    size_t hits = 0;
    for (const std::string& text : nb.lower) {
        bool match = false;
        switch (q.op) {
        case Op::All:
            match = std::all_of(q.terms.begin(), q.terms.end(), [&](const std::string& t) {
                return text.find(t) != std::string::npos;
            });
            break;
        case Op::Any:
            match = std::any_of(q.terms.begin(), q.terms.end(), [&](const std::string& t) {
                return text.find(t) != std::string::npos;
            });
            break;
        case Op::AndNot:
            match = text.find(q.terms[0]) != std::string::npos &&
                    text.find(q.terms[1]) == std::string::npos;
            break;
        }
        hits += match;
    }
    return hits;
}

size_t fts_query(sqlite3* db, const std::string& match) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT rowid FROM notes WHERE notes MATCH ?1;", -1, &s, nullptr);
    sqlite3_bind_text(s, 1, match.c_str(), -1, SQLITE_TRANSIENT);
    size_t hits = 0;
    while (sqlite3_step(s) == SQLITE_ROW)
        hits++;
    sqlite3_finalize(s);
    return hits;
}

size_t matched_rows(sqlite3* db) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "SELECT count(*) FROM BINDEX WHERE match & 1;", -1, &s, nullptr);
    sqlite3_step(s);
    const auto n = static_cast<size_t>(sqlite3_column_int64(s, 0));
    sqlite3_finalize(s);
    return n;
}

// What the process has spent so far, all its threads together: read calls and the bytes
// they read (none where the kernel keeps no count), and processor time. A phrase search
// reads each note's file with one call (the size it has when opened), or with a few
// growing ones for a note whose stamp lets it stop at the phrase, and nothing else in a
// keystroke reads a file: the difference across one is the read calls and the bytes,
// seen without a counter in the store. The processor time counts the threads a phrase
// search reads on, which the keystroke's time on a busy machine hides or inflates.
struct Spent {
    std::optional<uint64_t> reads, read_bytes;
    double cpu_ms = 0;

    static Spent now() {
        Spent spent;
        timespec t{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
        spent.cpu_ms = static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
        std::ifstream io("/proc/self/io");
        std::string name;
        uint64_t value = 0;
        while (io >> name >> value) {
            if (name == "syscr:") spent.reads = value;
            if (name == "rchar:") spent.read_bytes = value;
        }
        return spent;
    }
};

// How a keystroke is timed: by the store, warm; by the free functions; or by the store as
// the first search after the notebook is opened, as a phrase always is (its words are
// timed so too, for a ratio between searches in the same state).
enum class Timing { store, two_step, store_after_load };

void BM_Keystroke(benchmark::State& state, size_t count, const QueryCase& q, Timing timing) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    Notebook* nb = notebook(count);
    const bool two_step = timing == Timing::two_step;
    auto search = two_step ? keystroke_two_step : keystroke;
    const bool phrase = q.words && !two_step;
    const bool after_load = phrase || timing == Timing::store_after_load;
    std::optional<Spent> before;
    uint64_t reads = 0, read_bytes = 0;
    bool reads_counted = true;
    double cpu_ms = 0;
    auto add_spent = [&] {
        if (!before) return;
        const Spent now = Spent::now();
        cpu_ms += now.cpu_ms - before->cpu_ms;
        if (now.reads && before->reads && now.read_bytes && before->read_bytes) {
            reads += *now.reads - *before->reads;
            read_bytes += *now.read_bytes - *before->read_bytes;
        } else {
            reads_counted = false;
        }
        before.reset();
    };
    for (auto _ : state) {
        state.PauseTiming();
        add_spent();
        // A phrase is timed as the first one typed after the notebook is opened: the saved
        // index is loaded again, which forgets what earlier rounds learnt of the phrase and
        // brings each note's neighbouring words back from the file, as a restart does.
        if (after_load && (nb->saved.empty() || !nb->store->load_from_file(nb->saved.string()).ok())) {
            state.ResumeTiming();
            state.SkipWithError("the saved index could not be loaded: the phrase would be timed "
                                "on what earlier rounds learnt");
            break;
        }
        search(*nb, q.previous);
        before = Spent::now();
        state.ResumeTiming();
        search(*nb, q.ours);
    }
    add_spent();
    if (!two_step)
        state.counters["cpu_ms"] = benchmark::Counter(cpu_ms, benchmark::Counter::kAvgIterations);
    if (phrase && reads_counted) {
        state.counters["reads"] =
            benchmark::Counter(static_cast<double>(reads), benchmark::Counter::kAvgIterations);
        state.counters["read_MB"] = benchmark::Counter(static_cast<double>(read_bytes) / 1e6,
                                                       benchmark::Counter::kAvgIterations);
    }
    if (!two_step) nb->store->write_marks(); // the column is what the count reads
    state.counters["hits"] =
        static_cast<double>(matched_rows(two_step ? nb->plain : nb->store->connection()));
}

void BM_Fts5(benchmark::State& state, size_t count, const QueryCase& q) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    Notebook* nb = notebook(count);
    size_t hits = 0;
    for (auto _ : state)
        hits = fts_query(nb->fts, q.fts);
    state.counters["hits"] = static_cast<double>(hits);
}

void BM_Substring(benchmark::State& state, size_t count, const QueryCase& q) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    Notebook* nb = notebook(count);
    size_t hits = 0;
    for (auto _ : state)
        hits = substring_scan(*nb, q);
    state.counters["hits"] = static_cast<double>(hits);
}

// What reading every row's key, filter, rowid and match back out of SQLite costs, with no
// query test and no writes: the part of a keystroke that the connection's in-memory copy
// of the rows spares.
void BM_Scan(benchmark::State& state, size_t count) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    Notebook* nb = notebook(count);
    size_t bytes = 0;
    for (auto _ : state) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(nb->plain, "SELECT key, blob, rowid, match FROM BINDEX;",
                           -1, &s, nullptr);
        bytes = 0;
        while (sqlite3_step(s) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(s, 0));
            benchmark::DoNotOptimize(sqlite3_column_blob(s, 1));
            bytes += static_cast<size_t>(sqlite3_column_bytes(s, 1));
            benchmark::DoNotOptimize(sqlite3_column_int64(s, 2) + sqlite3_column_int64(s, 3));
        }
        sqlite3_finalize(s);
    }
    state.counters["filter_MB"] = static_cast<double>(bytes) / 1e6;
}

// The indexer's search first resets every row's ignore flag (then sets it again from the
// user's ignore patterns) in the same transaction; this is that reset alone, to be added
// to a keystroke's figure when judging the search field as a whole.
void BM_IgnoreReset(benchmark::State& state, size_t count) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    Notebook* nb = notebook(count);
    for (auto _ : state) {
        nb->store->begin();
        nb->store->set_ignored({});
        nb->store->commit();
    }
}

// Index build: filters of real notes stored into a fresh index in one transaction, on
// one thread.
void BM_IndexBuild(benchmark::State& state) {
    if (corpus().empty()) return state.SkipWithError("ZEPHNOTE_CORPUS not set or empty");
    const auto& texts = corpus();
    size_t bytes = 0;
    for (auto _ : state) {
        auto store = std::move(IndexStore::open(":memory:").value());
        store->begin();
        for (size_t i = 0; i < texts.size(); i++)
            store->index_text(std::to_string(i) + ".md", texts[i], -1, kConfig);
        store->commit();
        for (const auto& t : texts)
            bytes += t.size();
    }
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
}

// Prints the console report and keeps each run's median time for the table of ratios.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& r : runs)
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median") {
                medians[r.run_name.function_name] = r.GetAdjustedRealTime(); // in ms
                if (const auto it = r.counters.find("reads"); it != r.counters.end())
                    reads[r.run_name.function_name] = it->second;
                if (const auto it = r.counters.find("read_MB"); it != r.counters.end())
                    read_mb[r.run_name.function_name] = it->second;
                if (const auto it = r.counters.find("cpu_ms"); it != r.counters.end())
                    cpu_ms[r.run_name.function_name] = it->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> medians; // milliseconds
    std::map<std::string, double> reads;   // notes' files read per keystroke
    std::map<std::string, double> read_mb; // and the megabytes they held
    std::map<std::string, double> cpu_ms;  // processor time of every thread per keystroke
};

// "/<notes>/<query>", built by appends (operator+ chains trip a false -Wrestrict in g++ 12).
std::string run_suffix(size_t notes, const char* name) {
    std::string s = "/";
    s += std::to_string(notes);
    s += '/';
    s += name;
    return s;
}

} // namespace

int main(int argc, char** argv) {
    if (const auto tuned = zephnote::bench::tune_process_for_search(); !tuned) {
        fprintf(stderr, "process tuning failed: %s\n", tuned.message().c_str());
        return 1;
    }
    const size_t sizes[] = {10000, 100000};
    benchmark::RegisterBenchmark("BM_IndexBuild", BM_IndexBuild)
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
    for (size_t n : sizes) {
        using Run = void (*)(benchmark::State&, size_t);
        const std::pair<const char*, Run> baselines[] = {{"scan/", BM_Scan},
                                                         {"ignore_reset/", BM_IgnoreReset}};
        for (const auto& [name, run] : baselines)
            benchmark::RegisterBenchmark((name + std::to_string(n)).c_str(), run, n)
                ->Unit(benchmark::kMillisecond)
                ->Iterations(n > 20000 ? 1 : 3)
                ->Repetitions(5)
                ->ReportAggregatesOnly(true);
        for (const QueryCase& q : cases()) {
            if (q.words && n > 20000) continue;
            const std::string suffix = run_suffix(n, q.name);
            const int iterations = n > 20000 ? 1 : 3;
            auto timed = [&](const std::string& name, auto&&... args) {
                benchmark::RegisterBenchmark(name.c_str(), args...)
                    ->Unit(benchmark::kMillisecond)
                    ->Iterations(iterations)
                    ->Repetitions(5)
                    ->ReportAggregatesOnly(true);
            };
            timed("keystroke" + suffix, BM_Keystroke, n, q, Timing::store);
            timed("two_step" + suffix, BM_Keystroke, n, q, Timing::two_step);
            if (n <= 20000 && is_phrase_words(q))
                timed("opened" + suffix, BM_Keystroke, n, q, Timing::store_after_load);
            timed("fts5" + suffix, BM_Fts5, n, q);
            timed("substring" + suffix, BM_Substring, n, q);
        }
    }
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    printf("\nPer keystroke, median ms (goal: <= 10 ms at 10,000 notes, <= 100 ms at 100,000)\n");
    printf("%-8s %-10s %10s %10s %10s %10s %9s %9s\n", "notes", "query", "ours", "two-step", "fts5",
           "substring", "ours/fts", "ours/sub");
    for (size_t n : sizes) {
        const auto scan = reporter.medians.find("scan/" + std::to_string(n));
        if (scan != reporter.medians.end())
            printf("%-8zu %-10s %10.2f   (every row read from SQLite; searches use the copy)\n", n,
                   "scan", scan->second);
        const auto reset = reporter.medians.find("ignore_reset/" + std::to_string(n));
        if (reset != reporter.medians.end())
            printf("%-8zu %-10s %10.2f   (the indexer's ignore reset before each search)\n", n,
                   "ignore", reset->second);
        for (const QueryCase& q : cases()) {
            const std::string suffix = run_suffix(n, q.name);
            auto get = [&](const char* what) {
                const auto it = reporter.medians.find(what + suffix);
                return it == reporter.medians.end() ? -1.0 : it->second;
            };
            const double ours = get("keystroke"), two = get("two_step"), fts = get("fts5"),
                         sub = get("substring");
            if (ours < 0) continue;
            printf("%-8zu %-10s %10.2f %10.2f %10.2f %10.2f %9.2f %9.2f\n", n, q.name, ours, two,
                   fts, sub, fts > 0 ? ours / fts : 0, sub > 0 ? ours / sub : 0);
        }
    }
    printf("\nQuoted phrase against the same words without quotes, median ms (goal: within 3x)\n");
    for (size_t n : sizes)
        for (const QueryCase& q : cases()) {
            if (!q.words) continue;
            const auto phrase = reporter.medians.find("keystroke" + run_suffix(n, q.name));
            const auto words = reporter.medians.find("keystroke" + run_suffix(n, q.words));
            if (phrase == reporter.medians.end() || words == reporter.medians.end()) continue;
            printf("%-8zu %-12s %8.2f  %-12s %8.2f  ratio %.2f", n, q.name, phrase->second, q.words,
                   words->second, phrase->second / words->second);
            if (const auto read = reporter.reads.find(phrase->first); read != reporter.reads.end())
                printf("  read calls %.0f (%.1f MB)", read->second,
                       reporter.read_mb[phrase->first]);
            const auto opened = reporter.medians.find("opened" + run_suffix(n, q.words));
            if (opened != reporter.medians.end())
                printf("  (words as the first search after opening %.2f, ratio %.2f)",
                       opened->second, phrase->second / opened->second);
            const auto phrase_cpu = reporter.cpu_ms.find(phrase->first);
            const auto words_cpu = reporter.cpu_ms.find(words->first);
            if (phrase_cpu != reporter.cpu_ms.end() && words_cpu != reporter.cpu_ms.end())
                printf("  processor ms of every thread %.2f against %.2f, ratio %.2f",
                       phrase_cpu->second, words_cpu->second,
                       phrase_cpu->second / words_cpu->second);
            printf("\n");
        }
    printf("\nNeighbouring words kept beside the filters\n");
    for (const auto& [n, nb] : notebooks())
        if (nb)
            printf("%-8zu %8.2f MB  %6.0f bytes a note\n", n, nb->pair_bytes / 1e6,
                   static_cast<double>(nb->pair_bytes) / static_cast<double>(n));
    benchmark::Shutdown();
    return 0;
}

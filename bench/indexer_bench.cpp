// SPDX-License-Identifier: MIT
// The folder indexer over notebooks of real notes written as files: the name pass, the
// content pass against building an SQLite FTS5 index of the same files, the update pass
// after outside changes, opening the cached index, the indexer's resident size, and each
// keystroke of the search field through the indexer against an FTS5 prefix query.
#include "bench/corpus.h"
#include "bench/process_tuning.h"
#include "search/folder_indexer.h"

#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using namespace zephnote::search;

namespace {

double wall_seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double thread_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

double resident_mb() {
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / 1e6;
}

// Note i: corpus note i mod C with a word of its own, cut to `cap` bytes when cap is not 0.
std::string make_note(size_t i, size_t cap) {
    const auto& c = corpus_notes();
    std::string text = c[i % c.size()];
    if (cap && text.size() > cap) text.resize(text.rfind('\n', cap) == std::string::npos ? cap : text.rfind('\n', cap));
    text += "\n\nnote" + std::to_string(i) + "\n";
    return text;
}

std::string make_key(const std::string& text, size_t i) {
    std::string title;
    for (char ch : text.substr(0, text.find('\n'))) {
        if (isalnum(static_cast<unsigned char>(ch)) || ch == ' ' || ch == '-') title += ch;
        if (title.size() >= 40) break;
    }
    while (!title.empty() && title.front() == ' ') title.erase(0, 1);
    // Twenty folders, as notebooks have a few.
    return "folder " + std::to_string(i % 20) + "/" + title + " " + std::to_string(i) + ".md";
}

struct Folder {
    fs::path root;
    std::vector<std::string> keys;
    size_t bytes = 0;
    ~Folder() {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }
};

std::unique_ptr<Folder> write_folder(size_t count, size_t cap) {
    auto folder = std::make_unique<Folder>();
    char pattern[] = "/tmp/zephnote-indexer-bench-XXXXXX";
    if (!mkdtemp(pattern)) return nullptr;
    folder->root = pattern;
    for (size_t i = 0; i < count; ++i) {
        const std::string text = make_note(i, cap);
        const std::string key = make_key(text, i);
        fs::create_directories((folder->root / key).parent_path());
        std::ofstream(folder->root / key, std::ios::binary) << text;
        folder->keys.push_back(key);
        folder->bytes += text.size();
    }
    return folder;
}

// The peer: an FTS5 table of the same files, each read from disk, in one transaction.
sqlite3* build_fts(const Folder& folder, double& seconds) {
    const double start = wall_seconds();
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE VIRTUAL TABLE notes USING fts5(key, body, prefix='1 2 3'); BEGIN;", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO notes (key, body) VALUES (?1, ?2);", -1, &insert, nullptr);
    for (const std::string& key : folder.keys) {
        std::ifstream in(folder.root / key, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        sqlite3_bind_text(insert, 1, key.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_text(insert, 2, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    seconds = wall_seconds() - start;
    return db;
}

struct Query {
    const char* name;
    std::string typed;    // the field after the keystroke
    std::string previous; // the field one keystroke earlier
    std::string fts;      // FTS5 prefix query
};

const std::vector<Query> kQueries = {
    {"letter", "s", "", "s*"},
    {"two_letters", "st", "s", "st*"},
    {"word", "stream", "strea", "stream*"},
    {"two_words", "error handling", "error handlin", "error* handling*"},
    {"or", "python OR javascript", "python OR javascrip", "python* OR javascript*"},
    {"not", "install NOT npm", "install NOT np", "install* NOT npm*"},
    {"tag", "#include", "#includ", "include*"},
    {"phrase", "\"error handling\"", "\"error handling", "\"error handling\""},
};

constexpr int kRepeats = 9; // keystrokes timed per query; the median is printed

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double fts_query_cpu(sqlite3* db, const std::string& query) {
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        const double start = thread_cpu_seconds();
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "SELECT rowid FROM notes WHERE notes MATCH ?1;", -1, &s, nullptr);
        sqlite3_bind_text(s, 1, query.c_str(), -1, SQLITE_STATIC);
        size_t rows = 0;
        while (sqlite3_step(s) == SQLITE_ROW) ++rows;
        sqlite3_finalize(s);
        times.push_back(thread_cpu_seconds() - start);
    }
    return median(times);
}

double keystroke_cpu(KLBFolderIndexer& indexer, const Query& q) {
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        indexer.setActiveQuery(q.previous);
        const double start = thread_cpu_seconds();
        indexer.setActiveQuery(q.typed);
        times.push_back(thread_cpu_seconds() - start);
    }
    return median(times);
}

// A phrase is looked for in the notes' files; what a search learns of a phrase spares
// reading again when the same phrase comes back or grows. These phrases are each typed once
// (closing the quote after the same words typed without it), so none was looked for before:
// the cost of a phrase the first time, beside the same words without quotes.
const std::vector<std::string> kFirstPhrases = {
    "the first time", "for example", "in order to", "at least",   "make sure",
    "as well as",     "the same",    "you can use", "the problem",
};

void first_phrases(KLBFolderIndexer& indexer) {
    // A phrase's files are read on every core: beside this thread's CPU time, the CPU time
    // of every thread and the time the keystroke takes.
    std::vector<double> phrases, words, phrases_all, words_all, phrases_wall, words_wall;
    auto timed = [&](const std::string& typed, std::vector<double>& cpu, std::vector<double>& all,
                     std::vector<double>& wall) {
        const double start = thread_cpu_seconds(), start_all = process_cpu_seconds(),
                     start_wall = wall_seconds();
        indexer.setActiveQuery(typed);
        cpu.push_back(thread_cpu_seconds() - start);
        all.push_back(process_cpu_seconds() - start_all);
        wall.push_back(wall_seconds() - start_wall);
    };
    for (const std::string& p : kFirstPhrases) {
        indexer.setActiveQuery(p.substr(0, p.size() - 1));
        timed(p, words, words_all, words_wall);
        indexer.setActiveQuery("\"" + p);
        timed("\"" + p + "\"", phrases, phrases_all, phrases_wall);
    }
    const double ours = median(phrases) * 1e3, plain = median(words) * 1e3;
    std::printf("phrase typed the first time (%zu phrases, median): %.2f ms; the same words without quotes "
                "%.2f ms; ratio %.2f (goal <= 3)\n",
                kFirstPhrases.size(), ours, plain, ours / std::max(plain, 1e-6));
    const double ours_all = median(phrases_all) * 1e3, plain_all = median(words_all) * 1e3;
    const double ours_wall = median(phrases_wall) * 1e3, plain_wall = median(words_wall) * 1e3;
    std::printf("  CPU of every thread: %.2f ms against %.2f ms, ratio %.2f; wall clock: %.2f ms against "
                "%.2f ms, ratio %.2f\n",
                ours_all, plain_all, ours_all / std::max(plain_all, 1e-6), ours_wall, plain_wall,
                ours_wall / std::max(plain_wall, 1e-6));
}

void keystrokes(KLBFolderIndexer& indexer, sqlite3* fts, size_t notes, double goal_ms) {
    std::printf("\nkeystroke at %zu notes (median CPU ms; goal <= %.0f ms, <= 5x FTS5)\n", notes, goal_ms);
    std::printf("%-12s %10s %10s %8s\n", "query", "indexer", "fts5", "ratio");
    for (const Query& q : kQueries) {
        const double ours = keystroke_cpu(indexer, q) * 1e3;
        const double peer = fts_query_cpu(fts, q.fts) * 1e3;
        std::printf("%-12s %10.2f %10.2f %8.2f\n", q.name, ours, peer, ours / std::max(peer, 1e-6));
    }
    first_phrases(indexer);
}

// What a keystroke leaves to the notes list: counting its rows and reading its first page
// (the query of app/zp_notes_table_view.h, newest first, names that hold the text first).
// The marks "st" kept unwritten are read through zephnote_mark; the peer is the same list
// over the column once they are written, as the list read it when every search wrote.
double list_read_cpu(sqlite3* db, const char* mark) {
    const std::string where = std::string("WHERE (pinned > 0) OR (") + mark + " > 0 AND ignore = 0)";
    const std::string count = "SELECT count(*) FROM BINDEX " + where + ";";
    const std::string page = "SELECT rowid, key FROM BINDEX " + where + " ORDER BY BINDEX.pinned DESC, " + mark +
                             " DESC, BINDEX.date DESC LIMIT 200;";
    std::vector<double> times;
    for (int r = 0; r < kRepeats; ++r) {
        const double start = thread_cpu_seconds();
        for (const std::string& sql : {count, page}) {
            sqlite3_stmt* s = nullptr;
            sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
            while (sqlite3_step(s) == SQLITE_ROW) {
            }
            sqlite3_finalize(s);
        }
        times.push_back(thread_cpu_seconds() - start);
    }
    return median(times);
}

void list_reads(KLBFolderIndexer& indexer) {
    indexer.setActiveQuery("s");
    indexer.setActiveQuery("st");
    sqlite3* db = indexer.db()->connection();
    const double kept = list_read_cpu(db, "zephnote_mark(BINDEX.rowid, BINDEX.match)") * 1e3;
    const double start = thread_cpu_seconds();
    (void)indexer.db()->write_marks();
    const double write = (thread_cpu_seconds() - start) * 1e3;
    const double column = list_read_cpu(db, "BINDEX.match") * 1e3;
    std::printf("the list after \"st\" (count and first page, median CPU ms): %.2f through the kept marks, %.2f "
                "over the written column, ratio %.2f; writing the marks took %.2f ms\n",
                kept, column, kept / std::max(column, 1e-6), write);
}

std::unique_ptr<KLBFolderIndexer> new_indexer(const Folder& folder) {
    auto indexer = std::make_unique<KLBFolderIndexer>();
    indexer->setFolderURL(folder.root.string());
    (void)indexer->createNewIndex(":memory:", ":memory:");
    return indexer;
}

void ten_thousand() {
    constexpr size_t kNotes = 10000;
    std::unique_ptr<Folder> folder = write_folder(kNotes, 0);
    if (!folder) return;
    std::printf("notebook of %zu notes, %.1f MB of text\n", kNotes, static_cast<double>(folder->bytes) / 1e6);

    const double rss_before = resident_mb();
    auto indexer = new_indexer(*folder);
    double start = wall_seconds();
    double cpu = thread_cpu_seconds();
    const uint64_t count = indexer->fastIndexFiles();
    const double name_pass = wall_seconds() - start;
    std::printf("name pass:    %.3f s (CPU %.3f s) for %llu files (goal <= 0.5 s)\n", name_pass,
                thread_cpu_seconds() - cpu, static_cast<unsigned long long>(count));
    start = wall_seconds();
    indexer->fullIndexFiles(count);
    const double content_pass = wall_seconds() - start;
    const double rss_after = resident_mb();
    // The first search reads the rows a search tests into memory and builds the sliced
    // copy of their filters.
    const double first_search_start = thread_cpu_seconds(), first_search_all = process_cpu_seconds(),
                 first_search_wall = wall_seconds();
    indexer->setActiveQuery("s");
    const double first_search = thread_cpu_seconds() - first_search_start;
    const double first_search_every = process_cpu_seconds() - first_search_all;
    const double first_search_waited = wall_seconds() - first_search_wall;
    indexer->setActiveQuery("");
    const double rss_searched = resident_mb();
    double fts_seconds = 0;
    sqlite3* fts = build_fts(*folder, fts_seconds);
    const double mb = static_cast<double>(folder->bytes) / 1e6;
    std::printf("content pass: %.2f s, %.1f MB/s on %u threads; FTS5 build %.2f s, %.1f MB/s; ratio %.2fx "
                "(goal >= 1x)\n",
                content_pass, mb / content_pass, std::thread::hardware_concurrency(), fts_seconds,
                mb / fts_seconds, fts_seconds / content_pass);
    std::printf("resident size of the indexer: %.1f MB per 10,000 notes\n", rss_after - rss_before);
    std::printf("  after the first search: %.1f MB per 10,000 notes (the search: CPU %.1f ms, of every thread "
                "%.1f ms, wall clock %.1f ms)\n",
                rss_searched - rss_before, first_search * 1e3, first_search_every * 1e3, first_search_waited * 1e3);

    keystrokes(*indexer, fts, kNotes, 10);
    list_reads(*indexer);

    // The cached index: saved, then opened by a new indexer, reconciled, list usable.
    const fs::path cache = folder->root.string() + "-cache";
    (void)indexer->saveDB(*indexer->db(), cache / "ZephnoteIndex1");
    (void)indexer->saveDB(*indexer->similarityDB(), cache / "ZephnoteIndex2");
    start = wall_seconds();
    cpu = process_cpu_seconds();
    auto reopened = new_indexer(*folder);
    const bool current = reopened->loadCachedIndex(cache / "ZephnoteIndex1", cache / "ZephnoteIndex2");
    const double read = wall_seconds();
    reopened->setActiveQuery("");
    const double listed = wall_seconds();
    reopened->cleanTagTable();
    reopened->updateFiles();
    const double open = wall_seconds() - start;
    std::printf("\ncached index open: %.3f s (CPU of every thread %.3f s; read, reconciled, searched; current %d; "
                "goal <= 0.3 s)\n",
                open, process_cpu_seconds() - cpu, current);
    std::printf("  both files read %.3f s, the list searched %.3f s, tags cleaned and reconciled %.3f s\n",
                read - start, listed - read, start + open - listed);

    // What the update pass on the indexer's queue does next, off the path of opening.
    start = wall_seconds();
    cpu = process_cpu_seconds();
    reopened->moveLoadedFiltersApart();
    std::printf("then the loaded filters put in place (filter table, search copy): %.3f s (CPU %.3f s)\n",
                wall_seconds() - start, process_cpu_seconds() - cpu);
    // The first search for words after opening: whatever the open left for later (filters
    // to read, slices to build) is paid here.
    start = wall_seconds();
    cpu = process_cpu_seconds();
    reopened->setActiveQuery("s");
    std::printf("then the first search: %.3f s (CPU of every thread %.3f s)\n", wall_seconds() - start,
                process_cpu_seconds() - cpu);
    reopened->setActiveQuery("");
    // Phrases after opening: the notes' neighbouring words come from the file, or every
    // note holding a phrase's words is read until it is indexed again.
    std::printf("after the cached open, ");
    first_phrases(*reopened);
    reopened->setActiveQuery("");

    // 100 outside changes, then one update pass; five rounds from `first_round`, the
    // medians (wall clock, CPU of every thread) returned.
    auto update_after_outside_changes = [&](size_t first_round) {
        std::vector<double> walls, cpus;
        for (size_t round = first_round; round < first_round + 5; ++round) {
            for (size_t i = 0; i < 100; ++i) {
                const fs::path p = folder->root / folder->keys[i * 97 + round];
                std::ofstream(p, std::ios::app) << "\nan outside edit\n";
                fs::last_write_time(p, fs::last_write_time(p) + std::chrono::seconds(10));
            }
            const double round_start = wall_seconds();
            const double round_cpu = process_cpu_seconds();
            reopened->updateFiles();
            walls.push_back(wall_seconds() - round_start);
            cpus.push_back(process_cpu_seconds() - round_cpu);
        }
        return std::pair{median(walls), median(cpus)};
    };
    const auto [pass_wall, pass_cpu] = update_after_outside_changes(0);
    std::printf("update pass after 100 outside changes: %.3f s (CPU of every thread %.3f s; median of 5; "
                "goal <= 0.1 s)\n",
                pass_wall, pass_cpu);
    // The same with a search typed: the pass ends with a search, which first brings the
    // changed notes' sliced filters up to date.
    reopened->setActiveQuery("stream");
    const auto [typed_wall, typed_cpu] = update_after_outside_changes(5);
    std::printf("  the same with a search typed: %.3f s (CPU of every thread %.3f s; median of 5)\n", typed_wall,
                typed_cpu);
    fs::remove_all(cache);
    reopened.reset();
    indexer.reset();
    sqlite3_close(fts);
}

void hundred_thousand() {
    constexpr size_t kNotes = 100000;
    constexpr size_t kCap = 1024; // the first KB of each note keeps the folder near 100 MB
    std::unique_ptr<Folder> folder = write_folder(kNotes, kCap);
    if (!folder) return;
    std::printf("\nnotebook of %zu notes, %.1f MB of text\n", kNotes, static_cast<double>(folder->bytes) / 1e6);
    auto indexer = new_indexer(*folder);
    double start = wall_seconds();
    const uint64_t count = indexer->fastIndexFiles();
    std::printf("name pass:    %.3f s\n", wall_seconds() - start);
    start = wall_seconds();
    indexer->fullIndexFiles(count);
    const double content_pass = wall_seconds() - start;
    double fts_seconds = 0;
    sqlite3* fts = build_fts(*folder, fts_seconds);
    std::printf("content pass: %.2f s; FTS5 build %.2f s; ratio %.2fx\n", content_pass, fts_seconds,
                fts_seconds / content_pass);
    const double first_cpu = thread_cpu_seconds(), first_all = process_cpu_seconds(), first_wall = wall_seconds();
    indexer->setActiveQuery("s");
    std::printf("first search (reads the copy, builds the sliced filters): CPU %.1f ms, of every thread %.1f ms, "
                "wall clock %.1f ms\n",
                (thread_cpu_seconds() - first_cpu) * 1e3, (process_cpu_seconds() - first_all) * 1e3,
                (wall_seconds() - first_wall) * 1e3);
    indexer->setActiveQuery("");
    keystrokes(*indexer, fts, kNotes, 100);
    list_reads(*indexer);
    indexer.reset();
    sqlite3_close(fts);
}

} // namespace

int main(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0); // each figure as soon as it is measured
    if (const auto tuned = zephnote::bench::tune_process_for_search(); !tuned) {
        std::fprintf(stderr, "process tuning failed: %s\n", tuned.message().c_str());
        return 1;
    }
    if (corpus_notes().empty()) {
        std::fprintf(stderr, "no corpus: set ZEPHNOTE_CORPUS\n");
        return 1;
    }
    ten_thousand();
    // "--small": the 10,000-note notebook only.
    if (!(argc > 1 && std::string(argv[1]) == "--small")) hundred_thousand();
    return 0;
}

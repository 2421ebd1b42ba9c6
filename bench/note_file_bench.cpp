// SPDX-License-Identifier: MIT
// Goals: decoding a 10 MB note in at most 50 ms, merging an outside change into a 1 MB
// note in at most 50 ms. Peers, in the same run on the same input: glibc's iconv
// converting the note's bytes (the least any decoding does), and git merge-file on the
// same three texts (a process started per merge, as git does its work). Then the random
// checklist notes with known answers through both merges: how often each is wrong
// without saying so.
#include "editor/tests/random_merge_cases.h"
#include "editor/text_decoding.h"
#include "editor/text_merge.h"
#include "editor/three_way_merge.h"

#include "bench/corpus.h"
#include "bench/timings.h"

#include <iconv.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kRounds = 15;

double timeMs(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void printRow(const char* name, Timings& ours, Timings& peer) {
    const double om = ours.median(), pm = peer.median();
    std::printf("%-34s ours median %8.3f ms worst %8.3f ms | peer median %8.3f ms worst %8.3f ms | ratio %.2f\n", name,
                om, ours.worst(), pm, peer.worst(), pm > 0 ? om / pm : 0.0);
}

// The peer's decoding: the whole note through iconv, from `from` to UTF-16.
size_t iconvBytes(const std::string& bytes, const char* from) {
    iconv_t cd = iconv_open("UTF-16LE", from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return 0;
    std::string out(bytes.size() * 2 + 16, '\0');
    char* in = const_cast<char*>(bytes.data());
    size_t inLeft = bytes.size(), outLeft = out.size();
    char* o = out.data();
    iconv(cd, &in, &inLeft, &o, &outLeft);
    iconv_close(cd);
    return out.size() - outLeft;
}

void decodeRow(const char* name, const std::string& bytes, const char* peerEncoding) {
    Timings ours, peer;
    bool guessed = false;
    for (int i = 0; i < kRounds; ++i) {
        ours.ms.push_back(timeMs([&] {
            auto decoded = KLBTextEngine::decodeText(bytes);
            guessed = decoded && decoded->guessed;
        }));
        peer.ms.push_back(timeMs([&] { (void)iconvBytes(bytes, peerEncoding); }));
    }
    printRow(name, ours, peer);
    std::printf("%-34s read as a guess: %s\n", "", guessed ? "yes" : "no");
}

// The changes of two sides, spread over the note: the disk's in its first half, the
// editor's in its second.
std::string edited(std::string text, size_t from, const char* mark) {
    const size_t step = text.size() / 12;
    for (size_t k = 0; k < 4; ++k) {
        size_t at = text.find('\n', from + k * step);
        if (at == std::string::npos) break;
        text.insert(at + 1, std::string(mark) + " line " + std::to_string(k) + "\n");
    }
    return text;
}

struct GitMerge {
    bool clean;
    std::string text;
};
std::optional<GitMerge> gitMergeFile(const fs::path& folder, const std::string& base, const std::string& ours,
                                     const std::string& theirs) {
    const auto write = [&](const char* name, const std::string& text) {
        std::ofstream(folder / name, std::ios::binary) << text;
        return (folder / name).string();
    };
    const std::string command = "git merge-file -p '" + write("ours", ours) + "' '" + write("base", base) + "' '" +
                                write("theirs", theirs) + "' 2>/dev/null";
    FILE* child = popen(command.c_str(), "r");
    if (!child) return std::nullopt;
    std::string out;
    char buffer[65536];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, child)) > 0;) out.append(buffer, n);
    const int status = pclose(child);
    if (!WIFEXITED(status) || WEXITSTATUS(status) > 127) return std::nullopt;
    return GitMerge{WEXITSTATUS(status) == 0, out};
}

} // namespace

int main() {
    const std::string corpus = corpus_joined(10u << 20);
    if (corpus.empty()) {
        std::fputs("set ZEPHNOTE_CORPUS to a folder of Markdown notes\n", stderr);
        return 1;
    }
    std::string note = corpus;
    while (note.size() < (10u << 20)) note += corpus;
    note.resize(10u << 20);
    while (!note.empty() && (static_cast<unsigned char>(note.back()) & 0x80)) note.pop_back();
    decodeRow("decode 10 MB UTF-8 note", note, "UTF-8");
    // The same note with one stray Windows-1252 byte: the guessing road (the peer reads
    // every byte as ISO 8859-1, the least work that reads them all).
    std::string stray = note;
    stray[stray.size() / 2] = '\x92';
    decodeRow("decode 10 MB, one stray byte", stray, "ISO-8859-1");

    const fs::path folder = fs::temp_directory_path() / ("bench-note-file-" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::string megabyte = note.substr(0, 1u << 20);
    megabyte.resize(megabyte.rfind('\n') + 1);
    const std::string disk = edited(megabyte, 0, "Disk"), editor = edited(megabyte, megabyte.size() / 2, "Editor");
    Timings ours, peer;
    bool gitThere = true;
    for (int i = 0; i < kRounds; ++i) {
        ours.ms.push_back(timeMs([&] { (void)KLBTextEngine::mergeOutsideChange(megabyte, disk, editor); }));
        if (gitThere) peer.ms.push_back(timeMs([&] { gitThere = gitMergeFile(folder, megabyte, disk, editor).has_value(); }));
    }
    if (!gitThere) peer.ms.clear();
    printRow("merge outside change, 1 MB", ours, peer);
    const auto merged = KLBTextEngine::mergeOutsideChange(megabyte, disk, editor);
    std::printf("%-34s merged cleanly: %s\n", "", merged.kind == KLBTextEngine::OutsideChangeMerge::Kind::Merged ? "yes" : "no");

    // Random checklist notes with known answers.
    const auto cases = merge_cases::randomMergeCases(1200);
    size_t oursWrong = 0, oursAsked = 0, gitWrong = 0, gitAsked = 0, ambiguous = 0, ambiguousMergedByGit = 0;
    for (const auto& c : cases) {
        const std::string base = merge_cases::joined(c.base);
        const std::string a = merge_cases::joined(merge_cases::applied(c.base, c.ours));
        const std::string b = merge_cases::joined(merge_cases::applied(c.base, c.theirs));
        ambiguous += c.ambiguous;
        const auto m = KLBTextEngine::mergeThreeWay(base, a, b);
        if (m.kind != KLBTextEngine::ThreeWayMerge::Kind::Clean)
            ++oursAsked;
        else if (m.text != c.answer)
            ++oursWrong;
        if (!gitThere) continue;
        const auto g = gitMergeFile(folder, base, a, b);
        if (!g || !g->clean) {
            ++gitAsked;
        } else {
            ambiguousMergedByGit += c.ambiguous;
            if (g->text != c.answer) ++gitWrong;
        }
    }
    std::printf("random merges: %zu notes, %zu ambiguous | ours: %zu wrong, %zu asked | git merge-file: %s\n",
                cases.size(), ambiguous, oursWrong, oursAsked,
                gitThere ? (std::to_string(gitWrong) + " wrong, " + std::to_string(gitAsked) + " asked, " +
                            std::to_string(ambiguousMergedByGit) + " ambiguous merged")
                               .c_str()
                         : "not installed");
    std::error_code ignored;
    fs::remove_all(folder, ignored);
    return 0;
}

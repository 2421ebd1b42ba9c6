// SPDX-License-Identifier: MIT
// A document handed on in pieces as it is written is the document a conversion to a
// string gives, byte for byte, wherever the pieces are cut: at every token (the
// smallest flush size), which puts a cut before every rule that edits or measures
// what it wrote before, and at the usual size. A sink that refuses a piece ends the
// conversion with a failure and gets nothing more.
#include "processor/converter.h"
#include "processor/orvelle.h"
#include "processor/output_stream.h"
#include "processor/tests/corpus_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string repeat_to(size_t bytes, const std::string& unit, std::string s = "") {
    while (s.size() < bytes)
        s += unit;
    return s;
}

// Every piece a conversion handed on, in order.
struct Pieces {
    std::vector<std::string> all;
    size_t refuse_at = SIZE_MAX; // the piece (counted from 0) the sink refuses

    static bool write(void* context, const char* bytes, size_t n) {
        auto* p = static_cast<Pieces*>(context);
        if (p->all.size() == p->refuse_at) return false;
        p->all.emplace_back(bytes, n);
        return true;
    }
    output_sink sink() { return {&Pieces::write, this}; }
    std::string joined() const {
        std::string s;
        for (const std::string& piece : all)
            s += piece;
        return s;
    }
    size_t largest() const {
        size_t n = 0;
        for (const std::string& piece : all)
            n = std::max(n, piece.size());
        return n;
    }
};

// An engine over a copy of `text` of its own, freed with it.
struct OwnEngine {
    DStringPtr source;
    OrvEnginePtr engine;
    OwnEngine(const std::string& text, uint64_t extensions)
        : source(d_string_new(text.c_str())),
          engine(orv_engine_create_with_dstring(source.get(), extensions)) {}
    orv_engine* get() const { return engine.get(); }
};

std::string whole(const std::string& text, uint64_t extensions, unsigned short format) {
    OwnEngine e(text, extensions);
    DStringPtr d(orv_engine_convert_to_data(e.get(), format, nullptr));
    return d ? std::string(d_string_view(d.get())) : std::string("(none)");
}

std::string streamed(const std::string& text, uint64_t extensions, unsigned short format,
                     size_t flush_bytes, Pieces* pieces = nullptr) {
    Pieces own;
    Pieces& p = pieces ? *pieces : own;
    OwnEngine e(text, extensions);
    if (!orv_engine_convert_to_sink(e.get(), format, nullptr, p.sink(), flush_bytes))
        return "(none)";
    return p.joined();
}

constexpr uint64_t kNotes = EXT_NOTES | EXT_SMART;

// Notes whose rules look back at what they wrote, or measure it across a walk of
// their own: each is cut at every token.
struct Case {
    const char* name;
    std::string text;
    uint64_t extensions;
};

std::vector<Case> cases() {
    const std::string long_value(20000, 'a');
    return {
        // An image alone in its paragraph takes back the paragraph's "<p>".
        {"figure", "Text.\n\n![A caption](pic.png)\n\n- ![in a list](b.png)\n", kNotes},
        // The contents trim each entry's trailing blanks after writing its header.
        // (with a run of blanks before a manual label longer than what a cut leaves)
        {"contents",
         "{{TOC}}\n\n# One *a*  \n\n## Two" + std::string(40, ' ') +
             "[x]  \n\n### Three\n\n# Four\t\n",
         kNotes},
        {"random labels", "{{TOC}}\n\n# One\n\n# Two [two]\n\n## Three\n",
         kNotes | EXT_RANDOM_LABELS},
        // References measure what they wrote against the allowance, which runs out here.
        {"allowance",
         repeat_to(long_value.size() + 800, "[r] ", "[r]: http://x.org/" + long_value + "\n\n"),
         kNotes},
        {"nested notes", repeat_to(6000, "[^") + "x" + std::string(3000, ']') + "\n", kNotes},
        {"notes",
         "A[^1] b[^2] [?term] and [#cite].\n\n[^1]: One *note*.\n\n[^2]: Two.\n\n"
         "[?term]: A glossary entry.\n\n[#cite]: A citation.\n",
         kNotes},
        {"abbreviations",
         repeat_to(long_value.size() + 4000, "AB and ", "[>AB]: " + long_value + "\n\n"), kNotes},
        {"table", "| a | b |\n|:--|--:|\n| `c` | *d* |\n[A caption][cap]\n", kNotes},
        {"wide table",
         repeat_to(20000, repeat_to(200, "|x") + "|\n",
                   repeat_to(200, "|x") + "|\n" + repeat_to(200, "|-") + "|\n"),
         kNotes},
        {"complete", "title: T\ncss: s.css\nhtmlfooter: <p>end</p>\n\n# H\n\nText `code`.\n",
         kNotes | EXT_COMPLETE},
        {"code and math", "A ` b ` c $x^2$ \\\\(y\\\\)\n\n```c\nint a;\n```\n", kNotes},
        {"critic", "A {++b++} {--c--} {~~d~>e~~} {==f==}{>>g<<}.\n", kNotes | EXT_CRITIC},
    };
}

TEST(StreamedDocument, EqualsTheWholeDocumentWhereverItIsCut) {
    for (const Case& c : cases())
        for (unsigned short format :
             {EXPORT_HTML, EXPORT_HTML_ASSETS, EXPORT_LATEX, EXPORT_OPML, EXPORT_FODT}) {
            const std::string expected = whole(c.text, c.extensions, format);
            for (size_t flush : {size_t{1}, size_t{100}, output_stream::kFlushBytes})
                EXPECT_EQ(streamed(c.text, c.extensions, format, flush), expected)
                    << c.name << ", format " << format << ", cut past " << flush;
        }
}

TEST(StreamedDocument, EqualsTheWholeDocumentForEveryNoteCutAtEveryToken) {
    const auto notes = corpus_notes();
    if (notes.empty()) GTEST_SKIP() << "no corpus";
    for (const auto& path : notes) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        for (uint64_t extensions :
             {uint64_t{0}, kNotes | EXT_COMPLETE, kNotes | EXT_RANDOM_LABELS | EXT_RANDOM_FOOT})
            EXPECT_EQ(streamed(text.str(), extensions, EXPORT_HTML, 1),
                      whole(text.str(), extensions, EXPORT_HTML))
                << path << ", extensions " << extensions;
    }
}

// The pieces of a long document are about the flush size, not the document: what the
// conversion holds of it at any time.
TEST(StreamedDocument, ComesInPiecesOfAboutTheFlushSize) {
    const std::string table =
        repeat_to(1 << 20, repeat_to(2000, "|x") + "|\n",
                  repeat_to(2000, "|x") + "|\n" + repeat_to(2000, "|-") + "|\n");
    Pieces pieces;
    const std::string document =
        streamed(table, kNotes, EXPORT_HTML, output_stream::kFlushBytes, &pieces);
    EXPECT_EQ(document, whole(table, kNotes, EXPORT_HTML));
    EXPECT_GT(pieces.all.size(), document.size() / (2 * output_stream::kFlushBytes));
    // A piece is cut at the first token past the size: a row of 2,000 cells later.
    EXPECT_LT(pieces.largest(), 2 * output_stream::kFlushBytes);
}

TEST(StreamedDocument, ARefusedPieceEndsTheConversionWithAFailure) {
    const std::string note = repeat_to(200000, "A line with *some* text.\n\n");
    for (size_t refuse_at : {size_t{0}, size_t{2}}) {
        Pieces pieces;
        pieces.refuse_at = refuse_at;
        OwnEngine e(note, kNotes);
        EXPECT_FALSE(orv_engine_convert_to_sink(e.get(), EXPORT_HTML, nullptr, pieces.sink()))
            << refuse_at;
        // Nothing is offered after the refusal.
        EXPECT_EQ(pieces.all.size(), refuse_at);
    }
    // A format without a document hands on nothing.
    Pieces none;
    OwnEngine e(note, kNotes);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(orv_engine_convert_to_sink(e.get(), 999, nullptr, none.sink()));
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(none.all.empty());
}

TEST(StreamedDocument, TheConverterHandsOnWhatItWouldReturn) {
    const std::string note = repeat_to(300000, "[r] and ![i][r] ", "[r]: http://x.org/y\n\n");
    orv::Converter converter;
    const orv::Output kept = converter.convert(note, kNotes, EXPORT_HTML);
    ASSERT_TRUE(kept.ok);
    std::string pieces;
    int calls = 0;
    const orv::Output streamed_out = converter.convert(
        note,
        [&](std::string_view piece) {
            pieces += piece;
            ++calls;
            return true;
        },
        kNotes, EXPORT_HTML);
    EXPECT_TRUE(streamed_out.ok);
    EXPECT_EQ(streamed_out.document, nullptr);
    EXPECT_EQ(pieces, kept.text());
    EXPECT_GT(calls, 1);
    // A package is handed on whole, as convert_to_data gives it.
    std::string package;
    EXPECT_TRUE(converter
                    .convert(
                        std::string_view("# A\n"),
                        [&](std::string_view piece) {
                            package += piece;
                            return true;
                        },
                        kNotes, EXPORT_FODT)
                    .ok);
    EXPECT_EQ(package, converter.convert("# A\n", kNotes, EXPORT_FODT).text());

    std::vector<std::string> messages;
    orv::Converter quiet([&](std::string_view m) { messages.emplace_back(m); });
    const orv::Output refused = quiet.convert(
        note, [](std::string_view) { return false; }, kNotes, EXPORT_HTML);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, "The document could not be written\n");
}

TEST(StreamedDocument, AFileIsWrittenInPiecesAsTheStringWouldBe) {
    const std::string note = repeat_to(400000, "| a | b |\n", "| a | b |\n|---|---|\n");
    const auto dir = std::filesystem::temp_directory_path() / "orvelle_stream_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.html").string();
    orv_string_convert_to_file(note.c_str(), kNotes, EXPORT_HTML, 0, nullptr, path.c_str());
    std::ifstream in(path, std::ios::binary);
    std::stringstream written;
    written << in.rdbuf();
    EXPECT_EQ(written.str(), whole(note, kNotes, EXPORT_HTML));
    std::filesystem::remove_all(dir);
}

} // namespace

namespace {

std::string file_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

} // namespace

// A file at the path is replaced only once every piece was written: a conversion that
// ends part-way (the sink dropped before it is closed) leaves the earlier export whole,
// and nothing written beside it. A link is followed, as writing through it would be,
// and the file keeps its permissions.
TEST(StreamedDocument, AFileIsReplacedOnlyWhenWhole) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / "orvelle_replace_test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path path = dir / "export.html";
    const fs::path link = dir / "link.html";
    std::ofstream(path) << "earlier export\n";
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(path, link);
    const auto files = [&] { return std::distance(fs::directory_iterator(dir), {}); };

    {
        file_sink file(link.c_str());
        ASSERT_TRUE(file.put("<p>half", 7));
    } // ended without being closed
    EXPECT_EQ(file_text(path), "earlier export\n");
    EXPECT_EQ(files(), 2);

    {
        file_sink file(link.c_str());
        ASSERT_TRUE(file.put("<p>whole</p>\n", 13));
        ASSERT_TRUE(file.close());
    }
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(file_text(path), "<p>whole</p>\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(files(), 2);

    // A path in a folder that does not exist fails at the first piece, with its reason.
    const std::string missing = (dir / "missing" / "x.html").string();
    file_sink nowhere(missing.c_str());
    EXPECT_FALSE(nowhere.put("x", 1));
    EXPECT_EQ(nowhere.error(), ENOENT);
    EXPECT_FALSE(nowhere.close());
    fs::remove_all(dir);
}

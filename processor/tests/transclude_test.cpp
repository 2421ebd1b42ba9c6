// SPDX-License-Identifier: MIT
#include "processor/limits.h"
#include "processor/orvelle.h"
#include "processor/tests/doubling_files.h"
#include "processor/tests/temp_folder.h"
#include "processor/transclude.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string transclude(const std::string& text, const char* folder, const char* own_path = nullptr,
                       short format = EXPORT_HTML, stack* manifest = nullptr) {
    DStringPtr d = make_d_string(text.c_str());
    orv_transclude_source(d.get(), folder, own_path, format, nullptr, manifest);
    return std::string(d_string_view(d.get()));
}

struct Manifest {
    StackPtr s = make_stack();
    ~Manifest() {
        for (size_t i = 0; i < s->size; ++i)
            free(s->item[i]);
    }
    std::vector<std::string> names(const TempFolder& t) const {
        std::vector<std::string> out;
        for (size_t i = 0; i < s->size; ++i) {
            std::string p = static_cast<const char*>(s->item[i]);
            out.push_back(p.rfind(t.folder() + "/", 0) == 0 ? p.substr(t.folder().size() + 1) : p);
        }
        return out;
    }
};

TEST(Transclusion, MarkersAreReplacedByFileText) {
    TempFolder t;
    t.write("b.md", "B");
    t.write("meta.md", "Title: x\n\nBody");
    t.write("nested.md", "[{{b.md}}]");
    t.write("chapter.tex", "TEX");
    t.write("chapter.html", "HTML");
    t.write("chapter.txt", "TXT");
    t.write("chapter.*", "STAR");
    const std::string folder = t.folder();
    const char* f = folder.c_str();
    struct Case {
        const char* name;
        const char* text;
        short format;
        const char* result;
    } cases[] = {
        {"plain", "a {{b.md}} c", EXPORT_HTML, "a B c"},
        {"metadata of the file removed, blank line kept", "a {{meta.md}} c", EXPORT_HTML,
         "a \nBody c"},
        {"nested", "<{{nested.md}}>", EXPORT_HTML, "<[B]>"},
        {"toc stays", "{{TOC}} {{b.md}}", EXPORT_HTML, "{{TOC}} B"},
        {"missing file stays", "{{missing.md}}{{b.md}}", EXPORT_HTML, "{{missing.md}}B"},
        {"no closing braces", "{{b.md", EXPORT_HTML, "{{b.md"},
        {"format extension latex", "{{chapter.*}}", EXPORT_LATEX, "TEX"},
        {"format extension memoir", "{{chapter.*}}", EXPORT_MEMOIR, "TEX"},
        {"format extension epub", "{{chapter.*}}", EXPORT_EPUB, "HTML"},
        {"format extension opml", "{{chapter.*}}", EXPORT_OPML, "TXT"},
        {"source keeps the name", "{{chapter.*}}", EXPORT_ORV_SOURCE, "STAR"},
        {"markers in metadata are left", "Title: {{b.md}}\n\n{{b.md}}", EXPORT_HTML,
         "Title: {{b.md}}\n\nB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transclude(c.text, f, nullptr, c.format), c.result) << c.name;

    std::string long_name = "{{" + std::string(998, 'x') + "}}";
    EXPECT_EQ(transclude(long_name, f), long_name);         // too long to be a marker
    EXPECT_EQ(transclude("{{b.md}}", nullptr), "{{b.md}}"); // no folder, no base
    const std::string absolute = "{{" + t.path("b.md") + "}}";
    EXPECT_EQ(transclude(absolute, "/nonexistent"), "B");
}

TEST(Transclusion, CyclesEndWhateverThePathSpelling) {
    TempFolder t;
    t.write("A.md", "A1 {{A.md}} A2");
    t.write("sub/keep", "");
    // Each level names the file again under a longer spelling.
    t.write("S.md", "Transclude Base: sub\n\nS{{../S.md}}");
    t.write("P.md", "P{{Q.md}}");
    t.write("Q.md", "Q{{P.md}}");
    const std::string folder = t.folder();
    const char* f = folder.c_str();
    EXPECT_EQ(transclude("x {{A.md}} y", f), "x A1 {{A.md}} A2 y");
    EXPECT_EQ(transclude("{{S.md}}", f), "\nS{{../S.md}}");
    EXPECT_EQ(transclude("{{P.md}}", f), "PQ{{P.md}}");
    EXPECT_EQ(transclude("{{./A.md}}|{{sub/../A.md}}", f),
              "A1 {{A.md}} A2|A1 {{A.md}} A2"); // siblings both
}

TEST(Transclusion, NestingStopsAtAThousandLevels) {
    TempFolder t;
    for (int i = 0; i < 1003; ++i)
        t.write("f" + std::to_string(i) + ".md", "x{{f" + std::to_string(i + 1) + ".md}}");
    const std::string out = transclude("{{f0.md}}", t.folder().c_str());
    EXPECT_EQ(out, std::string(1000, 'x') + "{{f1000.md}}");
}

TEST(Transclusion, OnlyRegularFilesAreRead) {
    TempFolder t;
    ASSERT_EQ(mkfifo(t.path("pipe").c_str(), 0600), 0);
    t.write("dir/x", "");
    const std::string folder = t.folder();
    const char* f = folder.c_str();
    EXPECT_EQ(transclude("{{pipe}}", f), "{{pipe}}");
    EXPECT_EQ(transclude("{{/dev/zero}}", f), "{{/dev/zero}}");
    EXPECT_EQ(transclude("{{dir}}", f), "{{dir}}");
}

TEST(Transclusion, TranscludeBaseIsRelativeToTheNote) {
    TempFolder t;
    t.write("n/inc/x.md", "X");
    t.write("elsewhere/x.md", "wrong");
    const std::string note = t.path("n/note.md");
    EXPECT_EQ(
        transclude("Transclude Base: inc\n\n{{x.md}}", t.path("elsewhere").c_str(), note.c_str()),
        "Transclude Base: inc\n\nX");
    EXPECT_EQ(transclude("transclude base: " + t.path("n/inc") + "\n\n{{x.md}}", nullptr, nullptr),
              "transclude base: " + t.path("n/inc") + "\n\nX");
}

TEST(Transclusion, ManifestListsEachPathOnce) {
    TempFolder t;
    t.write("b.md", "B{{c.md}}");
    t.write("c.md", "C");
    Manifest m;
    EXPECT_EQ(transclude("{{b.md}} {{b.md}} {{gone.md}} {{TOC}}", t.folder().c_str(), nullptr,
                         EXPORT_HTML, m.s.get()),
              "BC BC {{gone.md}} {{TOC}}");
    EXPECT_EQ(m.names(t), (std::vector<std::string>{"b.md", "c.md", "gone.md"}));
}

// A manifest that already lists paths (an earlier text's, or empty slots) gains only
// the paths it lacks, each once, after the ones it had.
TEST(Transclusion, ManifestGivenWithPathsGainsOnlyNewOnes) {
    TempFolder t;
    t.write("b.md", "B");
    Manifest m;
    stack_push(m.s.get(), strdup(t.path("gone.md").c_str()));
    stack_push(m.s.get(), nullptr);
    stack_push(m.s.get(), strdup(t.path("b.md").c_str()));
    std::string note;
    for (int i = 0; i < 300; ++i) // past the index's first growths
        note += "{{b.md}}{{gone.md}}{{n" + std::to_string(i % 150) + ".md}}";
    transclude(note, t.folder().c_str(), nullptr, EXPORT_HTML, m.s.get());
    std::vector<std::string> expected{"gone.md", "", "b.md"};
    for (int i = 0; i < 150; ++i)
        expected.push_back("n" + std::to_string(i) + ".md");
    m.s->item[1] = strdup(""); // names() reads every item
    EXPECT_EQ(m.names(t), expected);
}

// The text comes out as the note up to its first replaced marker and as the
// replacements after it, wherever that marker stands, also when an inclusion adds
// nothing or adds the very bytes of its marker.
TEST(Transclusion, TextBeforeAndAfterTheFirstReplacement) {
    TempFolder t;
    t.write("b.md", "B");
    t.write("empty.md", "");
    t.write("same.md", "{{same.md}}"); // includes itself: the inner marker stays
    const std::string folder = t.folder();
    const struct {
        const char* name;
        std::string text;
        std::string result;
    } cases[] = {
        {"nothing replaced", "x {{gone.md}} {{TOC}} y", "x {{gone.md}} {{TOC}} y"},
        {"first marker", "{{b.md}} {{gone.md}} y", "B {{gone.md}} y"},
        {"last marker, after a long stretch", std::string(5000, 'x') + "{{gone.md}}{{b.md}}",
         std::string(5000, 'x') + "{{gone.md}}B"},
        {"an empty file", "x{{empty.md}}y", "xy"},
        {"a file that gives its own marker", "x{{same.md}}y", "x{{same.md}}y"},
        {"then a change", "x{{same.md}}{{b.md}}", "x{{same.md}}B"},
        {"metadata, nothing replaced", "Title: {{b.md}}\n\n{{gone.md}}",
         "Title: {{b.md}}\n\n{{gone.md}}"},
        {"metadata, then a change", "Title: t\n\n{{b.md}}", "Title: t\n\nB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(transclude(c.text, folder.c_str()), c.result) << c.name;
}

TEST(Transclusion, EngineManifestLeavesTheTextAlone) {
    TempFolder t;
    t.write("b.md", "B{{c.*}}");
    t.write("c.html", "C");
    OrvEnginePtr e(orv_engine_create_with_string("{{b.md}} {{b.md}}", 0));
    Manifest m;
    m.s.reset(orv_engine_transclusion_manifest(e.get(), t.folder().c_str(), nullptr));
    ASSERT_NE(m.s, nullptr);
    EXPECT_EQ(m.names(t), (std::vector<std::string>{"b.md", "c.html"})); // resolved as for HTML
    EXPECT_EQ(d_string_view(e->source), "{{b.md}} {{b.md}}");
    d_string_free(e->source, true);
}

// The engine lists the paths without assembling the text: the same paths, in the same
// order, as a transclusion gives, also where the allowance cuts the inclusions off
// (the paths named past the cut are listed, the files they name not read for theirs).
TEST(Transclusion, EngineManifestListsWhatTransclusionLists) {
    TempFolder t;
    t.write("b.md", "B{{c.*}}{{sub/d.md}}{{b.md}}");
    t.write("c.html", "C{{gone.md}}");
    t.write("sub/d.md", "transclude base: .\n\nD{{e.md}}");
    t.write("sub/e.md", "E");
    t.write("big.md", std::string(100000, 'x'));
    t.write("late.md", "{{after.md}}");
    std::string many; // past the allowance: the note, the files and the floor
    for (int i = 0; i < 30; ++i)
        many += "{{big.md}}";
    const std::string notes[] = {
        "{{b.md}} {{b.md}} {{TOC}}",
        "Title: x\ntransclude base: sub\n\n{{d.md}} {{../b.md}}",
        many + "{{late.md}}{{b.md}}",
        "{{" + t.path("b.md") + "}}\n\n{{none.md}}",
    };
    for (const std::string& note : notes) {
        Manifest by_transclusion;
        transclude(note, t.folder().c_str(), nullptr, EXPORT_HTML, by_transclusion.s.get());
        OrvEnginePtr e(orv_engine_create_with_string(note.c_str(), 0));
        Manifest listed;
        listed.s.reset(orv_engine_transclusion_manifest(e.get(), t.folder().c_str(), nullptr));
        ASSERT_NE(listed.s, nullptr);
        EXPECT_EQ(listed.names(t), by_transclusion.names(t)) << note.substr(0, 60);
        EXPECT_EQ(d_string_view(e->source), note);
        d_string_free(e->source, true);
    }
}

TEST(Transclusion, IncludedTextIsBoundedWithAMessageWhereItWasCut) {
    // Twenty-one files, each including the next one twice: a million inclusions
    // of the last file, if nothing stopped them.
    TempFolder t;
    for (int i = 0; i < 20; ++i) {
        const std::string next = "f" + std::to_string(i + 1) + ".md";
        t.write("f" + std::to_string(i) + ".md", "({{" + next + "}}{{" + next + "}})");
    }
    t.write("f20.md", "leaf text of some length");
    const std::string note = "{{f0.md}}";
    const std::string out = transclude(note, t.folder().c_str());
    EXPECT_LE(out.size(), kIncludedFloor + 1024);
    size_t leaves = 0;
    for (size_t at = out.find("leaf text"); at != std::string::npos; at = out.find("leaf text", at + 1))
        ++leaves;
    EXPECT_GT(leaves, 20u); // many inclusions were made before the cut
    EXPECT_EQ(out.find("Transclusion stopped here"), out.rfind("Transclusion stopped here"));
    EXPECT_NE(out.find("Transclusion stopped here"), std::string::npos);
}

// The preview converts a note at every keystroke and parses it as one text: a small
// note's inclusions must not make it many times larger than it and its files. Twenty
// doublings of files of 10 KB.
TEST(Transclusion, ASmallNoteGrowsToAFewTimesItsFilesAtMost) {
    TempFolder t;
    const std::string note = "{{f0.md}}\n";
    const size_t named = write_doubling_files(t, 10000) + note.size();
    const std::string out = transclude(note, t.folder().c_str());
    EXPECT_LE(out.size(), kIncludedPerSourceByte * named + 1024);
    EXPECT_GT(out.size(), named); // the last file was included more than once
    EXPECT_NE(out.find("Transclusion stopped here"), std::string::npos);
}

// A file's bytes raise the allowance from where it is first named, not before: the
// text is assembled twice (measured, then written) and both must cut alike.
TEST(Transclusion, AllowanceGrowsWhereAFileIsFirstNamed) {
    TempFolder t;
    t.write("a.md", std::string(1000, 'a'));
    t.write("b.md", std::string(200000, 'b'));
    std::string note;
    for (int i = 0; i < 400; ++i)
        note += "{{a.md}}";
    note += "|{{b.md}}|";
    for (int i = 0; i < 100; ++i)
        note += "{{a.md}}";
    const std::string out = transclude(note, t.folder().c_str());
    const size_t cut = out.find("(Transclusion stopped here");
    ASSERT_NE(cut, std::string::npos);
    EXPECT_GT(cut, kIncludedFloor / 2); // the floor's share
    EXPECT_EQ(out.find_first_not_of('a'), cut);
    // The markers past the cut stay as they are, until b.md is named: its bytes count
    // from there, so it is included, and so is every marker after it.
    const std::string b = "|" + std::string(200000, 'b') + "|";
    const size_t b_at = out.find(b);
    ASSERT_NE(b_at, std::string::npos);
    EXPECT_NE(out.find("{{a.md}}", cut), std::string::npos);
    EXPECT_LT(out.find("{{a.md}}", cut), b_at);
    EXPECT_EQ(out.substr(b_at + b.size()), std::string(100000, 'a'));
}

// What is assembled is written into a buffer of its size: a buffer grown by doublings
// is copied whenever it cannot grow in place, and holds up to twice the text.
TEST(Transclusion, AssembledTextFillsItsBuffer) {
    TempFolder t;
    t.write("a.md", std::string(5000, 'a'));
    std::string note = "Title: x\n\n";
    for (int i = 0; i < 3; ++i)
        note += "{{a.md}} and ";
    DStringPtr d = make_d_string(note.c_str());
    orv_transclude_source(d.get(), t.folder().c_str(), nullptr, EXPORT_HTML, nullptr, nullptr);
    EXPECT_EQ(d->length, note.size() + 3 * (5000 - 8));
    EXPECT_EQ(d->size, d->length + 1);
}

TEST(Transclusion, FilesLargerThanTheLimitAreNotRead) {
    TempFolder t;
    t.write("small.md", "S");
    t.write("big.md", "");
    ASSERT_EQ(truncate(t.path("big.md").c_str(), (off_t{16} << 20) + 1), 0);
    const std::string out = transclude("{{big.md}} {{small.md}}", t.folder().c_str());
    EXPECT_EQ(out, "(Transclusion left out: \"big.md\" is larger than 16777216 bytes.) S");
}

TEST(Transclusion, ManyDistinctMarkersEachListedOnce) {
    TempFolder t;
    std::string note;
    for (int i = 0; i < 40000; ++i)
        note += "{{m" + std::to_string(i % 20000) + ".md}}\n";
    Manifest m;
    EXPECT_EQ(transclude(note, t.folder().c_str(), nullptr, EXPORT_HTML, m.s.get()), note);
    EXPECT_EQ(m.s->size, 20000u);
}

TEST(Transclusion, ManyOpeningBracesBeforeOneClose) {
    TempFolder t;
    t.write("b.md", "B");
    const std::string note = std::string(200000, '{') + "b.md}}";
    const std::string out = transclude(note, t.folder().c_str());
    // Only the last two braces open a marker with a name short enough.
    EXPECT_EQ(out, std::string(199998, '{') + "B");
}

TEST(Transclusion, HeaderAndFooterFromMetadata) {
    struct Case {
        const char* text;
        const char* header;
        const char* footer;
    } cases[] = {
        {"Body", "Body", "Body"},
        {"orvheader: {{h.md}}\n\nBody", "orvheader: {{h.md}}\n\n\n{{h.md}}\nBody",
         "orvheader: {{h.md}}\n\nBody"},
        {"ORV Footer: {{f.md}}\n\nBody", "ORV Footer: {{f.md}}\n\nBody",
         "ORV Footer: {{f.md}}\n\nBody\n\n{{f.md}}"},
    };
    for (const auto& c : cases) {
        DStringPtr h = make_d_string(c.text);
        orv_prepend_orv_header(h.get());
        EXPECT_EQ(d_string_view(h.get()), c.header) << c.text;
        DStringPtr f = make_d_string(c.text);
        orv_append_orv_footer(f.get());
        EXPECT_EQ(d_string_view(f.get()), c.footer) << c.text;
    }
}

} // namespace

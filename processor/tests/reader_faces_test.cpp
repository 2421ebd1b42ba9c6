// SPDX-License-Identifier: MIT
// Faces of the reading side that the conversion itself does not call: the walk of a
// substitution from its closer, pairing a whole chain of blocks, numbering notes on
// first use, the clean text of a token, text copies, standard input read whole, and
// the transclusion manifest of a plain text.
#include "processor/critic.h"
#include "processor/delimiters.h"
#include "processor/export.h"
#include "processor/file.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/stack.h"
#include "processor/tests/parse_dump.h"
#include "processor/tests/temp_folder.h"
#include "processor/tests/tree_builder.h"
#include "processor/token.h"
#include "processor/writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// MARK: the substitution walk

// Walked from its closer back, a substitution gives what accepting or rejecting the
// whole change gives: the walk is the substitution step of accept_token and
// reject_token, reached from the closer instead of the container.
TEST(CriticSubstitutionWalk, FromTheCloserGivesWhatTheWholeChangeGives) {
    struct Row {
        const char* text;
        const char* accepted;
        const char* rejected;
    };
    const Row rows[] = {
        {"a{~~old~>new~~}b", "anewb", "aoldb"},
        {"{~~a~>b~>e~~}", "e", "ab"},                       // the last divider decides
        {"{~~abc~~}", "abc", ""},                           // no divider
        {"{~~{++a++}b~>c{--d--}~~} end", "c end", "b end"}, // changes inside either side
        {"x {~~caf\xC3\xA9~>th\xC3\xA9~~}", "x th\xC3\xA9", "x caf\xC3\xA9"},
    };
    using walk = void (*)(DString*, token*);
    for (const Row& row : rows) {
        const std::string text = row.text;
        for (const auto& [sub, expected] :
             {std::pair<walk, const char*>{accept_token_tree_sub, row.accepted},
              {reject_token_tree_sub, row.rejected}}) {
            TokenPtr root(critic_parse_substring(text.c_str(), 0, text.size()));
            ASSERT_TRUE(root) << text;
            token* change = root->child;
            while (change && change->type != CM_SUBSTITUTION)
                change = change->next;
            ASSERT_NE(change, nullptr) << text;
            DStringPtr d = make_d_string(text.c_str());
            sub(d.get(), token_chain_last(change->child));
            EXPECT_EQ(d_string_view(d.get()), expected) << text;
        }
    }
}

// MARK: pairing a chain of blocks

// Each block of the chain is paired on its own: brackets pair inside a block, and an
// opener left open in one block never meets a closer in the next.
TEST(ChainPairing, EachBlockIsPairedAndNoPairCrossesBlocks) {
    TreeBuilder b("[a] [b\nc]\n[d]");
    OrvEnginePtr e(orv_engine_create_with_string(b.source(), 0));
    ASSERT_TRUE(e);
    token* first = b.tok(BLOCK_PARA, "[a] [b",
                         {b.tok(BRACKET_LEFT, "["), b.tok(TEXT, "a"), b.tok(BRACKET_RIGHT, "]"),
                          b.tok(TEXT, " "), b.tok(BRACKET_LEFT, "[", {}, 1), b.tok(TEXT, "b")});
    token* second = b.tok(BLOCK_PARA, "c]", {b.tok(TEXT, "c"), b.tok(BRACKET_RIGHT, "]", {}, 1)});
    token* third = b.tok(
        BLOCK_PARA, "[d]",
        {b.tok(BRACKET_LEFT, "[", {}, 2), b.tok(TEXT, "d"), b.tok(BRACKET_RIGHT, "]", {}, 2)});
    token_chain_append(first, second);
    token_chain_append(first, third);
    TokenPtr chain(first);
    StackPtr scratch = make_stack();
    orv_pair_tokens_in_chain(chain.get(), e->bracket_pairings, scratch.get());
    EXPECT_EQ(tree_dump(chain.get(), b.source()), R"(BLOCK_PARA '[a] [b'
  PAIR_BRACKET '[a]'
    BRACKET_LEFT '['
    TEXT 'a'
    BRACKET_RIGHT ']'
  TEXT ' '
  BRACKET_LEFT '['
  TEXT 'b'
BLOCK_PARA 'c]'
  TEXT 'c'
  BRACKET_RIGHT ']'
BLOCK_PARA '[d]'
  PAIR_BRACKET '[d]'
    BRACKET_LEFT '['
    TEXT 'd'
    BRACKET_RIGHT ']'
)");
    d_string_free(orv_engine_d_string(e.get()), true);
}

// MARK: notes numbered on first use

// Each kind of note has its own list: the first use appends the note and gives it the
// list's new size as its number; a later use changes nothing; the other lists stay.
TEST(NotesMarkedUsed, TheFirstUseNumbersTheNoteInItsOwnList) {
    using mark = void (*)(scratch_pad*, footnote*);
    struct Row {
        const char* kind;
        mark face;
        StackPtr scratch_pad::*list;
    };
    const Row rows[] = {
        {"footnote", mark_footnote_as_used, &scratch_pad::used_footnotes},
        {"citation", mark_citation_as_used, &scratch_pad::used_citations},
        {"glossary", mark_glossary_as_used, &scratch_pad::used_glossaries},
        {"abbreviation", mark_abbreviation_as_used, &scratch_pad::used_abbreviations},
    };
    const char* source = "alpha beta";
    for (const Row& row : rows) {
        OrvEnginePtr e(orv_engine_create_with_string(source, 0));
        ScratchPadPtr pad(scratch_pad_new(e.get(), EXPORT_HTML));
        ASSERT_TRUE(pad) << row.kind;
        TokenPtr a_label(token_new(TEXT, 0, 5)), b_label(token_new(TEXT, 6, 4));
        FootnotePtr a(footnote_new(source, a_label.get(), nullptr, true));
        FootnotePtr b(footnote_new(source, b_label.get(), nullptr, true));
        ASSERT_EQ(a->number, -1);
        row.face(pad.get(), b.get());
        row.face(pad.get(), a.get());
        row.face(pad.get(), b.get()); // again: no change
        row.face(pad.get(), nullptr);
        EXPECT_EQ(b->number, 1) << row.kind;
        EXPECT_EQ(a->number, 2) << row.kind;
        const stack* used = (pad.get()->*row.list).get();
        ASSERT_EQ(used->size, 2u) << row.kind;
        EXPECT_EQ(used->item[0], b.get());
        EXPECT_EQ(used->item[1], a.get());
        for (const Row& other : rows) {
            if (other.list != row.list) {
                EXPECT_EQ((pad.get()->*other.list)->size, 0u)
                    << row.kind << " used the " << other.kind << " list";
            }
        }
        d_string_free(orv_engine_d_string(e.get()), true);
    }
}

// MARK: text of tokens

// The token's own bytes, cleaned (blanks collapsed and trimmed, lower-cased on request)
// and never unescaped; NULL without a token or a source.
TEST(WriterTextCopies, CleanTextOfATokenAndCopies) {
    struct Row {
        const char* source;
        size_t start, len;
        bool lowercase;
        const char* expected;
    };
    const Row rows[] = {
        {"xx  Some\t\n Text  yy", 2, 15, false, "Some Text"},
        {"xx  Some\t\n Text  yy", 2, 15, true, "some text"},
        {"[a\\*b]", 1, 4, false, "a\\*b"}, // the backslash stays
        {"\xC3\x89T\xC3\xA9 \xC3\xA0", 0, 9, true, "\xC3\x89t\xC3\xA9 \xC3\xA0"}, // ASCII only
        {"abc", 1, 0, false, ""},
    };
    for (const Row& row : rows) {
        TokenPtr t(token_new(TEXT, row.start, row.len));
        CStringPtr clean(clean_string_from_token(row.source, t.get(), row.lowercase));
        ASSERT_TRUE(clean) << row.source;
        EXPECT_STREQ(clean.get(), row.expected) << row.source;
    }
    TokenPtr t(token_new(TEXT, 0, 1));
    EXPECT_EQ(CStringPtr(clean_string_from_token(nullptr, t.get(), false)), nullptr);
    EXPECT_EQ(CStringPtr(clean_string_from_token("a", nullptr, false)), nullptr);

    const char* original = "a <b> & \"c\"";
    CStringPtr copy(html_strdup(original));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy.get(), original);
    EXPECT_STREQ(copy.get(), original); // a copy, not an escaped one
    EXPECT_EQ(CStringPtr(html_strdup(nullptr)), nullptr);
}

// MARK: standard input

// Standard input is read whole, whatever bytes it holds and however long it is, and
// is closed after: run in a child process, whose standard input is a file.
TEST(StandardInput, IsReadWholeAndThenClosed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    std::string large;
    for (int i = 0; large.size() < 300 * 1024; ++i)
        large += "line " + std::to_string(i) + "\n";
    const std::string inputs[] = {
        "",
        "plain text\n",
        std::string("a\0b\r\n\xEF\xBB\xBF\xFF",
                    9),          // a NUL, CR LF, a byte-order mark inside, a stray byte
        "\xEF\xBB\xBF# Title\n", // a leading mark is the input's too
        large,
    };
    for (const std::string& input : inputs) {
        const std::filesystem::path file =
            std::filesystem::temp_directory_path() / ("stdin-" + std::to_string(getpid()));
        std::ofstream(file, std::ios::binary) << input;
        const auto child = [&] {
            const int fd = open(file.c_str(), O_RDONLY);
            if (fd < 0 || dup2(fd, 0) < 0) _exit(2);
            close(fd);
            DString* text = stdin_buffer();
            const bool same = text && std::string(text->text, text->length) == input;
            const bool closed = fcntl(0, F_GETFD) == -1;
            _exit(same ? (closed ? 0 : 4) : 3);
        };
        EXPECT_EXIT(child(), ::testing::ExitedWithCode(0), "") << input.size() << " bytes";
        std::filesystem::remove(file);
    }
}

// MARK: the manifest of a text

std::vector<std::string> names_of(stack* s, const std::filesystem::path& dir) {
    std::vector<std::string> out;
    if (!s) return {"(null)"};
    for (size_t i = 0; i < s->size; ++i) {
        std::string p = static_cast<char*>(s->item[i]);
        out.push_back(p.rfind(dir.string() + "/", 0) == 0 ? p.substr(dir.string().size() + 1) : p);
        free(s->item[i]);
    }
    stack_free(s);
    return out;
}

// The plain-text faces list what the engine's face lists for the same text: the
// files that transclusion would include, nested ones too (found from the same base
// folder as the note's own), or from the "transclude base" beside the note.
TEST(TransclusionManifest, OfATextIsTheEnginesOfThatText) {
    TempFolder t;
    t.write("a.md", "A {{sub/b.md}}");
    t.write("sub/b.md", "B {{c.md}}");
    t.write("sub/c.md", "C");
    t.write("notes/inc/near.md", "N");
    const std::string folder = t.dir.string();
    const std::string own = (t.dir / "notes" / "own.md").string();
    struct Row {
        const char* text;
        const char* search_folder;
        std::vector<std::string> expected;
    };
    const Row rows[] = {
        {"x {{a.md}} y {{missing.md}} {{a.md}}",
         folder.c_str(),
         {"a.md", "sub/b.md", "c.md", "missing.md"}},
        {"Transclude Base: inc\n\n{{near.md}}", nullptr, {"notes/inc/near.md"}},
        {"no markers", folder.c_str(), {}},
    };
    for (const Row& row : rows) {
        OrvEnginePtr e(orv_engine_create_with_string(row.text, 0));
        const std::vector<std::string> from_engine = names_of(
            orv_engine_transclusion_manifest(e.get(), row.search_folder, own.c_str()), t.dir);
        d_string_free(orv_engine_d_string(e.get()), true);
        const std::vector<std::string> from_text = names_of(
            orv_string_transclusion_manifest(row.text, row.search_folder, own.c_str()), t.dir);
        DStringPtr d = make_d_string(row.text);
        const std::vector<std::string> from_d_string = names_of(
            orv_d_string_transclusion_manifest(d.get(), row.search_folder, own.c_str()), t.dir);
        EXPECT_EQ(d_string_view(d.get()), row.text); // the caller's text is left alone
        EXPECT_EQ(from_text, from_engine) << row.text;
        EXPECT_EQ(from_d_string, from_engine) << row.text;
        EXPECT_EQ(from_text, row.expected) << row.text;
    }
}

} // namespace

// SPDX-License-Identifier: MIT
// The engine's public interface: life cycle, parsing, metadata and conversion.
#include "processor/export.h"
#include "processor/meta.h"
#include "processor/orvelle.h"
#include "processor/tests/parse_dump.h"
#include "processor/token.h"
#include "processor/token_pairs.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Two metadata lines of 9 and 10 bytes, a blank line and a paragraph.
const char* const M = "title: x\nauthor: y\n\nText\n";

// Frees the malloc'ed string a library call returned and hands back a copy. A null result becomes
// "(null)", so a test can compare a missing answer as text; free accepts the null pointer.
std::string take(char* s) {
    std::string out = s ? s : "(null)";
    free(s);
    return out;
}

// Two engines are compared: one with critic marks and notes switched on, and one in compatibility
// mode without either.
TEST(Engine, CreateSetsDefaultsAndTables) {
    OrvEnginePtr e(orv_engine_create_with_string("x", EXT_CRITIC | EXT_NOTES));
    ASSERT_NE(e, nullptr);
    // Creating an engine parses nothing, so there is no tree yet.
    EXPECT_EQ(e->root, nullptr);
    EXPECT_EQ(e->language, 0);
    EXPECT_EQ(e->allow_meta, 1);
    EXPECT_EQ(e->critic_pairings->pair_type[CRITIC_ADD_OPEN][CRITIC_ADD_CLOSE], PAIR_CRITIC_ADD);
    EXPECT_EQ(e->bracket_pairings->pair_type[BRACKET_FOOTNOTE_LEFT][BRACKET_RIGHT],
              PAIR_BRACKET_FOOTNOTE);
    // The single dollar is both opener and closer, so the table is looked up with the same token
    // type twice.
    EXPECT_EQ(e->bracket_pairings->pair_type[MATH_DOLLAR_SINGLE][MATH_DOLLAR_SINGLE], PAIR_MATH);
    // This quote pair is present although EXT_SMART was not given: the tables do not depend on
    // that bit.
    EXPECT_EQ(e->emph_pairings->pair_type[BACKTICK][QUOTE_RIGHT_ALT], PAIR_QUOTE_ALT);
    // The source is freed by hand while the engine still exists. The smart pointer's deleter is
    // relied on to leave it alone; if it freed the source too, that would be a double free.
    d_string_free(e->source, true);

    OrvEnginePtr plain(orv_engine_create_with_string("x", EXT_COMPATIBILITY));
    // Compatibility mode switches metadata off, so a leading "key: value" line is not to be taken
    // as metadata.
    EXPECT_EQ(plain->allow_meta, 0);
    // The critic entry is missing because EXT_CRITIC was not given, not because of compatibility
    // mode; the next test separates the bits.
    EXPECT_EQ(plain->critic_pairings->can_open_pair[CRITIC_ADD_OPEN], 0);
    // Without notes a footnote bracket still pairs with the closing bracket, but as an ordinary
    // bracket pair rather than not at all.
    EXPECT_EQ(plain->bracket_pairings->pair_type[BRACKET_FOOTNOTE_LEFT][BRACKET_RIGHT],
              PAIR_BRACKET);
    EXPECT_EQ(plain->bracket_pairings->can_open_pair[MATH_DOLLAR_SINGLE], 0);
    EXPECT_EQ(plain->emph_pairings->can_open_pair[SUPERSCRIPT], 0);
    d_string_free(plain->source, true);
}

// Each of the three bits the pairing tables depend on picks its own tables, whatever the
// other two are, and engines with the same bits share them.
TEST(Engine, PairingTablesFollowTheirExtensionBits) {
    // Counts through the eight combinations, one binary digit for each extension: 5 is 101 in
    // binary, so critic and compatibility are on and notes is off. EXT_SMART is set throughout.
    for (unsigned bits = 0; bits < 8; ++bits) {
        const bool critic = bits & 1, notes = bits & 2, compatibility = bits & 4;
        const uint64_t extensions = (critic ? EXT_CRITIC : 0) | (notes ? EXT_NOTES : 0) |
                                    (compatibility ? EXT_COMPATIBILITY : 0) | EXT_SMART;
        OrvEnginePtr e(orv_engine_create_with_string("x", extensions));
        // The second engine has other text but the same bits, so tables found to be shared cannot
        // depend on the source.
        OrvEnginePtr again(orv_engine_create_with_string("y", extensions));
        ASSERT_NE(e, nullptr);
        // An entry of 0 means that the two token types do not form a pair.
        EXPECT_EQ(e->critic_pairings->pair_type[CRITIC_ADD_OPEN][CRITIC_ADD_CLOSE],
                  critic ? PAIR_CRITIC_ADD : 0)
            << bits;
        EXPECT_EQ(e->html_pairings->pair_type[HTML_COMMENT_START][HTML_COMMENT_STOP],
                  PAIR_HTML_COMMENT)
            << bits;
        EXPECT_EQ(e->bracket_pairings->pair_type[BRACKET_FOOTNOTE_LEFT][BRACKET_RIGHT],
                  notes ? PAIR_BRACKET_FOOTNOTE : PAIR_BRACKET)
            << bits;
        EXPECT_EQ(e->bracket_pairings->pair_type[MATH_DOLLAR_SINGLE][MATH_DOLLAR_SINGLE],
                  compatibility ? 0 : PAIR_MATH)
            << bits;
        EXPECT_EQ(e->emph_pairings->pair_type[SUPERSCRIPT][SUPERSCRIPT],
                  compatibility ? 0 : PAIR_SUPERSCRIPT)
            << bits;
        // A control: the star pair must be there whatever the three bits are.
        EXPECT_EQ(e->emph_pairings->pair_type[STAR][STAR], PAIR_STAR) << bits;
        // These compare addresses, not contents. Both engines point at the same tables, so
        // destroying one engine must not free them while the other still uses them.
        EXPECT_EQ(again->critic_pairings, e->critic_pairings) << bits;
        EXPECT_EQ(again->bracket_pairings, e->bracket_pairings) << bits;
        EXPECT_EQ(again->emph_pairings, e->emph_pairings) << bits;
        d_string_free(e->source, true);
        d_string_free(again->source, true);
    }
}

// Checks that setting a language also picks a quote style, and that a code without a style of its
// own falls back to English quotes.
TEST(Engine, LanguageCodesOutsideTheTablesReadEnglish) {
    OrvEnginePtr e(orv_engine_create_with_string("", 0));
    // Hebrew is a known language with English quotes; 9 lies outside the tables, and 65535 is the
    // largest value an unsigned short can hold.
    const struct {
        unsigned short language, quote_style;
    } cases[] = {{LANG_ENGLISH, QUOTES_ENGLISH}, {LANG_SPANISH, QUOTES_SPANISH},
                 {LANG_GERMAN, QUOTES_GERMAN},   {LANG_FRENCH, QUOTES_FRENCH},
                 {LANG_DUTCH, QUOTES_DUTCH},     {LANG_SWEDISH, QUOTES_SWEDISH},
                 {LANG_HEBREW, QUOTES_ENGLISH},  {9, QUOTES_ENGLISH},
                 {65535, QUOTES_ENGLISH}};
    for (const auto& c : cases) {
        orv_engine_set_language(e.get(), c.language);
        EXPECT_EQ(e->language, c.language); // stored as given
        EXPECT_EQ(e->quote_language, c.quote_style) << c.language;
    }
    // The engine keeps an unknown code as given, and this function maps it to a usable index: 9
    // gives English, while Hebrew keeps its own index although its quotes are English.
    EXPECT_EQ(orv_language_index(9), LANG_ENGLISH);
    EXPECT_EQ(orv_language_index(LANG_HEBREW), LANG_HEBREW);
    // A null engine must be ignored; the check is that the call returns.
    orv_engine_set_language(nullptr, 1);
    d_string_free(e->source, true);
}

// A range that starts a line is read as the whole text reads that line: one space before
// a character is its indentation there (taken along by the line end before), text only at
// the text's start or inside a line.
TEST(Engine, ParseOfARangeFromALineStartReadsItAsTheWholeParse) {
    // The start is the byte offset of the last line: in "a\r\n\r\n b\n" the letter and two line
    // ends fill bytes 0 to 4, so the line starts at 5. The cases vary the line end, the
    // indentation and the character after it, including multi-byte characters and a byte that
    // UTF-8 does not use. One literal is split because a hex escape would otherwise swallow the
    // following "b" as another digit.
    const struct {
        const char* text;
        size_t start;
    } cases[] = {
        {"a\n\n b\n", 3},          {"a\r\n\r\n b\n", 5},       {"a\r\r b\n", 3},
        {"a\n\n \xC2\xA0" "b\n", 3}, {"a\n\n \xE2\x82\xAC\n", 3}, {"a\n\n  b\n", 3},
        {"a\n\n \tb\n", 3},        {"a\n\n \xFF\n", 3},
        {"a\n\n b", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        OrvEnginePtr e(orv_engine_create_with_string(c.text, 0));
        orv_engine_parse_string(e.get());
        const token* from = e->root->child;
        // Walks to the first block at or after the offset. The assertions below then require a
        // block to begin exactly there, or the two dumps would cover different text.
        while (from && from->start < c.start)
            from = from->next;
        ASSERT_NE(from, nullptr);
        ASSERT_EQ(from->start, c.start);
        const std::string whole = tree_dump(from, c.text); // a parse of a range frees the tree
        // The range parse returns a root that the caller owns. Its tokens still hold offsets into
        // the whole text, which is why both dumps are made against the same string.
        TokenPtr part(orv_engine_parse_substring(e.get(), c.start, D_STRING_TO_END));
        ASSERT_NE(part, nullptr);
        EXPECT_EQ(tree_dump(part->child, c.text), whole);
        d_string_free(e->source, true);
    }
    // Inside a line the space stays text.
    OrvEnginePtr e(orv_engine_create_with_string("ab c\n", 0));
    // Offset 2 is the space between "ab" and "c", so this range starts in the middle of a line.
    TokenPtr part(orv_engine_parse_substring(e.get(), 2, D_STRING_TO_END));
    ASSERT_NE(part, nullptr);
    EXPECT_EQ(tree_dump(part->child, "ab c\n"), "BLOCK_PARA ' c\\n'\n"
                                                "  TEXT ' c'\n"
                                                "  NEWLINE '\\n'\n"
                                                "BLOCK_EMPTY ''\n");
    d_string_free(e->source, true);
}

// A range that begins with something like a metadata line must still be read as body text, and the
// engine must be left as it was.
TEST(Engine, ParseOfARangeReadsNoMetadataAndRestoresExtensions) {
    OrvEnginePtr e(orv_engine_create_with_string(M, EXT_SMART));
    // The title line fills bytes 0 to 8 and the "a" of "author" is byte 9, so offset 10 starts at
    // "uthor: y". At the start of a whole text that would look like a metadata line.
    TokenPtr tree(orv_engine_parse_substring(e.get(), 10, D_STRING_TO_END));
    ASSERT_NE(tree, nullptr);
    // Whatever the range parse switches off to skip metadata has to be switched on again before it
    // returns.
    EXPECT_EQ(e->extensions, static_cast<uint64_t>(EXT_SMART));
    // The tree went to the caller and was not stored in the engine; otherwise it would have two
    // owners.
    EXPECT_EQ(e->root, nullptr);
    EXPECT_EQ(e->metadata_stack->size, 0u);
    EXPECT_EQ(tree->start, 10u);
    for (const token* b = tree->child; b; b = b->next)
        EXPECT_NE(b->type, BLOCK_META);
    EXPECT_EQ(tree_dump(tree->child, e->source->text), "BLOCK_PARA 'uthor: y\\n'\n"
                                                       "  TEXT 'uthor'\n"
                                                       "  COLON ':'\n"
                                                       "  TEXT ' y'\n"
                                                       "  NEWLINE '\\n'\n"
                                                       "BLOCK_EMPTY '\\n'\n"
                                                       "  NEWLINE '\\n'\n"
                                                       "BLOCK_PARA 'Text\\n'\n"
                                                       "  TEXT 'Text'\n"
                                                       "  NEWLINE '\\n'\n"
                                                       "BLOCK_EMPTY ''\n");
    d_string_free(e->source, true);
}

TEST(Engine, ParseStringKeepsTheTreeUntilTheNextParse) {
    OrvEnginePtr e(orv_engine_create_with_string("# A\n\nb *c*\n", 0));
    orv_engine_parse_string(e.get());
    ASSERT_NE(orv_engine_root(e.get()), nullptr);
    EXPECT_EQ(e->root->len, e->source->length);
    // The single header is recorded once, and still once after the second parse: a parse that did
    // not clear the stack first would leave 2.
    EXPECT_EQ(e->header_stack->size, 1u);
    orv_engine_parse_string(e.get()); // the reset frees the first tree
    EXPECT_EQ(e->header_stack->size, 1u);
    // The accessor hands out the engine's own source, not a copy, so the result must not be freed
    // in addition to it.
    EXPECT_EQ(orv_engine_d_string(e.get()), e->source);
    // A reset drops the tree and the records made from it but keeps the source, which is still
    // valid to free below.
    orv_engine_reset(e.get());
    EXPECT_EQ(e->root, nullptr);
    EXPECT_EQ(e->header_stack->size, 0u);
    d_string_free(e->source, true);
    orv_engine_parse_string(nullptr);
}

TEST(Engine, StringParseOffsetsReferToTheCallersText) {
    const char* text = "a\n\n*b*\n";
    // No engine comes back from this call, only the tree. Its tokens hold offsets, so the caller
    // needs the text to make sense of them.
    TokenPtr tree(orv_string_parse(text, 0));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree_dump(tree->child, text), "BLOCK_PARA 'a\\n'\n"
                                            "  TEXT 'a'\n"
                                            "  NEWLINE '\\n'\n"
                                            "BLOCK_EMPTY '\\n'\n"
                                            "  NEWLINE '\\n'\n"
                                            "BLOCK_PARA '*b*\\n'\n"
                                            "  PAIR_EMPHASIS '*b*'\n"
                                            "    EMPH_START '*'\n"
                                            "    TEXT 'b'\n"
                                            "    EMPH_STOP '*'\n"
                                            "  NEWLINE '\\n'\n"
                                            "BLOCK_EMPTY ''\n");
}

TEST(Metadata, HasMetadataGivesTheBlockEnd) {
    // Starts at a value no case expects, so the checks show that the call really wrote the result.
    size_t end = 99;
    EXPECT_TRUE(orv_string_has_metadata(M, &end));
    // The two metadata lines take 9 + 10 = 19 bytes; the blank line after them is not counted.
    EXPECT_EQ(end, 19u);
    // Metadata has to stand at the very start: a key line after ordinary text does not count, and
    // the end is set to 0.
    EXPECT_FALSE(orv_string_has_metadata("Text\ntitle: x\n", &end));
    EXPECT_EQ(end, 0u);
    EXPECT_TRUE(orv_string_has_metadata("---\ntitle: x\n---\n\nT\n", &end));
    // Both dash lines belong to the block: 4 + 9 + 4 = 17 bytes.
    EXPECT_EQ(end, 17u);
    EXPECT_FALSE(orv_engine_has_metadata(nullptr, &end));

    DStringPtr d = make_d_string(M);
    // The end position is optional, and the caller's string must come back unchanged and still
    // owned by the caller.
    EXPECT_TRUE(orv_d_string_has_metadata(d.get(), nullptr));
    EXPECT_EQ(d_string_view(d.get()), M);
}

TEST(Metadata, HasMetadataUsesAWholeParseAndLeavesTheRootAlone) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    orv_engine_parse_string(e.get());
    token* root = e->root;
    const size_t entries = e->metadata_stack->size;
    size_t end = 0;
    EXPECT_TRUE(orv_engine_has_metadata(e.get(), &end));
    EXPECT_EQ(end, 19u);
    // Asking about metadata must not parse again, since that would replace the tree and leave
    // pointers into it dangling.
    EXPECT_EQ(e->root, root);
    EXPECT_EQ(e->metadata_stack->size, entries);

    // Without a tree the engine has to read the metadata block itself. It is asked twice because
    // entries pushed again would make 4 instead of 2.
    orv_engine_reset(e.get());
    EXPECT_TRUE(orv_engine_has_metadata(e.get(), &end));
    EXPECT_TRUE(orv_engine_has_metadata(e.get(), &end));
    EXPECT_EQ(e->metadata_stack->size, 2u); // repeated calls never hold an entry twice
    EXPECT_EQ(e->root, nullptr);
    d_string_free(e->source, true);
}

TEST(Metadata, KeysOfAnUnparsedEngine) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    // Keys come in source order, each followed by a newline. The root stays null, so listing them
    // builds no tree.
    EXPECT_EQ(take(orv_engine_metadata_keys(e.get())), "title\nauthor\n");
    EXPECT_EQ(e->root, nullptr);
    d_string_free(e->source, true);

    // Keys are listed in normalised form, in lower case and without spaces.
    EXPECT_EQ(take(orv_string_metadata_keys("Base Header Level: 2\nTitle: x\n")),
              "baseheaderlevel\ntitle\n");
    // A text without metadata gives a null pointer rather than an empty string, which the helper
    // turns into "(null)".
    EXPECT_EQ(take(orv_string_metadata_keys("Text\n")), "(null)");
    DStringPtr d = make_d_string(M);
    EXPECT_EQ(take(orv_d_string_metadata_keys(d.get())), "title\nauthor\n");
}

TEST(Metadata, ValuesByNormalisedKey) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    // The engine form returns a string the caller must not free, whereas the string forms further
    // down return one the caller frees. The key asked for is normalised too, so its case does not
    // matter.
    EXPECT_STREQ(orv_engine_metavalue_for_key(e.get(), "Title"), "x");
    EXPECT_STREQ(orv_engine_metavalue_for_key(e.get(), "AUTHOR"), "y");
    EXPECT_EQ(orv_engine_metavalue_for_key(e.get(), "date"), nullptr);
    EXPECT_EQ(orv_engine_metavalue_for_key(e.get(), nullptr), nullptr);
    EXPECT_EQ(orv_engine_metavalue_for_key(nullptr, "title"), nullptr);
    d_string_free(e->source, true);

    // A value continued on further lines is joined before it is cleaned.
    const char* continued = "title: x\nauthor: y\n    and z\nmore\n\nText\n";
    // The indented line and the unindented "more" both continue the value, as neither starts a new
    // key; line ends and indentation shrink to single spaces.
    EXPECT_EQ(take(orv_string_metavalue_for_key(continued, "author")), "y and z more");
    DStringPtr d = make_d_string("Base Header Level:   2  \n");
    // Spaces around the value are trimmed, and a normalised key finds the entry written with
    // spaces.
    EXPECT_EQ(take(orv_d_string_metavalue_for_key(d.get(), "baseheaderlevel")), "2");
}

// Runs one update on a plain string; the changed text comes back as a new string and the input
// stays as it was.
std::string updated(const char* text, const char* key, const char* value) {
    return take(orv_string_update_metavalue_for_key(text, key, value));
}

// Replacing a value keeps the key as written and the spacing after its colon, and removes the old
// value's continuation lines. A missing key is added at the end of the block with a colon and a
// tab; a text without metadata gets a new block and a blank line. A null value leaves the key with
// nothing after it.
TEST(Metadata, UpdateInPlace) {
    const struct {
        const char* text;
        const char* key;
        const char* value;
        const char* result;
    } cases[] = {
        {M, "Author", "Z", "title: x\nauthor: Z\n\nText\n"},
        {"title: x\nauthor:    y\n\nT\n", "author", "Z", "title: x\nauthor:    Z\n\nT\n"},
        {"title: x\nauthor: y\n  more\n\nT\n", "TITLE", "Z", "title: Z\nauthor: y\n  more\n\nT\n"},
        {"title: x\nauthor: y\n  more\n\nT\n", "author", "Z", "title: x\nauthor: Z\n\nT\n"},
        {M, "date", "1", "title: x\nauthor: y\ndate:\t1\n\nText\n"},
        {"Text\n", "date", "1", "date:\t1\n\nText\n"},
        {M, "title", nullptr, "title: \nauthor: y\n\nText\n"},
        // A block closed by a dash line keeps it, and new keys go inside the block.
        {"---\ntitle: x\n---\n\nT\n", "date", "1", "---\ntitle: x\ndate:\t1\n---\n\nT\n"},
        {"---\ntitle: x\n---\n\nT\n", "title", "Z", "---\ntitle: Z\n---\n\nT\n"},
        // A last line without its line end does not swallow the new line.
        {"title: x", "date", "1", "title: x\ndate:\t1\n"},
        {"title: x", "title", "Z", "title: Z\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updated(c.text, c.key, c.value), c.result) << c.text << " / " << c.key;
}

TEST(Metadata, RepeatedUpdatesOfOneEngineFollowTheText) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    orv_engine_parse_string(e.get());
    // The title grows from 1 to 19 bytes, so the author's value moves from offset 17 to 35. The
    // next updates would write into the title if they used offsets from the first parse.
    orv_engine_update_metavalue_for_key(e.get(), "title", "a much longer title");
    orv_engine_update_metavalue_for_key(e.get(), "author", "Z");
    orv_engine_update_metavalue_for_key(e.get(), "date", "1");
    EXPECT_EQ(d_string_view(e->source),
              "title: a much longer title\nauthor: Z\ndate:\t1\n\nText\n");
    // The lookup must see the updated text too, not the value read by the earlier parse.
    EXPECT_STREQ(orv_engine_metavalue_for_key(e.get(), "author"), "Z");
    d_string_free(e->source, true);

    DStringPtr d = make_d_string(M);
    // This form changes the caller's string in place instead of returning a new one.
    orv_d_string_update_metavalue_for_key(d.get(), "author", "Q");
    EXPECT_EQ(d_string_view(d.get()), "title: x\nauthor: Q\n\nText\n");
}

TEST(Conversion, SourceFormatReturnsTheBytesWithoutParsing) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    // The output includes the metadata block, since the source is copied whole.
    DStringPtr out(orv_engine_convert_to_data(e.get(), EXPORT_ORV_SOURCE, nullptr));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(d_string_view(out.get()), M);
    EXPECT_EQ(e->root, nullptr);
    d_string_free(e->source, true);
}

// Every format either gives a text ending with the appended newline or fails
// with NULL and a message: never an empty result that looks like a success.
TEST(Conversion, EveryFormatSucceedsOrFailsVisibly) {
    // The loop relies on the format constants being consecutive; a format numbered outside these
    // two ends is not covered.
    for (unsigned short format = EXPORT_HTML; format <= EXPORT_HTML_ASSETS; ++format) {
        // The source format returns its input as it stands, without the appended newline checked
        // here, and has its own test above.
        if (format == EXPORT_ORV_SOURCE) continue;
        testing::internal::CaptureStderr();
        char* text = orv_string_convert("x *y*\n", 0, format, 0);
        DStringPtr data(orv_string_convert_to_data("x *y*\n", 0, format, 0, nullptr));
        const std::string err = testing::internal::GetCapturedStderr();
        if (text) {
            // More than one byte means there is something besides the appended newline.
            EXPECT_GT(strlen(text), 1u) << format;
            EXPECT_EQ(text[strlen(text) - 1], '\n') << format;
        } else {
            EXPECT_NE(err, "") << format;
        }
        if (!data) {
            EXPECT_NE(err, "") << format;
        }
        free(text);
    }

    const auto dir = std::filesystem::temp_directory_path() / "orvelle_convert_test";
    std::filesystem::create_directories(dir);
    const std::string path = (dir / "out.txt").string();
    testing::internal::CaptureStderr();
    // This conversion tells whether the build can write HTML. The file must exist exactly when it
    // gave a result.
    char* html = orv_string_convert("x", 0, EXPORT_HTML, 0);
    orv_string_convert_to_file("x", 0, EXPORT_HTML, 0, nullptr, path.c_str());
    const std::string err = testing::internal::GetCapturedStderr();
    // A file is written only when there is something to write.
    EXPECT_EQ(std::filesystem::exists(path), html != nullptr) << err;
    free(html);
    std::filesystem::remove_all(dir);
}

// The text-taking conversions read the caller's text in place: they leave it as
// it was, read nothing past its end (the text sits in a block of exactly its size)
// and give what a conversion of a copy gives.
TEST(Conversion, TextIsReadInPlaceAndLeftAlone) {
    const char* const texts[] = {"", "x", "# Head\n\nA *b* [c][d] `e`\n\n[d]: http://x.org\n",
                                 "title: T\n\n> q &amp; <b>\n", "[^n] and [#c]\n\n[^n]: note\n"};
    for (const char* text : texts) {
        const size_t n = strlen(text);
        // The block ends right after the terminating NUL, so reading further would leave the
        // allocation, where a memory checker can catch it.
        std::unique_ptr<char[]> exact(new char[n + 1]);
        memcpy(exact.get(), text, n + 1);
        DStringPtr copy = make_d_string(text);
        // The reference result comes from a separate copy, so it does not depend on the in-place
        // reading under test.
        DStringPtr expected(orv_d_string_convert_to_data(copy.get(), EXT_NOTES | EXT_SMART,
                                                         EXPORT_HTML, 0, nullptr));
        DStringPtr data(orv_string_convert_to_data(exact.get(), EXT_NOTES | EXT_SMART, EXPORT_HTML,
                                                   0, nullptr));
        ASSERT_NE(expected, nullptr);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(d_string_view(data.get()), d_string_view(expected.get())) << text;
        // The plain string form must give the same text as the form that returns data with a
        // length.
        EXPECT_EQ(take(orv_string_convert(exact.get(), EXT_NOTES | EXT_SMART, EXPORT_HTML, 0)),
                  std::string(d_string_view(expected.get())))
            << text;
        EXPECT_STREQ(exact.get(), text);
    }
}

TEST(Conversion, UnopenablePathIsReportedWithTheSystemMessage) {
    testing::internal::CaptureStderr();
    char* html = orv_string_convert("x", 0, EXPORT_HTML, 0);
    testing::internal::GetCapturedStderr();
    // Without a writer there is nothing to save and the path would not be opened, so no message
    // could be expected.
    if (!html) GTEST_SKIP() << "no HTML writer in this build";
    free(html);
    testing::internal::CaptureStderr();
    orv_string_convert_to_file("x", 0, EXPORT_HTML, 0, nullptr, "/nonexistent-dir/out.html");
    // Only the path and the separator are compared; the system's own wording after them is left
    // open.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("/nonexistent-dir/out.html: "),
              std::string::npos);
}

TEST(Conversion, AFailedWriteIsReportedToo) {
    // The file opens, but nothing written to it is kept: the failure shows at the writes
    // or at the close, and is reported as a failed open is.
    std::string note;
    // The text comes to 2000 × 53 = 106000 bytes, more than a usual stdio buffer holds, so writing
    // fails before the file is closed.
    for (int i = 0; i < 2000; ++i)
        note += "Line of a note long enough to fill the write buffer.\n";
    testing::internal::CaptureStderr();
    orv_string_convert_to_file(note.c_str(), 0, EXPORT_HTML, 0, nullptr, "/dev/full");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/dev/full: No space left on device\n");
    testing::internal::CaptureStderr();
    // The output for one letter is small enough to wait in the buffer, so here the error may not
    // show until the close. The whole of standard error is compared, so the message must appear
    // once.
    orv_string_convert_to_file("x", 0, EXPORT_HTML, 0, nullptr, "/dev/full");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "/dev/full: No space left on device\n");
}

TEST(Conversion, ForeignSourcesThatCannotBeReadLeaveTheSource) {
    testing::internal::CaptureStderr();
    // The extension has the engine treat its source as OPML, which must be converted before it can
    // be parsed. This document cannot be, so the parse leaves no tree.
    OrvEnginePtr e(orv_engine_create_with_string("<opml/>", EXT_SOURCE_OPML));
    orv_engine_parse_string(e.get());
    EXPECT_EQ(e->root, nullptr);
    EXPECT_EQ(orv_engine_convert_opml_to_text(e.get()), nullptr);
    EXPECT_EQ(d_string_view(e->source), "<opml/>"); // the source is left as it was
    // ITMZ is a binary format that may contain NUL bytes, so a C string cannot carry its length;
    // the call refuses and says so.
    EXPECT_EQ(orv_string_convert_itmz_to_text("PK"), nullptr);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Parser failed to successfully parse."), std::string::npos);
    EXPECT_NE(err.find("ITMZ data cannot be passed as a NUL-terminated string"), std::string::npos);
    d_string_free(e->source, true);
}

TEST(Engine, Version) {
    // The caller frees the version string. The number is written out here, so a version change has
    // to update this line.
    EXPECT_EQ(take(orv_version()), "6.7.0");
}

TEST(Engine, DescribesMetadataOnStandardError) {
    OrvEnginePtr e(orv_engine_create_with_string(M, 0));
    orv_engine_parse_string(e.get());
    testing::internal::CaptureStderr();
    metadata_stack_describe(e.get());
    // Entries are printed in source order, one to a line, from the records the parse left in the
    // engine.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "'title': 'x'\n'author': 'y'\n");
    d_string_free(e->source, true);
}

} // namespace

namespace {

// The parse's last step runs once: a parsed engine written twice, or by two writers,
// gives the same document each time, and its definitions are not taken twice.
TEST(Conversion, AParsedEngineIsWrittenAlikeTwice) {
    // The note has a header, a footnote, a link, a citation and a captioned table, so the records
    // gathered from definitions are all put to use.
    const char* note = "# Head\n\nText[^a], [link][] and [#cite].\n\n[^a]: Note.\n"
                       "[link]: http://x.org\n[#cite]: A book.\n\n| a |\n|---|\n| 1 |\n[Table]\n";
    OrvEnginePtr e(orv_engine_create_with_string(note, EXT_NOTES));
    orv_engine_parse_string(e.get());
    testing::internal::CaptureStderr();
    DStringPtr first = make_d_string();
    ASSERT_TRUE(orv_engine_export_token_tree(first.get(), e.get(), EXPORT_HTML));
    // Counted after the first export, because that is when the parse's last step has run; the
    // second export must not add to it.
    const size_t links = e->link_stack->size;
    DStringPtr source = make_d_string();
    // Writing another format in between shows that a different writer does not disturb the tree
    // either.
    EXPECT_TRUE(orv_engine_export_token_tree(source.get(), e.get(), EXPORT_ORV_SOURCE));
    DStringPtr second = make_d_string();
    ASSERT_TRUE(orv_engine_export_token_tree(second.get(), e.get(), EXPORT_HTML));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d_string_view(second.get()), d_string_view(first.get()));
    EXPECT_EQ(e->link_stack->size, links);
    // The two exports could be equal and both lack the notes, so the footnote and citation entries
    // are looked for as well.
    EXPECT_NE(d_string_view(first.get()).find("<li id=\"fn:1\">"), std::string_view::npos);
    EXPECT_NE(d_string_view(first.get()).find("<li id=\"cn:1\">"), std::string_view::npos);
    d_string_free(orv_engine_d_string(e.get()), true);
}

} // namespace

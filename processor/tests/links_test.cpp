// SPDX-License-Identifier: MIT
#include "processor/export.h"
#include "processor/links.h"
#include "processor/orvelle.h"
#include "processor/tests/engine_fixture.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Checks how links are read, stored and looked up, using engines and token trees built by hand
// rather than by a parser. The first tests feed plain text to the attribute and address readers.
// The next ones turn definition blocks into link records on the engine's link stack. The
// resolution tests then define links, build a scratch pad from the engine and look brackets up
// through it, so definitions must be on the stack before the pad is made. The last tests derive
// links from headers and tables. The helpers turn C strings and attribute lists into std::string,
// so that a null pointer prints as "(null)" and stays distinct from an empty text.
std::string take(char* text) {
    // Takes ownership, so the text is freed on return and the caller keeps only the copy. Pass it
    // heap strings the caller must free, never a field of a link.
    CStringPtr owned(text);
    return owned ? std::string(owned.get()) : std::string("(null)");
}

std::string attrs(const attr* a) {
    std::string out;
    // Follows the list in order and puts a space only before the second and later pairs. A null
    // list gives "".
    for (; a; a = a->next)
        out += std::string(out.empty() ? "" : " ") + a->key + "=" + a->value;
    return out;
}

std::string or_null(const char* s) {
    // Returns a copy, so the result outlives the link it came from, and comparisons are by content
    // and not by pointer.
    return s ? s : "(null)";
}

TEST(LinkAttributes, ParsedInWrittenOrder) {
    struct Case {
        const char* text;
        const char* parsed;
    } cases[] = {
        {"width=40 height=\"30\"", "width=40 height=30"},
        {" class='x y' id=a1", "class='x y' id=a1"}, // single quotes stay
        {"data-x=1 1x=2", "data-x=1"},               // a key cannot start with a digit
        {"a=1 junk b=2", "a=1"},                     // the first non-attribute ends the list
        {"k=\"\"", "k="},
        {"", ""},
    };
    for (const auto& c : cases) {
        attr* a = parse_attributes(c.text);
        EXPECT_EQ(attrs(a), c.parsed) << c.text;
        // The list belongs to the caller, and its strings were copied into the text compared
        // above.
        attr_free(a);
    }
}

TEST(LinkDestinations, UrlAccept) {
    struct Case {
        const char* source;
        size_t max;
        bool validate;
        const char* url;
        size_t end;
    } cases[] = {
        {"<http://a.com> rest", 100, false, "http://a.com", 14},
        {"http://a.com/a\\_b\"", 100, false, "http://a.com/a_b\"", 18},
        {"http://a.com/a&amp;b", 100, false, "http://a.com/a&b", 20},
        {"page.html)", 9, false, "page.html", 9}, // stops at the given maximum
        {"page.html", 100, true, "(null)", 9},    // not a URL
        {"mailto:me@x.org", 100, true, "mailto:me@x.org", 15},
        {" x", 100, false, "(null)", 0},
    };
    for (const auto& c : cases) {
        // Reset for each case so that an offset left by the case before cannot pass. A rejected
        // address can still move it: "page.html" with validation gives no URL but an end of 9.
        size_t end = 0;
        EXPECT_EQ(take(url_accept(c.source, 0, c.max, &end, c.validate)), c.url) << c.source;
        EXPECT_EQ(end, c.end) << c.source;
    }
}

// An angle-bracket pair's address, found without reading the pair's whole text
// at every level of nesting, is the one url_accept finds by reading it.
TEST(LinkDestinations, AutolinksAgreeWithUrlAccept) {
    // The reference answer: reads the text between the brackets afresh for each pair. The length
    // must be at least 2, as it is unsigned and would wrap below that; "<>" asks for zero bytes.
    const auto slow = [](const std::string& source, const token& pair) {
        return take(url_accept(source.c_str(), pair.start + 1, pair.len - 2, nullptr, true));
    };
    const char* const texts[] = {
        "http://a.com", "HTTP://a.com/x?y=1&amp;z", "mailto:me@x.org", "MailTo:me@x.org",
        "me@x.org", "me@", "@x.org", "mailto:@x", "mailto:me", "a-b://c", "a://", "://a",
        "1a://b", "a:/b", "ht\\tp:\\/\\/a", "http://a\\", "me\\@x", "me@\\\\", "&amp;@x",
        "a&b://c", "<http://a.com>", "<<http://a.com>>", "<http://a.com", "http://a>b",
        "http://a b", "http://\xC3\xA9", "http://a\xC2\xA0" "b", "\xC3\xA9@x", "a@b@c",
        "", "<", ">", "<>", "http://\x01", "ma\\ilto:me@x",
    };
    for (const char* text : texts) {
        const std::string source = std::string("<") + text + ">";
        token pair{};
        pair.type = PAIR_ANGLE;
        pair.len = static_cast<uint32_t>(source.size());
        autolink_scan scan;
        EXPECT_EQ(take(autolink_accept(source.c_str(), &pair, scan)), slow(source, pair)) << text;
    }
    // Random texts from the bytes that decide, nested as they come: every pair is
    // asked in the order of the text with one scan, as a writer asks.
    const char alphabet[] = "<<>>aaz-:/@.\\&m \x01";
    // A fixed seed makes each run test the same texts, so a failure can be repeated. The
    // multiplication wraps modulo 2^32 by design of the unsigned type.
    uint32_t seed = 7;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 4000; ++round) {
        std::string source;
        // Uses the upper 16 bits, since the low bits of such a generator repeat in short cycles.
        // Lengths run from 1 to 24: the first draw gives 52332, and 52332 % 24 + 1 is 13.
        const size_t length = 1 + (next() >> 16) % 24;
        // The alphabet has 17 bytes once its terminator is left out. '<', '>' and 'a' are listed
        // twice and so are drawn about twice as often, which makes nested pairs common.
        for (size_t i = 0; i < length; ++i)
            source += alphabet[(next() >> 16) % (sizeof alphabet - 1)];
        // Shared by the pairs of one source and made anew for the next, whose offsets mean
        // something else.
        autolink_scan scan;
        for (size_t open = 0; open < source.size(); ++open) {
            if (source[open] != '<') continue;
            // Pairs each '<' with every later '>', not just the nearest. "<a>b>" gives the pairs
            // 0..2 and 0..4, of lengths 3 and 5, so pairs overlap and nest.
            for (size_t close = open + 1; close < source.size(); ++close) {
                if (source[close] != '>') continue;
                token pair{};
                pair.type = PAIR_ANGLE;
                pair.start = static_cast<uint32_t>(open);
                pair.len = static_cast<uint32_t>(close - open + 1);
                EXPECT_EQ(take(autolink_accept(source.c_str(), &pair, scan)), slow(source, pair))
                    << source << " at " << open << ".." << close;
            }
        }
    }
}

// One definition block and the link expected from it. The tokens are built by a callable because
// they are located in the engine's source, which exists only once the loop has made the engine.
struct DefinitionCase {
    const char* name;
    const char* source;
    uint64_t extensions;
    // builds the definition block's chain
    std::function<token*(HandEngine&)> build;
    // When false, the four expectations after it are null and must not be read: comparing a
    // std::string with a null pointer is undefined.
    bool links;
    const char* label_id;
    const char* url;
    const char* title;
    const char* attributes;
};

TEST(LinkDefinitions, DestinationsTitlesAndAttributes) {
    const std::vector<DefinitionCase> cases = {
        {"angle-bracket url, single-quoted title", "[Ref]: <http://a.com> 'Title'\n", EXT_NOTES,
         [](HandEngine& h) {
             // A token is placed by finding its text in the source, and the last argument picks
             // the occurrence, counted from 0. Here the second space, number 1, is the one between
             // the address and the title.
             return TreeBuilder::chain(
                 {h.bracket(PAIR_BRACKET, "[Ref]"), h.tok(COLON, ":"), h.tok(TEXT, " "),
                  h.pair1(PAIR_ANGLE, "<http://a.com>", ANGLE_LEFT, ANGLE_RIGHT),
                  h.tok(TEXT, " ", {}, 1),
                  h.pair1(PAIR_QUOTE_SINGLE, "'Title'", QUOTE_SINGLE, QUOTE_SINGLE),
                  h.tok(NEWLINE, "\n")});
         },
         true, "ref", "http://a.com", "Title", ""},
        {"title on the next line", "[R2]: http://b.com\n\"Next Line\"\n", EXT_NOTES,
         [](HandEngine& h) {
             // The newline sits between the address and the quoted pair, so the title is found
             // past the end of the first line.
             return TreeBuilder::chain(
                 {h.bracket(PAIR_BRACKET, "[R2]"), h.tok(COLON, ":"), h.tok(TEXT, " "),
                  h.tok(TEXT, "http://b.com"), h.tok(NEWLINE, "\n"),
                  h.pair1(PAIR_QUOTE_DOUBLE, "\"Next Line\"", QUOTE_DOUBLE, QUOTE_DOUBLE),
                  h.tok(NEWLINE, "\n", {}, 1)});
         },
         true, "r2", "http://b.com", "Next Line", ""},
        {"no title at all", "[n]: x.png\nnext\n", EXT_NOTES,
         [](HandEngine& h) {
             // The chain ends at the first newline although the block spans "next" too. The title
             // must come out null, not empty. The address shares its token with the leading space,
             // which must not end up in the URL.
             return TreeBuilder::chain({h.bracket(PAIR_BRACKET, "[n]"), h.tok(COLON, ":"),
                                        h.tok(TEXT, " x.png"), h.tok(NEWLINE, "\n")});
         },
         true, "n", "x.png", "(null)", ""},
        {"attributes after the title", "[img]: pic.png \"T\" width=40 height=\"30\"\n", EXT_NOTES,
         [](HandEngine& h) {
             // The attributes are spread over a text token and a quoted pair, so the second quoted
             // pair must be read as a value and not as another title.
             return TreeBuilder::chain(
                 {h.bracket(PAIR_BRACKET, "[img]"), h.tok(COLON, ":"), h.tok(TEXT, " "),
                  h.tok(TEXT, "pic.png"), h.tok(TEXT, " ", {}, 1),
                  h.pair1(PAIR_QUOTE_DOUBLE, "\"T\"", QUOTE_DOUBLE, QUOTE_DOUBLE),
                  h.tok(TEXT, " width=40 height="),
                  h.pair1(PAIR_QUOTE_DOUBLE, "\"30\"", QUOTE_DOUBLE, QUOTE_DOUBLE),
                  h.tok(NEWLINE, "\n")});
         },
         true, "img", "pic.png", "T", "width=40 height=30"},
        {"compatibility mode allows nothing after the title", "[img]: pic.png \"T\" width=40\n",
         EXT_COMPATIBILITY,
         [](HandEngine& h) {
             // Starts like the case before, but here the trailing attribute makes the whole
             // definition fail instead of just being dropped: no link is pushed.
             return TreeBuilder::chain(
                 {h.bracket(PAIR_BRACKET, "[img]"), h.tok(COLON, ":"), h.tok(TEXT, " "),
                  h.tok(TEXT, "pic.png"), h.tok(TEXT, " ", {}, 1),
                  h.pair1(PAIR_QUOTE_DOUBLE, "\"T\"", QUOTE_DOUBLE, QUOTE_DOUBLE),
                  h.tok(TEXT, " width=40"), h.tok(NEWLINE, "\n")});
         },
         false, nullptr, nullptr, nullptr, nullptr},
        {"no colon after the label", "[x] http://x.com\n", EXT_NOTES,
         [](HandEngine& h) {
             return TreeBuilder::chain({h.bracket(PAIR_BRACKET, "[x]"),
                                        h.tok(TEXT, " http://x.com"), h.tok(NEWLINE, "\n")});
         },
         false, nullptr, nullptr, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        HandEngine h(c.source, c.extensions);
        // The block covers the whole source and takes the built chain as its children. It is
        // handed to the engine before processing, as a block of a parsed document would be.
        token* block = TreeBuilder::span(BLOCK_DEF_LINK, 0, h.src.size());
        block->child = c.build(h);
        h.blocks({block});
        process_definition_block(&h.e, block);
        // Holds for accepted and rejected definitions alike, so the block's type does not tell
        // whether a link was made. Only the stack does.
        EXPECT_EQ(block->type, BLOCK_EMPTY) << c.name;
        // Stops the test on a wrong count, because the lines below read the top of the stack and
        // need an entry there.
        ASSERT_EQ(h.e.link_stack->size, c.links ? 1u : 0u) << c.name;
        if (!c.links) continue;
        auto* l = static_cast<struct link*>(stack_peek(h.e.link_stack));
        EXPECT_EQ(or_null(l->label_id), c.label_id) << c.name;
        EXPECT_EQ(or_null(l->url), c.url) << c.name;
        EXPECT_EQ(or_null(l->title), c.title) << c.name;
        EXPECT_EQ(attrs(l->attributes), c.attributes) << c.name;
        EXPECT_EQ(l->flags, LINK_REFERENCE) << c.name;
    }
}

// A link and all its texts are one block: each text is whole and where the record says,
// whichever of them are given, empty ones included (ASan sees a text outside the block).
TEST(LinkRecords, EveryCombinationOfTextsIsKept) {
    // The first fields are what link_new is given, and the last three are what the record must
    // hold. "[My  Label]" gives the label id "mylabel", lower case without spaces, and the clean
    // text "my label", with the two spaces made one.
    struct Case {
        const char* name;
        bool labelled;
        const char* url;
        const char* title;
        const char* attributes;
        const char* label_id;
        const char* clean_text;
        const char* attribute_list;
    };
    const Case cases[] = {
        {"all texts", true, "http://x.org/a", "A title", "width=40", "mylabel", "my label",
         "width=40"},
        {"no label", false, "http://x.org/a", "A title", nullptr, "(null)", "(null)", ""},
        {"label alone", true, nullptr, nullptr, nullptr, "mylabel", "my label", ""},
        {"empty url and title", true, "", "", nullptr, "mylabel", "my label", ""},
        {"nothing", false, nullptr, nullptr, nullptr, "(null)", "(null)", ""},
        {"long url", true, "http://x.org/a/very/long/path/that/is/longer/than/the/label/text",
         nullptr, "a=1 b=\"2\"", "mylabel", "my label", "a=1 b=2"},
    };
    HandEngine h("[My  Label]: x\n");
    // The test owns this token and lends it to one record after another. Freeing a link must
    // therefore leave its label alone.
    TokenPtr label(h.bracket(PAIR_BRACKET, "[My  Label]"));
    for (const Case& c : cases) {
        LinkPtr l(link_new(h.source(), c.labelled ? label.get() : nullptr, c.url, c.title,
                           c.attributes, LINK_REFERENCE));
        ASSERT_NE(l, nullptr) << c.name;
        EXPECT_EQ(l->label, c.labelled ? label.get() : nullptr) << c.name;
        EXPECT_EQ(or_null(l->label_id), c.label_id) << c.name;
        EXPECT_EQ(or_null(l->clean_text), c.clean_text) << c.name;
        // Null and empty must stay apart in the record: a null URL shows as "(null)" on both
        // sides, an empty one as "".
        EXPECT_EQ(or_null(l->url), or_null(c.url)) << c.name;
        EXPECT_EQ(or_null(l->title), or_null(c.title)) << c.name;
        EXPECT_EQ(attrs(l->attributes), c.attribute_list) << c.name;
        EXPECT_EQ(l->flags, LINK_REFERENCE) << c.name;
    }
}


// A note with link definitions and a paragraph of brackets to resolve.
struct LinkNote : HandEngine {
    explicit LinkNote(std::string text, uint64_t ext = EXT_NOTES)
        : HandEngine(std::move(text), ext) {}

    // Pushes a reference link straight onto the stack, without parsing a definition. The label,
    // brackets included, must occur in the source, and its first occurrence is used. Call this
    // before making the scratch pad, whose link table is already filled when its creation returns.
    void define(const char* label, const char* url) {
        token* l = bracket(PAIR_BRACKET, label, 1, {}, 0);
        stack_push(e.link_stack, link_new(source(), l, url, nullptr, nullptr, LINK_REFERENCE));
        owned.emplace_back(l);
    }
    // Keeps the label tokens alive while the links point at them. Being a member of the derived
    // struct, it is destroyed before the HandEngine base, so teardown of the engine must not read
    // a link's label.
    std::vector<TokenPtr> owned;
};

TEST(LinkResolution, InlineReferenceAndShortcutLinks) {
    // Definitions come first in the source so that their labels can be found.
    LinkNote n("[ref] [Other]\n"
               "[a](http://x.com \"t\") [text][ref] [ref][] [ref] [text][nothing] [x [^fn]] "
               "[![i](p.png)][ref2]\n");
    n.define("[ref]", "http://ref.com");
    n.define("[Other]", "http://other.com");
    ScratchPadPtr pad(scratch_pad_new(&n.e, EXPORT_HTML));
    ASSERT_NE(pad, nullptr);
    const char* src = n.source();

    struct Result {
        std::string url;
        short skip;
        bool free;
    };
    auto resolve = [&](token* bracket) {
        struct link* l = nullptr;
        // Starts at a value no successful lookup here gives, so a call that leaves the count alone
        // can be told from one that sets it to 0.
        short skip = -1;
        bool free_it = false;
        parse_brackets(src, pad.get(), bracket, &l, &skip, &free_it);
        // Copies the URL before the link may be freed. "none" means no link was found, while
        // "(null)" would mean a link without a URL.
        Result r{l ? or_null(l->url) : "none", skip, free_it};
        // Only an inline link is made for the call and belongs to the caller. A link found by
        // reference belongs to the engine's stack, and freeing it here would leave a dangling
        // entry there.
        if (free_it) link_free(l);
        return r;
    };

    // inline: '[a](http://x.com "t")'
    TokenPtr inline_link(
        TreeBuilder::chain({n.bracket(PAIR_BRACKET, "[a]"),
                            n.pair1(PAIR_PAREN, "(http://x.com \"t\")", PAREN_LEFT, PAREN_RIGHT)}));
    Result r = resolve(inline_link.get());
    EXPECT_EQ(r.url, "http://x.com");
    // Counts the sibling pairs after the first bracket that the link uses up: 1 for the
    // parentheses here or for a second bracket, 0 for a shortcut.
    EXPECT_EQ(r.skip, 1);
    EXPECT_TRUE(r.free);
    EXPECT_NE(inline_link->child->type, SKIPPED); // the tree is only read

    // reference '[text][ref]' and '[ref][]'
    TokenPtr reference(TreeBuilder::chain(
        {n.bracket(PAIR_BRACKET, "[text]"), n.bracket(PAIR_BRACKET, "[ref]", 1, {}, 1)}));
    r = resolve(reference.get());
    EXPECT_EQ(r.url, "http://ref.com");
    EXPECT_EQ(r.skip, 1);
    EXPECT_FALSE(r.free);
    TokenPtr empty_ref(TreeBuilder::chain(
        {n.bracket(PAIR_BRACKET, "[ref]", 1, {}, 2), n.bracket(PAIR_BRACKET, "[]")}));
    // An empty second bracket falls back on the text of the first as the label.
    EXPECT_EQ(resolve(empty_ref.get()).url, "http://ref.com");

    // shortcut '[ref]', case-insensitive
    TokenPtr shortcut(n.bracket(PAIR_BRACKET, "[ref]", 1, {}, 3));
    r = resolve(shortcut.get());
    EXPECT_EQ(r.url, "http://ref.com");
    EXPECT_EQ(r.skip, 0);
    TokenPtr other(n.bracket(PAIR_BRACKET, "[Other]"));
    EXPECT_EQ(resolve(other.get()).url, "http://other.com");

    // an unknown reference leaves the skip count alone and the markers in place
    TokenPtr unknown(TreeBuilder::chain(
        {n.bracket(PAIR_BRACKET, "[text]", 1, {}, 1), n.bracket(PAIR_BRACKET, "[nothing]")}));
    r = resolve(unknown.get());
    EXPECT_EQ(r.url, "none");
    EXPECT_EQ(r.skip, -1);
    EXPECT_EQ(unknown->child->type, BRACKET_LEFT);

    // a shortcut holding a footnote is never a link
    TokenPtr with_note(
        n.bracket(PAIR_BRACKET, "[x [^fn]]", 1,
                  {n.tok(TEXT, "x "), n.bracket(PAIR_BRACKET_FOOTNOTE, "[^fn]", 2)}));
    EXPECT_EQ(resolve(with_note.get()).url, "none");
}

TEST(LinkResolution, CompatibilityInlineWithAttributesFallsBackToShortcut) {
    LinkNote n("[a]\n[a](http://x.com \"t\" width=3)\n", EXT_COMPATIBILITY);
    n.define("[a]", "http://defined.com");
    ScratchPadPtr pad(scratch_pad_new(&n.e, EXPORT_HTML));
    // Occurrence 1 is the "[a]" on the second line; occurrence 0 serves as the definition's label.
    TokenPtr chain(TreeBuilder::chain(
        {n.bracket(PAIR_BRACKET, "[a]", 1, {}, 1),
         n.pair1(PAIR_PAREN, "(http://x.com \"t\" width=3)", PAREN_LEFT, PAREN_RIGHT)}));
    struct link* l = nullptr;
    short skip = -1;
    // Starts true, the opposite of what is expected, so the check below shows that the call really
    // clears it.
    bool free_it = true;
    parse_brackets(n.source(), pad.get(), chain.get(), &l, &skip, &free_it);
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->url, "http://defined.com");
    EXPECT_FALSE(free_it);
    // The parentheses are not used up: the link covers "[a]" alone, and what follows stays in the
    // text.
    EXPECT_EQ(skip, 0);

    // Outside compatibility mode the attributes belong to the inline link.
    n.e.extensions = EXT_NOTES;
    ScratchPadPtr modern(scratch_pad_new(&n.e, EXPORT_HTML));
    char *url = nullptr, *title = nullptr, *attributes = nullptr;
    // Hands back three strings that the caller must free, which the calls to take do. They start
    // as null so that one left unset would read as "(null)".
    extract_from_paren(chain->next, n.source(), &url, &title, &attributes);
    EXPECT_EQ(take(url), "http://x.com");
    EXPECT_EQ(take(title), "t");
    EXPECT_EQ(take(attributes), "width=3");
}

TEST(LinkResolution, TheFirstDefinitionOfALabelWins) {
    LinkNote n("[Same] [same]\n");
    n.define("[Same]", "http://first.com");
    // Differs from the first label only in case, so it adds no entry to the table and does not
    // replace the one there.
    n.define("[same]", "http://second.com");
    ScratchPadPtr pad(scratch_pad_new(&n.e, EXPORT_HTML));
    EXPECT_EQ(pad->link_table.size(), 1u); // clean text and label id are both "same"
    EXPECT_STREQ(extract_link_from_stack(pad.get(), "SAME")->url, "http://first.com");
}

// A text is found by its clean text or by its label, whatever its length: short texts'
// keys are made apart from long ones'.
TEST(LinkResolution, TextsOfEveryLengthFindTheirDefinitions) {
    // A phrase of n words has 5n - 1 bytes and its label, without spaces, 4n. So 51 and 52 words
    // give phrases of 254 and 259 bytes, and 64 words give a label of 256.
    for (size_t words : {1u, 2u, 10u, 43u, 44u, 51u, 52u, 64u, 65u, 100u}) {
        std::string phrase;
        for (size_t i = 0; i < words; ++i)
            phrase += i ? " Word" : "Word"; // five bytes a word after the first
        LinkNote n("[" + phrase + "]\n");
        n.define(("[" + phrase + "]").c_str(), "http://x.org");
        ScratchPadPtr pad(scratch_pad_new(&n.e, EXPORT_HTML));
        std::string spaced = phrase; // the same clean text
        // The step of 3 passes the whole replacement. A shorter one would find the spaces just put
        // in and never finish.
        for (size_t at = 0; (at = spaced.find(' ', at)) != std::string::npos; at += 3)
            spaced.replace(at, 1, " \n ");
        std::string label = phrase; // the same label, not the same clean text
        // The replacement is 2 bytes, so the step of 3 also passes the first letter of the next
        // word. That misses nothing, since each word has four letters.
        for (size_t at = 0; (at = label.find(' ', at)) != std::string::npos; at += 3)
            label.replace(at, 1, ", ");
        for (const std::string& text : {phrase, spaced, label}) {
            const struct link* found = extract_link_from_stack(pad.get(), text.c_str());
            ASSERT_NE(found, nullptr) << text.size() << " bytes: " << text;
            EXPECT_STREQ(found->url, "http://x.org");
        }
        // One letter more must find nothing, so a lookup cannot be satisfied by a matching
        // beginning.
        EXPECT_EQ(extract_link_from_stack(pad.get(), (phrase + "s").c_str()), nullptr);
    }
    // The clean text is looked up first: "[AB]" holds the label "ab" before "[a b]".
    LinkNote n("[AB] [a b]\n");
    // Both labels come to "ab", which the first definition keeps. "A  B" has the clean text "a b"
    // and reaches the second; "a, b" matches no clean text and falls back on the label, reaching
    // the first.
    n.define("[AB]", "http://first.com");
    n.define("[a b]", "http://second.com");
    ScratchPadPtr pad(scratch_pad_new(&n.e, EXPORT_HTML));
    EXPECT_STREQ(extract_link_from_stack(pad.get(), "A  B")->url, "http://second.com");
    EXPECT_STREQ(extract_link_from_stack(pad.get(), "a, b")->url, "http://first.com");
}

TEST(LinkTargets, HeadersAndCaptionedTables) {
    HandEngine h("## Intro [start]\n# Plain Title\n|a|\n[Cap][tbl]\n");
    // The names number the headers in the source, not their levels: h1 is the level 2 header. Its
    // bracket supplies the target "#start" in place of the title text.
    token* h1 = h.tok(BLOCK_H2, "## Intro [start]\n",
                      {h.tok(MARKER_H2, "## "), h.tok(TEXT, "Intro "),
                       h.bracket(PAIR_BRACKET, "[start]"), h.tok(NEWLINE, "\n")});
    token* h2 =
        h.tok(BLOCK_H1, "# Plain Title\n",
              {h.tok(MARKER_H1, "# "), h.tok(TEXT, "Plain Title"), h.tok(NEWLINE, "\n", {}, 1)});
    token* table = h.tok(BLOCK_TABLE, "|a|\n");
    token* caption = h.tok(BLOCK_PARA, "[Cap][tbl]\n",
                           {h.bracket(PAIR_BRACKET, "[Cap]"), h.bracket(PAIR_BRACKET, "[tbl]"),
                            h.tok(NEWLINE, "\n", {}, 3)});
    // The caption paragraph must directly follow the table here, as it is looked for from the
    // table. Its second bracket names the target.
    h.blocks({h1, h2, table, caption});
    stack_push(h.e.header_stack, h1);
    stack_push(h.e.header_stack, h2);
    stack_push(h.e.table_stack, table);
    process_header_stack(&h.e);
    process_table_stack(&h.e);
    // Must hold before the items are indexed. Headers are processed before tables, so the two
    // header targets lie below the table's.
    ASSERT_EQ(h.e.link_stack->size, 3u);
    std::vector<std::string> urls;
    for (size_t i = 0; i < 3; ++i)
        urls.push_back(static_cast<struct link*>(h.e.link_stack->item[i])->url);
    EXPECT_EQ(urls, (std::vector<std::string>{"#start", "#plaintitle", "#tbl"}));
    EXPECT_EQ(static_cast<struct link*>(h.e.link_stack->item[0])->flags, LINK_AUTOMATIC);

    // EXT_NO_LABELS: headers get no targets.
    h.e.extensions |= EXT_NO_LABELS;
    process_header_stack(&h.e);
    EXPECT_EQ(h.e.link_stack->size, 3u);
}

TEST(LinkTargets, CaptionShapes) {
    struct Case {
        const char* paragraph;
        bool caption;
    } cases[] = {
        {"[caption]", true},          {"[caption][label]", true},       {"[caption]\n", true},
        {"[caption][label]\n", true}, {"[caption][label] more", false}, {"plain", false},
    };
    for (const auto& c : cases) {
        HandEngine h(std::string("|a|\n") + c.paragraph);
        const std::string p = c.paragraph;
        // The paragraph starts at 4, just past the 4 bytes of "|a|\n".
        token* para = h.span(BLOCK_PARA, 4, p.size());
        size_t pos = 4;
        // Cuts the paragraph into bracket pairs, newlines and text runs. "[caption][label] more"
        // gives pairs at 4 and 13 and a text of 5 bytes at 20.
        while (pos < h.src.size()) {
            if (h.src[pos] == '[') {
                // Each '[' in a case needs its ']', since a failed search is not handled.
                size_t close = h.src.find(']', pos);
                token_append_child(para, TreeBuilder::pair(PAIR_BRACKET, pos, close + 1 - pos,
                                                           BRACKET_LEFT, 1, BRACKET_RIGHT, 1));
                pos = close + 1;
            } else if (h.src[pos] == '\n') {
                token_append_child(para, token_new(NEWLINE, pos++, 1));
            } else {
                size_t end = h.src.find_first_of("[\n", pos);
                // No bracket or newline follows, as in "plain", so the run goes to the end of the
                // source.
                if (end == std::string::npos) end = h.src.size();
                token_append_child(para, token_new(TEXT, pos, end - pos));
                pos = end;
            }
        }
        token* table = h.span(BLOCK_TABLE, 0, 4);
        h.blocks({table, para});
        // Only one or two brackets and a final newline make a caption. Text after them turns the
        // paragraph back into an ordinary one.
        EXPECT_EQ(table_has_caption(table), c.caption) << c.paragraph;
    }
}

} // namespace

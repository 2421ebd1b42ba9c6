// SPDX-License-Identifier: MIT
#include "processor/xml_scan.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Checks the small XML scanners: decoding of character references, measuring of blanks, names and
// quoted values, and extraction of attributes from a tag. They work on plain C strings and report
// how far they got, so a caller adds the result to its position and goes on from there. Decoding
// is a separate step that writes to a DString; attribute values come out raw.
std::string decoded(const std::string& xml) {
    DStringPtr out = make_d_string();
    print_xml_as_text(out.get(), xml.c_str(), 0, xml.size());
    return std::string(d_string_view(out.get()));
}

TEST(XmlScan, DecodesOnlyTheFixedReferences) {
    struct {
        const char* xml;
        const char* text;
    } cases[] = {
        {"a&amp;b&lt;c&#10;d&#9;e", "a&b<c\nd\te"},
        {"&gt;&gt;Preamble&lt;&lt;", ">>Preamble<<"},
        {"&quot;&apos;&#13;", "\"'\r"},
        {"&amp;amp;", "&amp;"},            // decoded once
        {"&nbsp;&#65;&#x41;&AMP;", "&nbsp;&#65;&#x41;&AMP;"}, // others stay as written
        {"&xxe;&", "&xxe;&"},              // a declared entity is never expanded
        {"&#1", "&#1"},                    // cut short at the range's end
        {"caf\xc3\xa9 &amp;", "caf\xc3\xa9 &"},
    };
    for (const auto& c : cases) EXPECT_EQ(decoded(c.xml), c.text) << c.xml;
    DStringPtr out = make_d_string();
    print_xml_as_text(out.get(), "xx&amp;yy", 2, 3); // "&am" only: no reference
    EXPECT_EQ(d_string_view(out.get()), "&am");
}

// The size_t scanners return the bytes matched, with 0 for no match. The newline scanner returns
// the position after the reference, so "ab&#10;c" gives 2 + 5 = 7, and -1 when there is none.
TEST(XmlScan, Scanners) {
    EXPECT_EQ(xml_scan_wsnl(" \t\r\nx"), 4u);
    EXPECT_EQ(xml_scan_attribute_name("_a-b.c:9=x"), 8u);
    EXPECT_EQ(xml_scan_attribute_name("9a"), 0u);
    EXPECT_EQ(xml_scan_attribute_name("-a"), 0u);
    EXPECT_EQ(xml_scan_value("\"a>b\" rest"), 5u);
    EXPECT_EQ(xml_scan_value("'it\"s'"), 6u);
    EXPECT_EQ(xml_scan_value("\"open"), 0u);
    EXPECT_EQ(xml_scan_until_value(" = \"v\""), 3u);
    EXPECT_EQ(xml_scan_until_value("=\"open"), 0u);
    EXPECT_EQ(xml_scan_until_value(" x"), 0u);
    EXPECT_EQ(xml_scan_encoded_newline("ab&#10;c", 8), 7);
    EXPECT_EQ(xml_scan_encoded_newline("a&#13;", 6), 6);
    EXPECT_EQ(xml_scan_encoded_newline("a&#10;", 5), -1); // ends beyond the length
    EXPECT_EQ(xml_scan_encoded_newline("&#1", 100), -1);   // stops at the NUL
    EXPECT_EQ(xml_scan_encoded_newline("&#9;", 4), -1);
}

struct Attribute {
    size_t used;
    const char* name;
    const char* value;
};

// Each count includes the blanks before the name: " text='one'" is 1 + 4 + 1 + 5 = 11. An
// attribute without a value gives a null value, while empty quotes give an empty string.
TEST(XmlScan, ExtractsAttributesOneByOne) {
    const char* tag = " text='one' bare  note = \"\" open=\"x />";
    char* name = nullptr;
    char* value = nullptr;
    const Attribute expected[] = {
        {11, "text", "one"}, {5, "bare", nullptr}, {11, "note", ""},
        {5, "open", nullptr}, // the value never closes
        {1, nullptr, nullptr},
    };
    size_t at = 0;
    for (const Attribute& a : expected) {
        const size_t used = xml_extract_attribute(tag, at, &name, &value);
        EXPECT_EQ(used, a.used) << at;
        EXPECT_STREQ(name, a.name) << at;
        EXPECT_STREQ(value, a.value) << at;
        at += used;
        if (!a.name) break;
        // After the unclosed value the position stands on '=', where no name can begin, so the
        // test steps over it by hand.
        if (std::string(a.name) == "open") at += 3; // past `="x` to the " />"
    }
    free(name);
    free(value);
}

TEST(XmlScan, FindsANamedAttributeWithoutRegardToCase) {
    const char* tag = "<outline TEXT=\"Head &amp; tail\" _note=\"n\"/>";
    auto named = [&](const char* wanted) {
        // Offset 8 is just behind "<outline", so the search begins at the first attribute and not
        // in the tag's name.
        char* v = xml_extract_named_attribute(tag, 8, wanted);
        std::string s = v ? v : "(null)";
        free(v);
        return s;
    };
    EXPECT_EQ(named("text"), "Head &amp; tail"); // raw: the caller decodes
    EXPECT_EQ(named("_NOTE"), "n");
    EXPECT_EQ(named("missing"), "(null)");
    // A huge attribute is read in one pass, and the one after it still found.
    const std::string big = "<t a=\"" + std::string(1 << 20, 'x') + "\" b='y'>";
    char* v = xml_extract_named_attribute(big.c_str(), 2, "b");
    EXPECT_STREQ(v, "y");
    free(v);
}

} // namespace

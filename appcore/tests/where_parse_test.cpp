// SPDX-License-Identifier: MIT
#include "appcore/where_parse.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const char* name_of(int32_t type) {
    static const char* names[] = {"QUERY", "WORD",  "RAW",    "OR",    "AND",
                                  "NOT",   "GROUP", "RPAREN", "NUMBER"};
    return type >= 0 && type <= 8 ? names[type] : "?";
}

// Scanner output as "CODE:text CODE:text ...".
std::string scan(const std::string& q) {
    QueryTokenPtr chain(tokenize_where_query(q.data(), q.size()));
    std::string out;
    EXPECT_EQ(chain->type, query::QUERY);
    EXPECT_EQ(chain->length, q.size());
    for (const query_token* t = chain->next; t; t = t->next) {
        if (!out.empty()) out += ' ';
        out += name_of(t->type);
        out += ':';
        out += q.substr(t->start, t->length);
    }
    return out;
}

// Parse tree as OR(AND(a,b),c); leaves are their text, raw words marked with \.
std::string render(const query_token* t, const std::string& q) {
    switch (t->type) {
    case query::WORD:
    case query::NUMBER:
    case query::RAW:
        return q.substr(t->start, t->length);
    default: {
        std::string out = std::string(name_of(t->type)) + "(";
        for (const query_token* c = t->child; c; c = c->next) {
            if (c != t->child) out += ',';
            out += render(c, q);
        }
        return out + ")";
    }
    }
}

std::string parse(const std::string& q) {
    QueryTokenPtr tree(where_parse(q.data(), q.size()));
    if (!tree) return "<none>";
    if (where_parse_is_raw(tree.get())) return "<raw>";
    EXPECT_EQ(tree->next, nullptr);
    return render(tree.get(), q);
}

TEST(WhereScanner, TokensOfQueries) {
    struct Case {
        const char* query;
        const char* tokens;
    } cases[] = {
        {"a!b", "WORD:a NOT:! WORD:b"},
        {"NOT(a)", "NOT:NOT GROUP:( WORD:a RPAREN:)"},
        {"x = 1", "WORD:x NUMBER:1"},
        {"\\where x = 1", "RAW:\\where WORD:x NUMBER:1"},
        {"\"a b\"", "WORD:\"a WORD:b\""},
        {"AND & && OR | || NOT !", "AND:AND AND:& AND:&& OR:OR OR:| OR:|| NOT:NOT NOT:!"},
        {"and or not ANDx &&& |x NOTE", "WORD:and WORD:or WORD:not WORD:ANDx WORD:&&& WORD:|x "
                                        "WORD:NOTE"},
        {"\\WHERE\\where \\WhErE \\wherex \\wher", "RAW:\\WHERE\\where RAW:\\WhErE WORD:\\wherex "
                                                   "WORD:\\wher"},
        {"12 1.5 .5 5. 1.2.3 .. . 3abc 1-2 -1", "NUMBER:12 NUMBER:1.5 NUMBER:.5 NUMBER:5. "
                                                "NUMBER:1.2.3 NUMBER:.. WORD:3abc WORD:1-2 "
                                                "WORD:-1"},
        {"a - x=y it's", "WORD:a WORD:- WORD:x=y WORD:it's"},
        // Lone punctuation is skipped; & and | are operators; ! ( ) end words.
        {"\" # $ % ' * + , . / : ; < = > ? @ [ \\ ] ^ _ ` { } ~ \x01 \x7f", ""},
        {"a\tb\nc\rd e\xc2\xa0"
         "f",
         "WORD:a WORD:b WORD:c WORD:d WORD:e WORD:f"},
        {"(a)(b)", "GROUP:( WORD:a RPAREN:) GROUP:( WORD:b RPAREN:)"},
        // Multi-byte characters are word characters; broken bytes are skipped.
        {"caf\xc3\xa9 \xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80", "WORD:caf\xc3\xa9 "
                                                                  "WORD:\xe6\x97\xa5\xe6\x9c\xac "
                                                                  "WORD:\xf0\x9f\x98\x80"},
        {"ab\xff"
         "cd \x80 \xc3",
         "WORD:ab WORD:cd"},
        {"\xed\xa0\x80x", "WORD:x"}, // an encoded surrogate is not a character
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(scan(c.query), c.tokens) << c.query;
}

TEST(WhereScanner, NulInsideTheTextSeparatesWords) {
    EXPECT_EQ(scan(std::string("a\0b", 3)), "WORD:a WORD:b");
}

TEST(WhereParser, TreesOfQueries) {
    struct Case {
        const char* query;
        const char* tree;
    } cases[] = {
        {"a", "a"},
        {"a b", "AND(a,b)"},
        {"a b c", "AND(AND(a,b),c)"},
        {"a b OR c", "OR(AND(a,b),c)"},
        {"a OR b c", "OR(a,AND(b,c))"},
        {"a OR b OR c", "OR(OR(a,b),c)"},
        {"a AND b OR c AND d", "OR(AND(a,b),AND(c,d))"},
        {"NOT a b", "AND(NOT(a),b)"},
        {"NOT NOT a", "NOT(NOT(a))"},
        {"!(a || b) c", "AND(NOT(GROUP(OR(a,b))),c)"},
        {"a (b OR c)", "AND(a,GROUP(OR(b,c)))"},
        {"42 x", "AND(42,x)"},
        {"and or not", "AND(AND(and,or),not)"},
        // Tokens the parser cannot take where they stand are dropped.
        {"a ) b", "AND(a,b)"},
        {"(a ) ) b", "AND(GROUP(a),b)"},
        {"(a OR ) b )", "GROUP(OR(a,b))"},
        {"OR a", "a"},
        {"a AND AND b", "AND(a,b)"},
        {"a OR AND b", "OR(a,b)"},
        {"x \\where", "AND(x,\\where)"},
        // End of input that cannot be accepted fails the parse.
        {"a OR", "<none>"},
        {"(a", "<none>"},
        {"a ( ) b", "<none>"},
        {"AND OR", "<none>"},
        {".", "<none>"},
        {"=", "<none>"},
        {"", "<none>"},
        {"\\WHERE key = 1", "<raw>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parse(c.query), c.tree) << c.query;
}

TEST(WhereParser, NodesSpanTheirLeftOperand) {
    std::string q = "ab OR (cd ef)";
    QueryTokenPtr tree(where_parse(q.data(), q.size()));
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->type, query::OR);
    EXPECT_EQ(tree->start, 0u);
    EXPECT_EQ(tree->length, 2u);
    const query_token* group = tree->child->next;
    ASSERT_EQ(group->type, query::GROUP);
    EXPECT_EQ(group->start, 7u); // the expression inside the parentheses
    EXPECT_EQ(group->length, 2u);
    EXPECT_EQ(group->child->type, query::AND);
}

TEST(WhereParser, RawQueryIsTheWholeChain) {
    std::string q = "\\where x > 1";
    QueryTokenPtr tree(where_parse(q.data(), q.size()));
    ASSERT_TRUE(where_parse_is_raw(tree.get()));
    EXPECT_EQ(tree->length, q.size());
    EXPECT_EQ(scan(q), "RAW:\\where WORD:x NUMBER:1");
    EXPECT_EQ(where_parse(nullptr, 3), nullptr);
    EXPECT_EQ(where_parse("a", 0), nullptr);
}

std::string nested(int depth) {
    return std::string(depth, '(') + "w" + std::string(depth, ')');
}

TEST(WhereParser, NestingLimitOfTheStack) {
    std::string expected = "w";
    for (int i = 0; i < 97; ++i)
        expected = "GROUP(" + expected + ")";
    EXPECT_EQ(parse(nested(97)), expected);
    // Deeper nesting overflows: everything read so far is lost, and the parser
    // starts again after the overflowing token (here only closers remain).
    EXPECT_EQ(parse(nested(98)), "<none>");
    // Past 99 symbols the parser starts again after the overflowing parenthesis: the
    // 50 parentheses that follow it still pair with closers, the rest are dropped.
    std::string fifty = "w";
    for (int i = 0; i < 50; ++i)
        fifty = "GROUP(" + fifty + ")";
    EXPECT_EQ(parse(nested(150)), fifty);
    // The word before the overflow is lost; the words after it parse on their own.
    EXPECT_EQ(parse("x " + std::string(99, '(') + "a b"), "AND(a,b)");
}

} // namespace

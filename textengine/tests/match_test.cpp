// SPDX-License-Identifier: MIT
#include "textengine/match.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// A null string is passed on with length 0, because strlen must not see it and the library's own
// check for null is under test. The result is a byte offset, or -1 when nothing matches.
int64_t match(const char* text, const char* pattern, int64_t loc, const dmp_settings& s) {
    return dmp_match_pattern_in_string(text, text ? strlen(text) : 0, pattern,
                                       pattern ? strlen(pattern) : 0, loc, &s);
}

// The test framework builds a new fixture for each test, so a threshold changed in one does not
// carry over to the next.
class Match : public ::testing::Test {
  protected:
    SettingsPtr settings{dmp_default_settings()};
};

TEST_F(Match, InvalidRequestsAreReported) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(match(nullptr, "a", 0, *settings), -1);
    EXPECT_EQ(match("a", nullptr, 0, *settings), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Invalid match request.\nInvalid match request.\n");
    // Reading the captured output also ends the capture, so it has to be started again before the
    // empty text is tried.
    testing::internal::CaptureStderr();
    EXPECT_EQ(match("", "a", 0, *settings), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Empty text for match.\n");
}

TEST_F(Match, NearTheExpectedLocation) {
    struct Case {
        const char* text;
        const char* pattern;
        int64_t loc;
        float threshold;
        int64_t found;
    };
    // A match is accepted when its score does not exceed the threshold, and both errors and
    // distance raise the score. In the last case "fox" stands at 4 and at 16; from 14 these are 10
    // and 2 bytes away, so 16 wins.
    const Case cases[] = {
        {"abcdef", "abcdef", 1000, 0.5f, 0},          // the whole text, wherever expected
        {"abcdefabc", "abc", 6, 0.5f, 6},             // exactly where expected
        {"abcdefabc", "abc", 5, 0.5f, 6},             // one byte off
        {"abcdefghijk", "efxhi", 4, 0.5f, 4},         // one error, score 0.2
        {"abcdefghijk", "efxhi", 4, 0.1f, -1},        // ... above a threshold of 0.1
        {"abcdefghijk", "def", 99, 0.5f, 3},          // past the end: searched backwards
        {"abcdefghijk", "xyz", 4, 0.5f, -1},          // nothing like it
        {"the fox and the fox", "fox", 14, 0.5f, 16}, // the nearer of two occurrences
    };
    for (const Case& c : cases) {
        settings->match_threshold = c.threshold;
        EXPECT_EQ(match(c.text, c.pattern, c.loc, *settings), c.found)
            << c.text << " / " << c.pattern << " @" << c.loc;
    }
}

// With 32 characters the pattern is one over what the bitap search takes. An exact occurrence is
// still found, here at 3 behind "abc", but without one there is no fuzzy search to fall back on
// and the result is -1.
TEST_F(Match, LongPatternsAreFoundOnlyExactly) {
    const std::string x32(32, 'x');
    const std::string text = "abc" + x32;
    testing::internal::CaptureStderr();
    EXPECT_EQ(match(text.c_str(), x32.c_str(), 0, *settings), 3);
    EXPECT_EQ(match("abc", x32.c_str(), 0, *settings), -1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("bitap search pattern > 31 characters.\n"), std::string::npos);
}

// The searches return pointers into the text, so most checks compare addresses: the backwards
// search must give the second "abc" at ab + 3, not an equal string elsewhere. The last argument of
// the fuzzy searches is the number of errors allowed. "efxhi" differs from "efghi" in one
// character and is found with 1, while "efxxi" differs in two and is not.
TEST(Bitap, ExactAndFuzzySearches) {
    const char* text = "abcdefghijk";
    EXPECT_STREQ(bitap_exact_bitwise_search(text, "def"), "defghijk");
    EXPECT_EQ(bitap_exact_bitwise_search(text, "dex"), nullptr);
    EXPECT_EQ(bitap_exact_bitwise_search(text, ""), text);
    const char* ab = "abcabc";
    EXPECT_EQ(bitap_exact_bitwise_search_backwards(ab, "abc"), ab + 3);
    EXPECT_EQ(bitap_fuzzy_bitwise_search(text, "dxf", 1), text + 3);
    EXPECT_EQ(bitap_fuzzy_bitwise_search(text, "dxf", 0), nullptr);
    EXPECT_EQ(bitap_fuzzy_bitwise_search_backwards(text, "efxhi", 1), text + 4);
    EXPECT_EQ(bitap_fuzzy_bitwise_search_backwards(text, "efxxi", 1), nullptr);
    const std::string x32(32, 'x');
    testing::internal::CaptureStderr();
    EXPECT_EQ(bitap_exact_bitwise_search(x32.c_str(), x32.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "bitap search pattern > 31 characters.\n");
}

// The score is the errors divided by the pattern length, plus the drift divided by the distance
// setting: 1/5 = 0.2 and 6/1000 = 0.006. A distance of 0 cannot be divided by, so there no drift
// leaves the error share alone and a drift of even one byte scores 1.0.
TEST(Bitap, Score) {
    EXPECT_DOUBLE_EQ(match_score(1, 4, 4, 5, 1000), 0.2);
    EXPECT_DOUBLE_EQ(match_score(0, 4, 10, 5, 1000), 0.006);
    EXPECT_DOUBLE_EQ(match_score(1, 4, 4, 5, 0), 0.2);
    EXPECT_DOUBLE_EQ(match_score(0, 4, 5, 5, 0), 1.0);
}

} // namespace

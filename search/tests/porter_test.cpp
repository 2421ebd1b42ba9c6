// SPDX-License-Identifier: MIT
#include "search/porter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

// Takes the word by value because stem() rewrites its bytes in place: "filing" becomes "file",
// whose last letter is not in the input at that place.
std::string stemmed(porter_stemmer* z, std::string word) {
    // stem() takes and returns the index of the last letter, not a length. "hopping" goes in as 6
    // and comes back as 2, so k + 1 = 3 letters, "hop", are kept; bytes past k are leftovers.
    const int k = stem(z, word.data(), static_cast<int>(word.size()) - 1);
    return word.substr(0, static_cast<size_t>(k + 1));
}

TEST(Porter, ReferenceStems) {
    // The deleter frees the stemmer also when an ASSERT leaves the test early.
    std::unique_ptr<porter_stemmer, decltype(&free_stemmer)> z(create_stemmer(), free_stemmer);
    ASSERT_TRUE(z);
    struct Case {
        const char* word;
        const char* stem;
    } cases[] = {
        {"caresses", "caress"},
        {"ponies", "poni"},
        {"agreed", "agre"},
        {"hopping", "hop"},
        {"filing", "file"},
        {"happy", "happi"},
        {"relational", "relat"},
        {"conditional", "condit"},
        {"generalization", "gener"},
        {"possibly", "possibl"},
        {"archaeology", "archaeolog"},
        {"connection", "connect"},
        {"connected", "connect"},
        {"connecting", "connect"},
        {"hopefulness", "hope"},
        {"controll", "control"},
        {"ones", "on"},
        // Words of one or two letters are left alone.
        {"is", "is"},
        {"as", "as"},
        {"a", "a"},
        // "bli" becomes "ble"; "logi" becomes "log".
        {"sensibility", "sensibl"},
        {"probabli", "probabl"},
        {"ecologi", "ecolog"},
        {"cats", "cat"},
        {"feed", "feed"},
        {"sized", "size"},
        {"fizzed", "fizz"},
        {"troubled", "troubl"},
        {"motoring", "motor"},
        {"rational", "ration"},
        {"valenci", "valenc"},
        {"digitizer", "digit"},
        {"vileli", "vile"},
        {"triplicate", "triplic"},
        {"formative", "form"},
        {"electrical", "electr"},
        {"goodness", "good"},
        {"revival", "reviv"},
        {"adoption", "adopt"},
        {"probate", "probat"},
        {"rate", "rate"},
        {"cease", "ceas"},
        {"sky", "sky"},
        {"syzygy", "syzygi"},
        {"yyyyyyyy", "yyyyyyyi"},
    };
    // One stemmer serves every word, so anything it carried over from one word would show in the
    // next.
    for (const Case& c : cases)
        EXPECT_EQ(stemmed(z.get(), c.word), c.stem) << c.word;
}

// Whether a y counts as a vowel depends on the letter before it, so in a run of them each answer
// hangs on the whole run back to its start.
TEST(Porter, LongRunsOfYAreSafe) {
    std::unique_ptr<porter_stemmer, decltype(&free_stemmer)> z(create_stemmer(), free_stemmer);
    std::string word(5000, 'y');
    word += "ing";
    // Only asks that stemming returns with at least two letters left; the stem itself is not
    // compared.
    EXPECT_GT(stem(z.get(), word.data(), static_cast<int>(word.size()) - 1), 0);
}

} // namespace

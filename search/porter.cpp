// SPDX-License-Identifier: MIT
#include "search/porter.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Strips English suffixes from one lower-case word in place, through a fixed run of steps that
// test the word's tail and cut or rewrite it. The steps share the porter_stemmer: k marks the
// word's end, and a suffix test that succeeds leaves j at the end of what comes before the suffix.
// The measure, vowel and replacement helpers work from j, so they mean something only after such a
// test or once a step has set j itself. No step writes past the word's original last letter, so a
// caller's buffer needs no spare room. stemfile() feeds stem() the runs of letters in a stream.
bool plain_cons(char ch) {
    return !(ch == 'a' || ch == 'e' || ch == 'i' || ch == 'o' || ch == 'u');
}

// A letter is a consonant unless it is a vowel, or a y that follows a consonant (a y at
// the start is a consonant). A run of y's alternates, walked back without recursion.
bool cons(const porter_stemmer* z, int i) {
    // Each y walked over turns the answer round. In "toy" the y goes back to the vowel o, and one
    // flip makes it a consonant; in "syzygy" the y at offset 1 goes back to s and becomes a vowel.
    int flips = 0;
    while (i > 0 && z->b[i] == 'y') {
        i--;
        flips++;
    }
    const bool c = z->b[i] == 'y' ? true : plain_cons(z->b[i]);
    return (flips % 2) ? !c : c;
}

// Number of vowel-run / consonant-run sequences in b[0..j].
int m(const porter_stemmer* z) {
    // A leading consonant run is skipped, then each vowel run that a consonant follows adds one:
    // "trouble" gives 1 (ou-bl) and "private" 2 (i-v, a-t). A vowel run at the end adds nothing.
    // When a suffix took up the whole word, j is -1 and the result is 0.
    int n = 0;
    int i = 0;
    const int j = z->j;
    while (true) {
        if (i > j) return n;
        if (!cons(z, i)) break;
        i++;
    }
    i++;
    while (true) {
        while (true) {
            if (i > j) return n;
            if (cons(z, i)) break;
            i++;
        }
        i++;
        n++;
        while (true) {
            if (i > j) return n;
            if (!cons(z, i)) break;
            i++;
        }
        i++;
    }
}

// Keeps short words whole: "sing" without -ing leaves "s", which has no vowel, so the suffix
// stays. A y counts where cons() takes it for a vowel, as in "crying".
bool vowelinstem(const porter_stemmer* z) {
    for (int i = 0; i <= z->j; i++)
        if (!cons(z, i)) return true;
    return false;
}

bool doublec(const porter_stemmer* z, int j) {
    if (j < 1) return false;
    if (z->b[j] != z->b[j - 1]) return false;
    return cons(z, j);
}

// b[i-2..i] is consonant-vowel-consonant and the last consonant is not w, x or y.
bool cvc(const porter_stemmer* z, int i) {
    if (i < 2 || !cons(z, i) || cons(z, i - 1) || !cons(z, i - 2)) return false;
    const char ch = z->b[i];
    return !(ch == 'w' || ch == 'x' || ch == 'y');
}

// Does b[0..k] end with s? Sets j to the offset before the suffix when it does.
bool ends(porter_stemmer* z, const char* s) {
    const int length = static_cast<int>(strlen(s));
    const char* b = z->b;
    const int k = z->k;
    // Rules out most suffixes without a memcmp, but reads b[k], so k must not be negative. A
    // failed test leaves j untouched, which step1ab relies on after it sets k to j.
    if (s[length - 1] != b[k]) return false;
    // A suffix as long as the word is allowed and gives j = -1. A longer one has to be turned away
    // here, or memcmp would start before b.
    if (length > k + 1) return false;
    if (memcmp(b + k - length + 1, s, static_cast<size_t>(length)) != 0) return false;
    z->j = k - length;
    return true;
}

// Replaces b[j+1..k] by s.
void setto(porter_stemmer* z, const char* s) {
    const int length = static_cast<int>(strlen(s));
    memcpy(z->b + z->j + 1, s, static_cast<size_t>(length));
    z->k = z->j + length;
}

// The replacement is made only when a vowel and a consonant remain before the suffix, so k stays
// at least 1 even when s is empty.
void r(porter_stemmer* z, const char* s) {
    if (m(z) > 0) setto(z, s);
}

// Plurals and -ed / -ing.
void step1ab(porter_stemmer* z) {
    char* b = z->b;
    if (b[z->k] == 's') {
        // The longer endings go first: "caresses" becomes "caress" and "ponies" becomes "poni".
        // Otherwise a single s is dropped, as in "cats", while the double s of "caress" stays.
        if (ends(z, "sses"))
            z->k -= 2;
        else if (ends(z, "ies"))
            setto(z, "i");
        else if (b[z->k - 1] != 's')
            z->k--;
    }
    if (ends(z, "eed")) {
        // "agreed" has measure 1 before the suffix and becomes "agree"; "feed" has 0 and stays.
        // Being matched here, "feed" never reaches the -ed test, which would be wrong for it.
        if (m(z) > 0) z->k--;
    } else if ((ends(z, "ed") || ends(z, "ing")) && vowelinstem(z)) {
        // From here j equals k until one of the next tests matches, so the measure below covers
        // the whole remaining stem. "filing" leaves "fil", of measure 1 and ending
        // consonant-vowel-consonant, and becomes "file".
        z->k = z->j;
        if (ends(z, "at"))
            setto(z, "ate");
        else if (ends(z, "bl"))
            setto(z, "ble");
        else if (ends(z, "iz"))
            setto(z, "ize");
        else if (doublec(z, z->k)) {
            // "hopping" leaves "hopp" and loses one p. In "falling" the l is still in the buffer,
            // so putting k back restores "fall".
            z->k--;
            const char ch = b[z->k];
            if (ch == 'l' || ch == 's' || ch == 'z') z->k++;
        } else if (m(z) == 1 && cvc(z, z->k))
            setto(z, "e");
    }
}

// Final y to i when there is another vowel in the stem.
void step1c(porter_stemmer* z) {
    // "happy" becomes "happi", but "sky" stays because "sk" holds no vowel.
    if (ends(z, "y") && vowelinstem(z)) z->b[z->k] = 'i';
}

// Double suffixes to single ones; chosen by the next-to-last letter.
void step2(porter_stemmer* z) {
    // Needs k of at least 1, which stem() checks before calling.
    switch (z->b[z->k - 1]) {
    case 'a':
        // The longest suffix that matches decides, even if its measure is too low. "relational"
        // becomes "relate", but "rational" leaves only "r", of measure 0, and is not tried again
        // with "tional".
        if (ends(z, "ational")) {
            r(z, "ate");
            break;
        }
        if (ends(z, "tional")) {
            r(z, "tion");
            break;
        }
        break;
    case 'c':
        if (ends(z, "enci")) {
            r(z, "ence");
            break;
        }
        if (ends(z, "anci")) {
            r(z, "ance");
            break;
        }
        break;
    case 'e':
        if (ends(z, "izer")) {
            r(z, "ize");
            break;
        }
        break;
    case 'l':
        if (ends(z, "bli")) {
            r(z, "ble");
            break;
        }
        if (ends(z, "alli")) {
            r(z, "al");
            break;
        }
        if (ends(z, "entli")) {
            r(z, "ent");
            break;
        }
        if (ends(z, "eli")) {
            r(z, "e");
            break;
        }
        if (ends(z, "ousli")) {
            r(z, "ous");
            break;
        }
        break;
    case 'o':
        if (ends(z, "ization")) {
            r(z, "ize");
            break;
        }
        if (ends(z, "ation")) {
            r(z, "ate");
            break;
        }
        if (ends(z, "ator")) {
            r(z, "ate");
            break;
        }
        break;
    case 's':
        if (ends(z, "alism")) {
            r(z, "al");
            break;
        }
        if (ends(z, "iveness")) {
            r(z, "ive");
            break;
        }
        if (ends(z, "fulness")) {
            r(z, "ful");
            break;
        }
        if (ends(z, "ousness")) {
            r(z, "ous");
            break;
        }
        break;
    case 't':
        if (ends(z, "aliti")) {
            r(z, "al");
            break;
        }
        if (ends(z, "iviti")) {
            r(z, "ive");
            break;
        }
        if (ends(z, "biliti")) {
            r(z, "ble");
            break;
        }
        break;
    case 'g':
        if (ends(z, "logi")) {
            r(z, "log");
            break;
        }
        break;
    default:
        break;
    }
}

// -ic-, -full, -ness and the like.
void step3(porter_stemmer* z) {
    switch (z->b[z->k]) {
    case 'e':
        if (ends(z, "icate")) {
            r(z, "ic");
            break;
        }
        if (ends(z, "ative")) {
            r(z, "");
            break;
        }
        if (ends(z, "alize")) {
            r(z, "al");
            break;
        }
        break;
    case 'i':
        if (ends(z, "iciti")) {
            r(z, "ic");
            break;
        }
        break;
    case 'l':
        if (ends(z, "ical")) {
            r(z, "ic");
            break;
        }
        if (ends(z, "ful")) {
            r(z, "");
            break;
        }
        break;
    case 's':
        if (ends(z, "ness")) {
            r(z, "");
            break;
        }
        break;
    default:
        break;
    }
}

// -ant, -ence and the like, where the measure of the rest is above 1.
void step4(porter_stemmer* z) {
    // A break means a suffix matched and j marks the rest; a return leaves the word alone.
    switch (z->b[z->k - 1]) {
    case 'a':
        if (ends(z, "al")) break;
        return;
    case 'c':
        if (ends(z, "ance")) break;
        if (ends(z, "ence")) break;
        return;
    case 'e':
        if (ends(z, "er")) break;
        return;
    case 'i':
        if (ends(z, "ic")) break;
        return;
    case 'l':
        if (ends(z, "able")) break;
        if (ends(z, "ible")) break;
        return;
    case 'n':
        // Longest first again: "replacement" must lose "ement" to give "replac", where "ent" would
        // leave "replacem".
        if (ends(z, "ant")) break;
        if (ends(z, "ement")) break;
        if (ends(z, "ment")) break;
        if (ends(z, "ent")) break;
        return;
    case 'o':
        // The word "ion" itself gives j = -1, so j is checked before b[j] is read. "adoption"
        // leaves "adopt", which ends in t and has measure 2, so the suffix goes.
        if (ends(z, "ion") && z->j >= 0 && (z->b[z->j] == 's' || z->b[z->j] == 't')) break;
        if (ends(z, "ou")) break;
        return;
    case 's':
        if (ends(z, "ism")) break;
        return;
    case 't':
        if (ends(z, "ate")) break;
        if (ends(z, "iti")) break;
        return;
    case 'u':
        if (ends(z, "ous")) break;
        return;
    case 'v':
        if (ends(z, "ive")) break;
        return;
    case 'z':
        if (ends(z, "ize")) break;
        return;
    default:
        return;
    }
    if (m(z) > 1) z->k = z->j;
}

// Final -e, and -ll to -l, by measure.
void step5(porter_stemmer* z) {
    // No suffix test runs here, so j is set by hand for m() to measure the whole word.
    z->j = z->k;
    if (z->b[z->k] == 'e') {
        const int a = m(z);
        // "probate" has measure 2 and loses its e. "rate" has measure 1 and keeps it, since "rat"
        // is consonant-vowel-consonant; "cease" loses it.
        if (a > 1 || (a == 1 && !cvc(z, z->k - 1))) z->k--;
    }
    // If an e was just dropped, j still takes it in, which changes nothing, as a final vowel adds
    // no measure. "controll" becomes "control", while "roll", of measure 1, stays.
    if (z->b[z->k] == 'l' && doublec(z, z->k) && m(z) > 1) z->k--;
}

} // namespace

// Returns null when memory runs out. The word pointer stays null until stem() sets it, and the
// struct holds the state of one word at a time.
porter_stemmer* create_stemmer() {
    auto* z = static_cast<porter_stemmer*>(malloc(sizeof(porter_stemmer)));
    if (z) *z = {nullptr, 0, 0};
    return z;
}

void free_stemmer(porter_stemmer* z) {
    free(z);
}

int stem(porter_stemmer* z, char* b, int k) {
    if (k <= 1) return k;
    z->b = b;
    z->k = k;
    z->j = 0;
    step1ab(z);
    // "ies" shrinks to "i" with k = 0, and the later steps read b[k - 1].
    if (z->k > 0) {
        step1c(z);
        step2(z);
        step3(z);
        step4(z);
        step5(z);
    }
    return z->k;
}

void stemfile(porter_stemmer* z, FILE* f) {
    std::vector<char> s(50);
    while (true) {
        int ch = getc(f);
        if (ch == EOF) return;
        if (isalpha(ch)) {
            size_t i = 0;
            while (true) {
                if (i == s.size()) s.resize(s.size() + 50);
                s[i] = static_cast<char>(tolower(ch));
                i++;
                ch = getc(f);
                if (!isalpha(ch)) {
                    // At the end of the stream ch is EOF, which ungetc does not push back; the
                    // next getc then ends the outer loop.
                    ungetc(ch, f);
                    break;
                }
            }
            // stem() takes and returns the offset of the last letter, not a length, hence the - 1
            // here and the + 1 when writing.
            const int k = stem(z, s.data(), static_cast<int>(i) - 1);
            fwrite(s.data(), 1, static_cast<size_t>(k + 1), stdout);
        } else {
            putchar(ch);
        }
    }
}

// SPDX-License-Identifier: MIT
#include "search/bloom_query.h"

#include "processor/file.h"
#include "search/bloom_query_context.h"
#include "search/bloom_words.h"
#include "search/note_file.h"
#include "search/phrase_pairs.h"
#include "search/phrase_text.h"
#include "search/query_scanner.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

size_t length_of(const char* s, long length) {
    return length < 0 ? strlen(s) : static_cast<size_t>(length);
}

// Phrase tests compare texts in the form words are indexed in.
bool normalise(const char* bytes, size_t n, std::string& out) {
    return bloom_words::normalise_word_bytes(bytes, n, out);
}

// A query word or tag ready to test: its normalised bytes, their hashes and, for the few
// filter sizes a notebook has (the starting size times powers of two), its bit positions.
struct Probe {
    enum State : uint8_t { Never, Always, Test } state = Never;
    std::string word;
    bool hashed = false;
    int32_t seed1 = 0, seed2 = 0;
    bloom_hashes h{};

    struct Positions {
        uint64_t m = 0, k = 0;
        std::vector<uint32_t> at;
    };
    static constexpr size_t kSizes = 8;
    Positions sizes[kSizes];
    size_t next = 0;

    const std::vector<uint32_t>& positions(uint64_t m, uint64_t k) {
        for (Positions& p : sizes)
            if (p.m == m && p.k == k) return p.at;
        Positions& p = sizes[next];
        next = (next + 1) % kSizes;
        p.m = m;
        p.k = k;
        p.at.resize(k);
        for (uint64_t i = 0; i < k; i++)
            p.at[i] = bloom_position(h, i, m);
        return p.at;
    }
    const std::vector<uint32_t>& positions(const bloom_view& f) { return positions(f.m, f.k); }

    void hash_for(int32_t s1, int32_t s2) {
        if (hashed && seed1 == s1 && seed2 == s2) return;
        h = bloom_hash(word.data(), word.size(), s1, s2);
        seed1 = s1;
        seed2 = s2;
        hashed = true;
        for (Positions& p : sizes)
            p.m = 0; // positions belong to the old hashes
    }
    void hash_for(const bloom_view& f) { hash_for(f.seed1, f.seed2); }

    // test() for every slot of every lane: the AND of the word's k bit positions, each
    // read in order across the lanes.
    void test_sliced(const bloom_sliced_view& v, uint64_t* out) {
        std::fill(out, out + v.lanes, state == Never ? uint64_t{0} : ~uint64_t{0});
        if (state != Test || v.k == 0) return;
        hash_for(v.seed1, v.seed2);
        for (uint32_t p : positions(v.m, v.k)) {
            const uint64_t* bits = v.words + static_cast<size_t>(p) * v.stride;
            uint64_t any = 0;
            for (size_t lane = 0; lane < v.lanes; lane++)
                any |= out[lane] &= bits[lane];
            if (!any) return; // no note of the class holds the word
        }
    }

    bool test(const bloom_view& f) {
        if (state != Test) return state == Always;
        if (f.k == 0) return true;
        hash_for(f);
        // Enormous k: derive positions as they are tested instead of keeping them.
        if (f.k > 4096) return bloom_view_check(f, h);
        for (uint32_t p : positions(f))
            if (!(f.bits[p >> 3] & (1u << (p & 7)))) return false;
        return true;
    }

    // Starts loading the bytes test() will read first; it changes no answer. Most notes
    // lack a word and fail on one of its first bits: loading all k of them for every note
    // fills the core's few outstanding-load slots with bytes no test reads, and the loads
    // that matter wait (measured over 10,000 notes: a word 1.4 -> 1.2 ms, two words
    // 3.0 -> 1.7 ms, with 4 bits instead of 17).
    void prefetch(const bloom_view& f) {
        if (state != Test || f.k == 0 || f.k > 4096) return;
        hash_for(f);
        const std::vector<uint32_t>& at = positions(f);
        const size_t n = std::min(at.size(), kPrefetchedBits);
        for (size_t i = 0; i < n; i++)
            __builtin_prefetch(f.bits + (at[i] >> 3));
    }
    static constexpr size_t kPrefetchedBits = 4;
};

// Word test: the first max_len bytes, normalised without a stemmer. A word that normalises
// to nothing (a stop word, or only combining marks) answers true.
Probe word_probe(const char* bytes, size_t n, const bloom_config& config) {
    Probe p;
    if (n == 0) {
        p.state = Probe::Always;
        return p;
    }
    n = std::min<uint64_t>(n, config.max_len);
    if (!bloom_words::clean_into(p.word, bytes, n, nullptr, config)) return p; // Never
    p.state = p.word.empty() ? Probe::Always : Probe::Test;
    return p;
}

// Tag test: the word and the tag suffix, cut to max_len after the suffix is added.
Probe tag_probe(const char* bytes, size_t n, const bloom_config& config) {
    std::string tagged(bytes, n);
    tagged += BLOOM_TAG_SUFFIX;
    if (tagged.size() > config.max_len) tagged.resize(config.max_len);
    Probe p;
    if (!bloom_words::clean_into(p.word, tagged.data(), tagged.size(), nullptr, config)) return p;
    p.state = p.word.empty() ? Probe::Always : Probe::Test;
    return p;
}

// The first chunk of a note read in chunks; each further chunk is as long as all before
// it. The corpus notes that hold a phrase hold it after about twenty kilobytes on average,
// while they run to sixty.
constexpr size_t kFirstChunkBytes = 16 * 1024;

bool contains(std::string_view text, std::string_view pattern) {
    return text.find(pattern) != std::string_view::npos;
}

// A note key names a file inside the notebook folder: an absolute key, or one with a ".."
// part ("../../etc/passwd"), could name any file on the machine and is not read.
bool key_stays_in_folder(std::string_view key) {
    if (key.empty() || key.front() == '/') return false;
    size_t start = 0;
    while (start <= key.size()) {
        size_t end = key.find('/', start);
        if (end == std::string_view::npos) end = key.size();
        if (key.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

DString* read_note_in_folder(const char* key, const char* dir) {
    if (!key || !key_stays_in_folder(key)) return nullptr;
    return custom_scan_file_dir(key, dir);
}

// Between two words of a phrase: an ASCII character that ends an indexed word wherever it
// stands ("-" and "_" join word parts and "#" begins a tag, so they do not count).
bool word_boundary(unsigned char c) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    return c != 0 && c < 0x80 && !alnum && c != '-' && c != '_' && c != '#';
}

// The words a note must hold in its filter to contain the (normalised) phrase: runs of
// ASCII letters and digits with a word boundary before them inside the phrase and one
// after (a whole word of the note), or the phrase's end after them when every prefix of
// an indexed word is in the filter (the start of a word). The phrase's first word may be
// the end of a longer word and is never required. A word longer than a quarter of
// max_len could come from a text whose own bytes are cut at max_len, and is left out.
// The note text is normalised as a whole and each word of the filter on its own; the two
// meet on these words except where the note writes a combining mark inside the word
// (decomposed accents), which splits it in the filter and makes a word search miss the
// note too.
std::vector<Probe> phrase_word_probes(std::string_view phrase, const bloom_config& config) {
    std::vector<Probe> probes;
    if (config.stem) return probes; // filters hold stems, not the words
    const auto at = [&](size_t i) { return static_cast<unsigned char>(phrase[i]); };
    size_t i = 0;
    while (i < phrase.size()) {
        const unsigned char c = at(i);
        const bool alnum =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!alnum) {
            i++;
            continue;
        }
        size_t end = i;
        while (end < phrase.size() &&
               ((at(end) >= 'a' && at(end) <= 'z') || (at(end) >= 'A' && at(end) <= 'Z') ||
                (at(end) >= '0' && at(end) <= '9')))
            end++;
        // The phrase's first word may end a longer word of the note, and its last may
        // begin one; the filter holds that longer word's beginnings only when it indexed
        // the word at all, which it does not for a stop word ("t" begins "the") or a word
        // whose first max_len bytes end inside a character. So only words with a
        // boundary on both sides inside the phrase are required.
        const bool starts_word = i > 0 && word_boundary(at(i - 1));
        const bool ends_word = end < phrase.size() && word_boundary(at(end));
        if (starts_word && ends_word && (end - i) * 4 <= config.max_len) {
            Probe p = word_probe(phrase.data() + i, end - i, config);
            if (p.state == Probe::Test) probes.push_back(std::move(p));
        }
        i = end;
    }
    return probes;
}

} // namespace

struct bloom_compiled_query {
    bool empty = false; // an empty query matches every note
    std::string query;
    bloom_config config{};
    std::vector<bloom_query_node> nodes;
    int root = -1;
    std::vector<Probe> probes;        // per node (leaves only)
    std::vector<std::string> phrases; // per node: normalised phrase of a Quote leaf
    std::vector<bool> phrase_ok;      // the phrase could be normalised
    // Per Quote node: words the note's filter must hold before its file is read.
    std::vector<std::vector<Probe>> phrase_words;
    // Per Quote node: pairs of neighbouring words the note must hold (phrase_pairs.h).
    std::vector<std::vector<uint64_t>> phrase_pairs;
    std::vector<int> order; // nodes that reach the root, in reduction order
    // The phrases of the Quote nodes in `order`, and each such node's place among them.
    std::vector<std::string> ordered_phrases;
    std::vector<size_t> phrase_slot;
    std::vector<int> phrase_nodes; // the Quote node of each of ordered_phrases
    // The last answer of bloom_query_compiled_fails_without: the rows of one search mostly
    // lack the same phrases.
    uint64_t failing_absent = 0;
    int failing = -1; // -1: none asked yet
    std::vector<unsigned char> values;
    // Per node and lane when testing sliced filters: the slots whose value is true
    // whatever their phrases hold, and those where it may be true.
    std::vector<uint64_t> lanes_sure, lanes_may;
    bool has_phrase = false;
    NoteReadBuffer note_file; // scratch: one note's file as read
    NoteChunks chunks;        // the note's file, when read a chunk at a time
    // Scratch: the key handed to the kernel, copied from the row. Keys lie scattered over
    // the heap, one page each; read in place, the kernel's copy of the name took a sixth
    // of a phrase search at 100,000 notes (against a few per cent from one kept buffer).
    std::string key_copy;
    // The notebook folder the keys are read from, opened at the first read; the
    // folder's path is walked once instead of for every note.
    struct Folder {
        std::string path;
        int fd = -1;
        Folder() = default;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        ~Folder() {
            if (fd >= 0) close(fd);
        }
        // The folder's descriptor, -1 when it cannot be opened.
        int open_at(const char* dir) {
            if (fd >= 0 && path == dir) return fd;
            if (fd >= 0) close(fd);
            path = dir;
            fd = ::open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            return fd;
        }
    } folder;
    zephnote::search::PhraseText note_text; // scratch: one note's text as phrases are looked for
};

bool bloom_query_is_complete(const char* query, long length) {
    // Whether a query parses does not depend on how its words are hashed.
    const bloom_config any{9728, 17, 100, 0.0002, false, false, true, true, nullptr};
    bloom_compiled_query* q = bloom_query_compile(query, length, any);
    const bool complete = q && (q->empty || q->root >= 0);
    bloom_query_compiled_free(q);
    return complete;
}

bloom_compiled_query* bloom_query_compile(const char* query, long length, bloom_config config,
                                          bool narrow_phrases) {
    if (!query) return nullptr;
    std::unique_ptr<bloom_compiled_query> q(new (std::nothrow) bloom_compiled_query);
    if (!q) return nullptr;
    const size_t n = length_of(query, length);
    q->config = config;
    q->query.assign(query, n);
    if (n == 0) {
        q->empty = true;
        return q.release();
    }

    QueryTokenPtr chain(tokenize_query(q->query.data(), static_cast<long>(n)));
    if (!chain) return nullptr;
    std::unique_ptr<void, void (*)(void*)> parser(QueryParseAlloc(malloc),
                                                  [](void* p) { QueryParseFree(p, free); });
    if (!parser) return nullptr;
    bloom_query_context context{nullptr,    q->query.data(), n, 0,  config, nullptr,
                                config.dir, nullptr,         0, {}, -1};
    for (query_token* t = chain->next; t; t = t->next)
        QueryParse(parser.get(), t->type & 0xFFFF, t, &context);
    QueryParse(parser.get(), 0, nullptr, &context);
    q->nodes = std::move(context.nodes);
    q->root = context.root;

    const size_t count = q->nodes.size();
    q->probes.resize(count);
    q->phrases.resize(count);
    q->phrase_ok.assign(count, false);
    q->phrase_words.resize(count);
    q->phrase_pairs.resize(count);
    q->phrase_slot.assign(count, 0);
    q->values.assign(count, 0);
    if (q->root < 0) return q.release();

    // Only what reaches the root decides the answer; reductions the parser later threw
    // away (a stack overflow) are left out.
    std::vector<bool> reach(count, false);
    reach[static_cast<size_t>(q->root)] = true;
    for (size_t i = count; i-- > 0;) {
        if (!reach[i]) continue;
        const bloom_query_node& node = q->nodes[i];
        if (node.a >= 0) reach[static_cast<size_t>(node.a)] = true;
        if (node.b >= 0) reach[static_cast<size_t>(node.b)] = true;
    }
    for (size_t i = 0; i < count; i++) {
        if (!reach[i]) continue;
        q->order.push_back(static_cast<int>(i));
        const bloom_query_node& node = q->nodes[i];
        const char* bytes = q->query.data() + node.start;
        switch (node.kind) {
        case bloom_query_node::Word:
            q->probes[i] = word_probe(bytes, node.length, config);
            break;
        case bloom_query_node::Tag:
            q->probes[i] = tag_probe(bytes, node.length, config);
            break;
        case bloom_query_node::Quote:
            q->has_phrase = true;
            q->phrase_ok[i] = normalise(bytes + 1, node.length - 2, q->phrases[i]);
            if (narrow_phrases && q->phrase_ok[i]) {
                q->phrase_words[i] = phrase_word_probes(q->phrases[i], config);
                q->phrase_pairs[i] = zephnote::search::phrase_pair_keys(q->phrases[i]);
            }
            q->phrase_slot[i] = q->ordered_phrases.size();
            q->phrase_nodes.push_back(static_cast<int>(i));
            q->ordered_phrases.push_back(q->phrase_ok[i] ? q->phrases[i] : std::string());
            break;
        default:
            break;
        }
    }
    return q.release();
}

void bloom_query_compiled_free(bloom_compiled_query* q) {
    delete q;
}

const std::vector<std::string>& bloom_query_compiled_phrases(const bloom_compiled_query* q) {
    static const std::vector<std::string> none;
    return q ? q->ordered_phrases : none;
}

void bloom_query_compiled_take_buffers(bloom_compiled_query* to, bloom_compiled_query* from) {
    if (!to || !from || to == from) return;
    if (from->note_file.capacity() <= kKeptPhraseBufferBytes) std::swap(to->note_file, from->note_file);
    if (from->note_text.capacity() <= kKeptPhraseBufferBytes) std::swap(to->note_text, from->note_text);
}

void bloom_query_compiled_prefetch_pairs(const bloom_compiled_query* q,
                                         const zephnote::search::PhrasePairs::View& pairs) {
    if (!q) return;
    for (const int node : q->phrase_nodes)
        if (const std::vector<uint64_t>& keys = q->phrase_pairs[static_cast<size_t>(node)]; !keys.empty()) {
            pairs.prefetch(keys.front());
            return;
        }
}

uint64_t bloom_query_compiled_ruled_out(const bloom_compiled_query* q,
                                        const zephnote::search::PhrasePairs::View& pairs) {
    if (!q) return 0;
    uint64_t out = 0;
    const size_t n = std::min<size_t>(q->phrase_nodes.size(), 64);
    for (size_t j = 0; j < n; j++) {
        const auto node = static_cast<size_t>(q->phrase_nodes[j]);
        if (!q->phrase_ok[node] || !pairs.may_hold(q->phrase_pairs[node])) out |= uint64_t{1} << j;
    }
    return out;
}

void bloom_query_compiled_pairs_sliced(const bloom_compiled_query* q, const bloom_sliced_view& v,
                                       uint64_t* may) {
    if (!q) return;
    const size_t lanes = v.lanes;
    const size_t n = std::min<size_t>(q->phrase_nodes.size(), 64);
    for (size_t j = 0; j < n; j++) {
        const auto node = static_cast<size_t>(q->phrase_nodes[j]);
        uint64_t* out = may + j * lanes;
        std::fill(out, out + lanes, q->phrase_ok[node] ? ~uint64_t{0} : uint64_t{0});
        if (!q->phrase_ok[node]) continue;
        for (const uint64_t p : zephnote::search::phrase_pair_bits(q->phrase_pairs[node], v.m)) {
            const uint64_t* bits = v.words + p * v.stride;
            uint64_t any = 0;
            for (size_t lane = 0; lane < lanes; lane++)
                any |= out[lane] &= bits[lane];
            if (!any) break; // no note of the class may hold the phrase
        }
    }
}

bool bloom_query_compiled_fails_without(bloom_compiled_query* q, uint64_t absent) {
    if (!q || q->empty) return false;
    if (q->root < 0) return true;
    if (q->failing >= 0 && q->failing_absent == absent) return q->failing == 1;
    // Each node false, true, or either as the note's words and other phrases may have it.
    enum Value : unsigned char { no, yes, either };
    std::vector<Value> v(q->nodes.size(), either);
    for (const int i : q->order) {
        const auto at = static_cast<size_t>(i);
        const bloom_query_node& node = q->nodes[at];
        const Value a = node.a >= 0 ? v[static_cast<size_t>(node.a)] : either;
        const Value b = node.b >= 0 ? v[static_cast<size_t>(node.b)] : either;
        switch (node.kind) {
        case bloom_query_node::Word:
        case bloom_query_node::Tag:
            v[at] = q->probes[at].state == Probe::Test ? either : q->probes[at].state == Probe::Always ? yes : no;
            break;
        case bloom_query_node::Quote: {
            const size_t j = q->phrase_slot[at];
            v[at] = j < 64 && (absent >> j & 1) ? no : either;
            break;
        }
        case bloom_query_node::And:
            v[at] = a == no || b == no ? no : a == yes && b == yes ? yes : either;
            break;
        case bloom_query_node::Or:
            v[at] = a == yes || b == yes ? yes : a == no && b == no ? no : either;
            break;
        case bloom_query_node::Not:
            v[at] = a == either ? either : a == yes ? no : yes;
            break;
        }
    }
    q->failing_absent = absent;
    q->failing = v[static_cast<size_t>(q->root)] == no ? 1 : 0;
    return q->failing == 1;
}

int bloom_query_compiled_test(bloom_compiled_query* q, const bloom_view& filter, const char* key,
                              const char* dir, const char* text, long text_length) {
    return bloom_query_compiled_test_knowing(q, filter, key, dir, text, text_length, nullptr, nullptr);
}

int bloom_query_compiled_test_knowing(bloom_compiled_query* q, const bloom_view& filter,
                                      const char* key, const char* dir, const char* text,
                                      long text_length, PhraseAnswer* answers,
                                      const zephnote::search::PhrasePairs* pairs) {
    if (!q) return -1;
    if (q->empty) return 1;
    if (q->root < 0) return 0;

    // The note's text, read once for all the phrases of the query, and only when a
    // phrase's words are all in the note's filter; looked through as far as the phrases need.
    enum { NotRead, Read, Unreadable } text_state = NotRead;
    bool in_chunks = false; // the note is read a chunk at a time (q->chunks)
    // A note whose file still has the stamp its neighbouring words were taken with is
    // known to normalise and to hold no NUL: it is read a chunk at a time, only as far as
    // its phrases are found (most notes that hold a phrase hold it early), and the rest is
    // neither read nor checked. Any other note is read whole; one whose stamp changed,
    // through the file already open (opening it again cost a second walk of its path).
    auto read_in_chunks = [&](int folder) {
        if (!pairs || !pairs->stamp() || !q->chunks.open_at(folder, q->key_copy.c_str(), q->note_file))
            return false;
        if (q->chunks.stamp() != *pairs->stamp()) {
            std::string_view bytes;
            if (q->chunks.read_more(SIZE_MAX) && q->chunks.complete()) bytes = q->chunks.text();
            q->chunks.close();
            if (bytes.empty() || memchr(bytes.data(), '\0', bytes.size())) bytes = {};
            q->note_text.reset(bytes);
            text_state = bytes.empty() ? Unreadable : Read;
            return true;
        }
        std::string_view bytes;
        while (bytes.empty() && !q->chunks.complete()) {
            if (!q->chunks.read_more(kFirstChunkBytes)) {
                q->chunks.close();
                return false;
            }
            bytes = q->chunks.text();
        }
        in_chunks = true;
        q->note_text.reset(bytes, q->chunks.complete(), true);
        text_state = bytes.empty() ? Unreadable : Read;
        return true;
    };
    auto have_text = [&] {
        if (text_state == NotRead) {
            std::string_view bytes;
            if (key) {
                const int folder = dir && *dir && key_stays_in_folder(key) ? q->folder.open_at(dir) : -1;
                if (folder >= 0) q->key_copy.assign(key);
                if (folder >= 0 && read_in_chunks(folder)) return text_state == Read;
                CStringPtr path(folder < 0 && key_stays_in_folder(key) ? path_from_dir_base(dir, key) : nullptr);
                const bool read = folder >= 0 ? read_note_into_at(folder, q->key_copy.c_str(), q->note_file, bytes)
                                              : path && read_note_into(path.get(), q->note_file, bytes);
                if (!read || bytes.empty() || memchr(bytes.data(), '\0', bytes.size())) bytes = {};
            } else if (text) {
                bytes = std::string_view(text, length_of(text, text_length));
            }
            q->note_text.reset(bytes);
            text_state = bytes.empty() ? Unreadable : Read;
        }
        return text_state == Read;
    };
    // The phrase's place in the text, reading more of a note read in chunks as needed.
    auto find = [&](const std::string& phrase) {
        using Found = zephnote::search::PhraseText::Found;
        Found found = q->note_text.find(phrase);
        while (found == Found::more && in_chunks) {
            if (!q->chunks.read_more(kFirstChunkBytes)) return Found::unreadable;
            q->note_text.extend(q->chunks.text(), q->chunks.complete());
            found = q->note_text.find(phrase);
        }
        return found == Found::more ? Found::unreadable : found;
    };
    auto look_for = [&](size_t at) {
        if (!q->phrase_ok[at]) return PhraseAnswer::absent;
        // The pairs first: they rule out most notes that hold the words apart, and a
        // row tested one by one after the sliced filters mostly has the words, which it
        // would look up again in its own filter at a cache miss each (for "the first
        // time" at 10,000 notes, a sixth of the threads' time).
        if (pairs && pairs->built() && !pairs->may_hold(q->phrase_pairs[at])) return PhraseAnswer::absent;
        for (Probe& word : q->phrase_words[at])
            if (!word.test(filter)) return PhraseAnswer::absent;
        if (!have_text()) return PhraseAnswer::unknown;
        switch (find(q->phrases[at])) {
        case zephnote::search::PhraseText::Found::yes: return PhraseAnswer::present;
        case zephnote::search::PhraseText::Found::no: return PhraseAnswer::absent;
        case zephnote::search::PhraseText::Found::unreadable:
        case zephnote::search::PhraseText::Found::more: break;
        }
        text_state = Unreadable;
        return PhraseAnswer::unknown;
    };
    auto phrase_found = [&](size_t at) {
        PhraseAnswer* answer = answers ? &answers[q->phrase_slot[at]] : nullptr;
        if (answer && *answer != PhraseAnswer::unknown) return *answer == PhraseAnswer::present;
        const PhraseAnswer found = look_for(at);
        if (answer) *answer = found;
        return found == PhraseAnswer::present;
    };

    for (int i : q->order) {
        const auto at = static_cast<size_t>(i);
        const bloom_query_node& node = q->nodes[at];
        unsigned char v = 0;
        switch (node.kind) {
        case bloom_query_node::Word:
        case bloom_query_node::Tag:
            v = q->probes[at].test(filter);
            break;
        case bloom_query_node::Quote:
            v = phrase_found(at);
            break;
        case bloom_query_node::And:
            v = q->values[static_cast<size_t>(node.a)] && q->values[static_cast<size_t>(node.b)];
            break;
        case bloom_query_node::Or:
            v = q->values[static_cast<size_t>(node.a)] || q->values[static_cast<size_t>(node.b)];
            break;
        case bloom_query_node::Not:
            v = !q->values[static_cast<size_t>(node.a)];
            break;
        }
        q->values[at] = v;
    }
    if (in_chunks) q->chunks.close(); // not kept open past the note's test
    return q->values[static_cast<size_t>(q->root)] ? 1 : 0;
}

void bloom_query_compiled_test_sliced(bloom_compiled_query* q, const bloom_sliced_view& v,
                                      uint64_t* yes, uint64_t* maybe) {
    const size_t lanes = v.lanes;
    std::fill(maybe, maybe + lanes, uint64_t{0});
    if (!q || q->root < 0 || q->empty) {
        std::fill(yes, yes + lanes, q && q->empty ? ~uint64_t{0} : uint64_t{0});
        return;
    }
    // A phrase is unknown until the note is read: each node gets the slots where it is
    // surely true and those where it may be, and NOT swaps the two.
    q->lanes_sure.resize(q->nodes.size() * lanes);
    q->lanes_may.resize(q->nodes.size() * lanes);
    const auto sure = [&](int node) { return q->lanes_sure.data() + static_cast<size_t>(node) * lanes; };
    const auto may = [&](int node) { return q->lanes_may.data() + static_cast<size_t>(node) * lanes; };
    for (int i : q->order) {
        const auto at = static_cast<size_t>(i);
        const bloom_query_node& node = q->nodes[at];
        uint64_t* s = sure(i);
        uint64_t* m = may(i);
        switch (node.kind) {
        case bloom_query_node::Word:
        case bloom_query_node::Tag:
            q->probes[at].test_sliced(v, s);
            std::copy(s, s + lanes, m);
            break;
        case bloom_query_node::Quote:
            // Present only where the filter holds the words any text with the phrase has.
            std::fill(s, s + lanes, uint64_t{0});
            std::fill(m, m + lanes, q->phrase_ok[at] ? ~uint64_t{0} : uint64_t{0});
            for (Probe& word : q->phrase_words[at]) {
                if (std::all_of(m, m + lanes, [](uint64_t w) { return w == 0; })) break;
                std::vector<uint64_t> held(lanes);
                word.test_sliced(v, held.data());
                for (size_t l = 0; l < lanes; l++)
                    m[l] &= held[l];
            }
            break;
        case bloom_query_node::And:
            for (size_t l = 0; l < lanes; l++) {
                s[l] = sure(node.a)[l] & sure(node.b)[l];
                m[l] = may(node.a)[l] & may(node.b)[l];
            }
            break;
        case bloom_query_node::Or:
            for (size_t l = 0; l < lanes; l++) {
                s[l] = sure(node.a)[l] | sure(node.b)[l];
                m[l] = may(node.a)[l] | may(node.b)[l];
            }
            break;
        case bloom_query_node::Not:
            for (size_t l = 0; l < lanes; l++) {
                s[l] = ~may(node.a)[l];
                m[l] = ~sure(node.a)[l];
            }
            break;
        }
    }
    for (size_t l = 0; l < lanes; l++) {
        yes[l] = sure(q->root)[l];
        maybe[l] = may(q->root)[l] & ~yes[l];
    }
}

void bloom_query_compiled_prefetch(bloom_compiled_query* q, const bloom_view& filter) {
    if (!q || q->empty || q->root < 0) return;
    for (int i : q->order) {
        const bloom_query_node::Kind kind = q->nodes[static_cast<size_t>(i)].kind;
        if (kind == bloom_query_node::Word || kind == bloom_query_node::Tag)
            q->probes[static_cast<size_t>(i)].prefetch(filter);
    }
}

int bloom_query_filter(const bloom_filter* filter, const char* query, long query_length,
                       const char* key, const char* dir, const char* text, bloom_config config,
                       long text_length) {
    if (!filter || !query) return -1;
    if (query_length == 0) return 1;
    BloomCompiledQueryPtr q(bloom_query_compile(query, query_length, config));
    if (!q) return -1;
    return bloom_query_compiled_test(q.get(), bloom_view_of(*filter), key, dir, text, text_length);
}

bool bloom_query_word(const bloom_filter* filter, const char* word, long length,
                      bloom_config config) {
    if (!word || length == 0) return true;
    if (!filter) return false;
    return word_probe(word, length_of(word, length), config).test(bloom_view_of(*filter));
}

int bloom_query_tag(const bloom_filter* filter, const char* tag, long length, bloom_config config) {
    if (!tag || !filter) return 0;
    return tag_probe(tag, length_of(tag, length), config).test(bloom_view_of(*filter)) ? 1 : 0;
}

bool exact_match_string_case_insensitive(const char* text, long text_length, const char* pattern,
                                         long pattern_length) {
    if (!text || !pattern) return false;
    const size_t tn = length_of(text, text_length);
    const size_t pn = length_of(pattern, pattern_length);
    if (tn == 0) return false;
    if (pn == 0) return true;
    std::string t, p;
    if (!normalise(text, tn, t) || !normalise(pattern, pn, p)) return false;
    return contains(t, p);
}

bool bloom_query_quote(const char* text, long text_length, const char* phrase, long phrase_length) {
    return text && exact_match_string_case_insensitive(text, text_length, phrase, phrase_length);
}

bool exact_match_file_case_insensitive(const char* key, const char* dir, const char* pattern,
                                       long pattern_length) {
    DStringPtr file(read_note_in_folder(key, dir));
    if (!file || file->length == 0 || memchr(file->text, '\0', file->length)) return false;
    return exact_match_string_case_insensitive(file->text, static_cast<long>(file->length), pattern,
                                               pattern_length);
}

bool bloom_query_quote_file(const char* key, const char* dir, const char* phrase,
                            long phrase_length) {
    return exact_match_file_case_insensitive(key, dir, phrase, phrase_length);
}

bool exact_match_string(const char* text, const char* pattern) {
    return text && pattern && strstr(text, pattern) != nullptr;
}

bool exact_match_file(const char* key, const char* dir, const char* pattern) {
    DStringPtr file(read_note_in_folder(key, dir));
    return file && pattern && contains(d_string_view(file.get()), pattern);
}

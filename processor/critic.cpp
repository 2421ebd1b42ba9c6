// SPDX-License-Identifier: MIT
// CriticMarkup accept and reject. Every token's offsets refer to the unedited string: the
// spans to remove are gathered first and removed together.
#include "processor/critic.h"

#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_pairs.h"
#include "processor/trie.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct Marker {
    const char* text;
    unsigned short type;
};

constexpr Marker kMarkers[] = {
    {"{++", CM_ADD_OPEN}, {"++}", CM_ADD_CLOSE},  {"{--", CM_DEL_OPEN},
    {"--}", CM_DEL_CLOSE}, {"{~~", CM_SUB_OPEN},  {"~>", CM_SUB_DIV},
    {"~~}", CM_SUB_CLOSE}, {"{==", CM_HI_OPEN},   {"==}", CM_HI_CLOSE},
    {"{>>", CM_COM_OPEN},  {"<<}", CM_COM_CLOSE}, {"\\{", CM_PLAIN},
    {"\\}", CM_PLAIN},     {"\\+", CM_PLAIN},     {"\\-", CM_PLAIN},
    {"\\~", CM_PLAIN},     {"\\>", CM_PLAIN},     {"\\=", CM_PLAIN},
};

// The byte spans an accept or a reject removes, gathered by a walk with its own stack
// (changes nest as deep as a note likes) and removed in one pass over the text at the
// end, so that a text with many changes costs time in proportion to its length.
class Eraser {
  public:
    explicit Eraser(bool accepting) : accepting_(accepting) {}

    // The token and, with `chain`, every predecessor of it in its chain.
    void visit(token* t, bool chain) {
        for (; t; t = chain ? t->prev() : nullptr)
            pending_.push_back(t);
        drain();
    }
    void visit_substitution_from(token* last) {
        substitution(last);
        drain();
    }
    void apply(DString* d);

  private:
    void erase(const token* t) { spans_.push_back({t->start, t->len}); }
    void children(const token* t) {
        for (token* c = t->child; c; c = c->next)
            pending_.push_back(c);
    }
    void substitution(token* last);
    void one(token* t);
    void drain() {
        while (!pending_.empty()) {
            token* t = pending_.back();
            pending_.pop_back();
            one(t);
        }
    }

    struct Span {
        size_t start;
        size_t length;
    };
    bool accepting_;
    std::vector<token*> pending_;
    std::vector<Span> spans_;
};

void Eraser::one(token* t) {
    const unsigned short type = t->type;
    const bool kept_marker = accepting_ ? (type == CM_DEL_OPEN || type == CM_DEL_CLOSE ||
                                           type == CM_COM_OPEN || type == CM_COM_CLOSE)
                                        : (type == CM_ADD_OPEN || type == CM_ADD_CLOSE ||
                                           type == CM_COM_OPEN || type == CM_COM_CLOSE);
    if (type >= CM_ADD_OPEN && type <= CM_COM_CLOSE) {
        // The divider goes wherever it is visited; other markers when matched.
        if (type == CM_SUB_DIV || (!kept_marker && t->mate())) erase(t);
        return;
    }
    switch (type) {
    case CM_COMMENT:
        erase(t);
        break;
    case CM_ADDITION:
        if (accepting_)
            children(t);
        else
            erase(t);
        break;
    case CM_DELETION:
        if (accepting_)
            erase(t);
        else
            children(t);
        break;
    case CM_HIGHLIGHT:
        children(t);
        break;
    case CM_SUBSTITUTION:
        if (t->child) substitution(token_chain_last(t->child));
        break;
    default: // plain text and escapes
        break;
    }
}

// From the substitution's last child back to its first "~>": accepting keeps that new
// side (its own changes accepted) and removes the divider, the old side and the opener
// whole; rejecting removes the closer and the new side and rejects the rest.
void Eraser::substitution(token* last) {
    token* divider = last;
    while (divider && divider->type != CM_SUB_DIV)
        divider = divider->prev();
    if (accepting_) {
        for (token* t = last; t && t != divider; t = t->prev())
            pending_.push_back(t);
        if (divider) {
            token* first = divider;
            while (first->prev())
                first = first->prev();
            spans_.push_back({first->start, divider->start + divider->len - first->start});
        }
        return;
    }
    for (token* t = last; t && t != divider; t = t->prev())
        erase(t);
    for (token* t = divider; t; t = t->prev())
        pending_.push_back(t);
}

void Eraser::apply(DString* d) {
    if (spans_.empty()) return;
    std::sort(spans_.begin(), spans_.end(),
              [](const Span& a, const Span& b) { return a.start < b.start; });
    std::string kept;
    kept.reserve(d->length);
    size_t at = 0;
    for (const Span& s : spans_) {
        if (s.start > d->length || s.start < at) continue; // never happens for one tree
        kept.append(d->text + at, s.start - at);
        at = s.start + std::min(s.length, d->length - s.start);
    }
    kept.append(d->text + at, d->length - at);
    d_string_erase(d, 0, d->length);
    d_string_append_c_array(d, kept.data(), kept.size());
}

// Whether a slice of the string is a proper range to work on; cut to the text's end.
bool clip(const DString* d, size_t start, size_t* length) {
    if (!d || start > d->length) return false;
    if (*length > d->length - start) *length = d->length - start;
    return true;
}

void apply(DString* d, size_t start, size_t length, bool accepting) {
    if (!clip(d, start, &length) || length == 0) return;
    TokenPtr root(critic_parse_substring(d->text, start, length));
    if (!root || !root->child) return;
    Eraser eraser(accepting);
    eraser.visit(token_chain_last(root->child), true);
    eraser.apply(d);
}

} // namespace

token* orv_critic_tokenize_string(const char* source, size_t start, size_t length) {
    if (!source) return nullptr;
    TriePtr markers(trie_new(0));
    if (!markers) return nullptr;
    for (const Marker& m : kMarkers)
        trie_insert(markers.get(), m.text, m.type);
    ac_trie_prepare(markers.get());
    MatchPtr hits(ac_trie_leftmost_longest_search(markers.get(), source, start, length));
    if (!hits || !hits->next) return nullptr;

    token* root = token_new(CM_ROOT, 0, 0);
    if (!root) return nullptr;
    size_t c = start;
    for (const trie_match* m = hits->next; m; m = m->next) {
        if (m->start < c) continue; // overlaps the hit before
        if (c < m->start) token_append_child(root, token_new(CM_PLAIN, c, m->start - c));
        token_append_child(root, token_new(m->match_type, m->start, m->len));
        c = m->start + m->len;
    }
    const size_t end = start + length;
    if (c < end) token_append_child(root, token_new(CM_PLAIN, c, end - c));
    return root;
}

token* critic_parse_substring(const char* source, size_t start, size_t length) {
    token* root = orv_critic_tokenize_string(source, start, length);
    if (!root) return nullptr;
    TokenPairEnginePtr pairs(token_pair_engine_new());
    StackPtr pending = make_stack();
    if (!pairs || !pending) {
        token_tree_free(root);
        return nullptr;
    }
    constexpr int kOptions = PAIRING_ALLOW_EMPTY | PAIRING_PRUNE_MATCH;
    token_pair_engine_add_pairing(pairs.get(), CM_ADD_OPEN, CM_ADD_CLOSE, CM_ADDITION, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CM_DEL_OPEN, CM_DEL_CLOSE, CM_DELETION, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CM_SUB_OPEN, CM_SUB_CLOSE, CM_SUBSTITUTION,
                                  kOptions);
    token_pair_engine_add_pairing(pairs.get(), CM_HI_OPEN, CM_HI_CLOSE, CM_HIGHLIGHT, kOptions);
    token_pair_engine_add_pairing(pairs.get(), CM_COM_OPEN, CM_COM_CLOSE, CM_COMMENT, kOptions);
    token_pairs_match_pairs_inside_token(root, pairs.get(), pending.get(), 0);
    return root;
}

void accept_token(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(true);
    eraser.visit(t, false);
    eraser.apply(d);
}

void reject_token(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(false);
    eraser.visit(t, false);
    eraser.apply(d);
}

void accept_token_tree(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(true);
    eraser.visit(t, true);
    eraser.apply(d);
}

void reject_token_tree(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(false);
    eraser.visit(t, true);
    eraser.apply(d);
}

void accept_token_tree_sub(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(true);
    eraser.visit_substitution_from(t);
    eraser.apply(d);
}

void reject_token_tree_sub(DString* d, token* t) {
    if (!d || !t) return;
    Eraser eraser(false);
    eraser.visit_substitution_from(t);
    eraser.apply(d);
}

void orv_critic_markup_accept_range(DString* d, size_t start, size_t length) {
    apply(d, start, length, true);
}

void orv_critic_markup_accept(DString* d) {
    if (d) apply(d, 0, d->length, true);
}

void orv_critic_markup_reject_range(DString* d, size_t start, size_t length) {
    apply(d, start, length, false);
}

void orv_critic_markup_reject(DString* d) {
    if (d) apply(d, 0, d->length, false);
}

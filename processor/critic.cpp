// SPDX-License-Identifier: MIT
// CriticMarkup accept and reject. Tokens are visited from the end of the text towards
// its start, so each erase only moves text after every token still to be visited and
// their offsets (into the unedited string) stay valid.
#include "processor/critic.h"

#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_pairs.h"
#include "processor/trie.h"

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

void erase(DString* d, const token* t) {
    d_string_erase(d, t->start, t->len);
}

// Erases from the start of `first` to the end of `last` (a run of siblings).
void erase_span(DString* d, const token* first, const token* last) {
    d_string_erase(d, first->start, last->start + last->len - first->start);
}

token* last_child(token* t) {
    return t->child ? token_chain_last(t->child) : nullptr;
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
    token* last = token_chain_last(root->child);
    if (accepting)
        accept_token_tree(d, last);
    else
        reject_token_tree(d, last);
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
    switch (t->type) {
    case CM_ADD_OPEN:
    case CM_ADD_CLOSE:
    case CM_SUB_OPEN:
    case CM_SUB_CLOSE:
    case CM_HI_OPEN:
    case CM_HI_CLOSE:
        if (t->mate) erase(d, t);
        break;
    case CM_SUB_DIV:
    case CM_DELETION:
    case CM_COMMENT:
        erase(d, t);
        break;
    case CM_ADDITION:
    case CM_HIGHLIGHT:
        accept_token_tree(d, last_child(t));
        break;
    case CM_SUBSTITUTION:
        accept_token_tree_sub(d, last_child(t));
        break;
    default: // deletion and comment markers, plain text and escapes
        break;
    }
}

void reject_token(DString* d, token* t) {
    if (!d || !t) return;
    switch (t->type) {
    case CM_DEL_OPEN:
    case CM_DEL_CLOSE:
    case CM_SUB_OPEN:
    case CM_SUB_CLOSE:
    case CM_HI_OPEN:
    case CM_HI_CLOSE:
        if (t->mate) erase(d, t);
        break;
    case CM_SUB_DIV:
    case CM_ADDITION:
    case CM_COMMENT:
        erase(d, t);
        break;
    case CM_DELETION:
    case CM_HIGHLIGHT:
        reject_token_tree(d, last_child(t));
        break;
    case CM_SUBSTITUTION:
        reject_token_tree_sub(d, last_child(t));
        break;
    default: // addition and comment markers, plain text and escapes
        break;
    }
}

void accept_token_tree(DString* d, token* t) {
    for (; t; t = t->prev)
        accept_token(d, t);
}

void reject_token_tree(DString* d, token* t) {
    for (; t; t = t->prev)
        reject_token(d, t);
}

void accept_token_tree_sub(DString* d, token* t) {
    // The new text is accepted up to the first divider met from the end; the divider,
    // the old text and the opener go whole.
    for (; t; t = t->prev) {
        if (t->type != CM_SUB_DIV) {
            accept_token(d, t);
            continue;
        }
        token* first = t;
        while (first->prev)
            first = first->prev;
        erase_span(d, first, t);
        return;
    }
}

void reject_token_tree_sub(DString* d, token* t) {
    // The closer and the new text go up to the first divider met from the end; from
    // the divider back, the old text is rejected and the markers go.
    for (; t && t->type != CM_SUB_DIV; t = t->prev)
        erase(d, t);
    reject_token_tree(d, t);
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

// SPDX-License-Identifier: MIT
#include "processor/blank_runs.h"

#include "processor/engine_state.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/stack.h"
#include "processor/token.h"
#include "processor/token_types.h"

#include <vector>

namespace {

// The longest blank token the automaton makes: three no-break spaces, of two bytes each.
constexpr uint32_t kLongestBlankTokenBytes = 6;

// A run made one token: a blank token longer than the automaton makes, and not a line
// end made a blank (as header cleaning makes a setext header's last one before it
// empties it), whose last byte is a line feed or carriage return.
bool is_blank_run(const token* t, const char* source) {
    if (t->type != NON_INDENT_SPACE || t->len <= kLongestBlankTokenBytes) return false;
    const char last = source[t->start + t->len - 1];
    return last != '\n' && last != '\r';
}

// Each token of the chains from `first` on, children too, without recursion: a note
// nested as deep as the parser allows is walked like any other.
void mark_runs(token* first, const char* source, std::vector<token*>& chains) {
    chains.push_back(first);
    while (!chains.empty()) {
        token* t = chains.back();
        chains.pop_back();
        for (; t; t = t->next) {
            if (is_blank_run(t, source)) t->type = BLANK_RUN;
            if (t->child) chains.push_back(t->child);
        }
    }
}

} // namespace

void hand_blank_runs_to_html_writer(orv_engine* e) {
    if (!e || !e->state || !e->state->tree_holds_blank_runs || !e->source) return;
    e->state->tree_holds_blank_runs = false;
    const char* source = e->source->text;
    std::vector<token*> chains;
    if (e->root) mark_runs(e->root, source, chains);
    for (stack* notes :
         {e->abbreviation_stack, e->citation_stack, e->footnote_stack, e->glossary_stack})
        for (size_t i = 0; notes && i < notes->size; ++i)
            if (token* content = static_cast<footnote*>(stack_peek_index(notes, i))->content)
                mark_runs(content, source, chains);
}

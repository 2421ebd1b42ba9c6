// SPDX-License-Identifier: MIT
// Memoir writer: top-level code blocks are indented in an "adjustwidth"
// environment; every other token, headers included, is the article writer's.
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

} // namespace

// Recurses with orv_export_token_memoir only through DOCUMENT, so the code cases there see
// top-level blocks; children of other blocks go to the article writer.
void orv_export_token_tree_memoir(DString* out, const char* source, token* t,
                                  latex_pad* scratch) {
    if (!out || !source || !scratch) return;
    // At the limit the whole chain is left out. Returning before the increment keeps the depth
    // balanced with the decrement after the loop.
    if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
    ++scratch->recursion_depth;
    for (; t; t = t->next) {
        // A count of 2 left by one token passes over its next two siblings, unwritten.
        if (scratch->skip_count > 0)
            --scratch->skip_count;
        else
            orv_export_token_memoir(out, source, t, scratch);
    }
    --scratch->recursion_depth;
}

void orv_export_token_memoir(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    switch (t->type) {
    case DOCUMENT:
        orv_export_token_tree_memoir(out, source, t->child, scratch);
        break;
    case BLOCK_CODE_INDENTED:
        pad(out, 2, scratch);
        put(out, "\\begin{adjustwidth}{2.5em}{2.5em}\\begin{verbatim}\n");
        orv_export_token_tree_latex_raw(out, source, t->child, scratch);
        put(out, "\\end{verbatim}\n\\end{adjustwidth}");
        // The closing line ends without a newline, so the next block must count none as already
        // written.
        scratch->pending_newlines = 0;
        break;
    case BLOCK_CODE_FENCED:
        latex_write_fenced_code(out, source, t, scratch, "\\begin{adjustwidth}{2.5em}{2.5em}\n",
                                "\n\\end{adjustwidth}");
        break;
    default:
        // The token's children go with it, so a code block inside a list gets no adjustwidth here.
        orv_export_token_latex(out, source, t, scratch);
    }
}

// SPDX-License-Identifier: MIT
// Beamer writer: headers open and close frames and article-mode groups, kept
// on the export's outline stack; code blocks are written as by the article
// writer, and every other token is handed to it.
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <string_view>

namespace {

inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// Outline levels that open something: a frame, and an article-mode group
// inside one.
constexpr int kFrameLevel = 3;
constexpr int kArticleGroupLevel = 4;

// The header's level counted from 0, plus the base level: with the default
// base, "###" is a frame.
int outline_level(const token* header, const latex_pad* scratch) {
    return raw_level_for_header(header) - 1 + scratch->shared.base_header_level;
}

void header(DString* out, const char* source, token* t, latex_pad* scratch) {
    pad(out, 2, scratch);
    orv_outline_add_beamer(out, t, scratch);
    switch (raw_level_for_header(t) + scratch->shared.base_header_level) {
    case 2:
        put(out, "\\part{");
        break;
    case 3:
        put(out, "\\section{");
        break;
    case 4:
        put(out, "\\frametitle{");
        break;
    default:
        put(out, "\\emph{");
    }
    DStringPtr title = make_d_string("");
    orv_export_token_tree_beamer(title.get(), source, t->child, scratch);
    trim_trailing_whitespace_d_string(title.get());
    latex_put_protected(out, d_string_view(title.get()));
    if (scratch->shared.extensions & EXT_NO_LABELS) {
        put(out, "}");
    } else {
        const token* manual = manual_label_from_header(t, source);
        CStringPtr label(label_from_token(source, manual ? manual : t));
        put(out, "}\n\\label{");
        if (label) put(out, label.get());
        put(out, "}");
    }
    scratch->pending_newlines = 0;
}

} // namespace

void orv_outline_add_beamer(DString* out, token* header, latex_pad* scratch) {
    if (!out || !scratch) return;
    const int k = header ? outline_level(header, scratch) : 0;
    stack* open = scratch->shared.outline_stack.get();
    while (open->size) {
        const int e = outline_level(static_cast<const token*>(stack_peek(open)), scratch);
        if (e < k) break;
        if (e == kArticleGroupLevel) {
            pad(out, 1, scratch);
            put(out, "}\n\n");
            scratch->pending_newlines = 2;
        } else if (e == kFrameLevel) {
            pad(out, 1, scratch);
            put(out, "\\end{frame}\n\n");
            scratch->pending_newlines = 2;
        }
        stack_pop(open);
    }
    if (k == kArticleGroupLevel) {
        pad(out, 2, scratch);
        put(out, "\\mode<article>{");
        scratch->pending_newlines = 0;
        stack_push(open, header);
    } else if (k == kFrameLevel) {
        pad(out, 2, scratch);
        put(out, "\\begin{frame}[fragile]\n");
        scratch->pending_newlines = 1;
        stack_push(open, header);
    }
}

void orv_export_token_tree_beamer(DString* out, const char* source, token* t,
                                  latex_pad* scratch) {
    if (!out || !source || !scratch) return;
    if (scratch->recursion_depth >= MAX_RECURSION_DEPTH) return;
    ++scratch->recursion_depth;
    for (; t; t = t->next) {
        if (scratch->skip_count > 0)
            --scratch->skip_count;
        else
            orv_export_token_beamer(out, source, t, scratch);
    }
    --scratch->recursion_depth;
}

void orv_export_token_beamer(DString* out, const char* source, token* t, latex_pad* scratch) {
    if (!out || !source || !t || !scratch) return;
    switch (t->type) {
    case DOCUMENT:
        orv_export_token_tree_beamer(out, source, t->child, scratch);
        break;
    case BLOCK_H1:
    case BLOCK_H2:
    case BLOCK_H3:
    case BLOCK_H4:
    case BLOCK_H5:
    case BLOCK_H6:
    case BLOCK_SETEXT_1:
    case BLOCK_SETEXT_2:
        header(out, source, t, scratch);
        break;
    default:
        // Code blocks included: the article writer tests raw filters against
        // the export's own format.
        orv_export_token_latex(out, source, t, scratch);
    }
}

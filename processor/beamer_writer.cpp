// SPDX-License-Identifier: MIT
// Beamer writer: headers of the document's top level open and close frames and
// article-mode groups, kept open in the writer's outline; every other token is
// written by the article writer's rules.
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"

#include <cstdint>
#include <string>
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
int outline_level(const token* header, const scratch_pad* scratch) {
    return raw_level_for_header(header) - 1 + scratch->base_header_level;
}

constexpr std::string_view kFrameOpen = "\\begin{frame}[fragile]\n";

// The content written since the last top-level token began outside every frame:
// when it wrote more than line ends, a frame of its own opens before it.
void settle_frameless(latex_writer& w) {
    if (w.frameless_from == SIZE_MAX) return;
    DString* out = w.d->out;
    size_t at = w.frameless_from;
    w.frameless_from = SIZE_MAX;
    while (at < out->length && out->text[at] == '\n')
        ++at;
    if (at >= out->length) return;
    // The frame reads an overlay "<...>", options "[...]" or a title "{...}" after
    // its opening; content that starts so is kept from it.
    const char first = out->text[at];
    const bool guarded = first == '<' || first == '[' || first == '{';
    const std::string frame =
        std::string(kFrameOpen.substr(0, kFrameOpen.size() - 1)) + (guarded ? "\\relax\n" : "\n");
    d_string_insert(out, at, frame.c_str());
    w.own_frame = true;
}

void close_own_frame(latex_writer& w) {
    settle_frameless(w);
    if (!w.own_frame) return;
    latex_driver& d = *w.d;
    d.pad(1);
    put(d.out, "\\end{frame}\n\n");
    d.pending_newlines = 2;
    w.own_frame = false;
}

} // namespace

void latex_beamer_content(latex_writer& w) {
    settle_frameless(w);
    // Lists and quotes stop LaTeX outside a frame; a frame of their own holds them.
    if (!w.own_frame && w.open_outline.empty()) w.frameless_from = w.d->out->length;
}

void orv_outline_add_beamer(latex_writer& w, const token* header) {
    latex_driver& d = *w.d;
    close_own_frame(w);
    const int k = header ? outline_level(header, w.scratch) : 0;
    std::vector<const token*>& open = w.open_outline;
    while (!open.empty()) {
        const int e = outline_level(open.back(), w.scratch);
        if (e < k) break;
        if (e == kArticleGroupLevel) {
            d.pad(1);
            put(d.out, "}\n\n");
            d.pending_newlines = 2;
        } else if (e == kFrameLevel) {
            d.pad(1);
            put(d.out, "\\end{frame}\n\n");
            d.pending_newlines = 2;
        }
        open.pop_back();
    }
    if (k == kArticleGroupLevel) {
        d.pad(2);
        put(d.out, "\\mode<article>{");
        d.pending_newlines = 0;
        open.push_back(header);
    } else if (k == kFrameLevel) {
        d.pad(2);
        put(d.out, kFrameOpen);
        d.pending_newlines = 1;
        open.push_back(header);
    }
}

// The title is written in place, then written again protected at exit.
visit latex_beamer_header(latex_writer& w, const token* t) {
    latex_driver& d = *w.d;
    d.pad(2);
    orv_outline_add_beamer(w, t);
    switch (raw_level_for_header(t) + w.scratch->base_header_level) {
    case 2:
        put(d.out, "\\part{");
        break;
    case 3:
        put(d.out, "\\section{");
        break;
    case 4:
        put(d.out, "\\frametitle{");
        break;
    default:
        put(d.out, "\\emph{");
    }
    d.word() = static_cast<int64_t>(d.out->length);
    return visit::children;
}

void latex_beamer_header_end(latex_writer& w, const token* t) {
    latex_driver& d = *w.d;
    latex_protect_title(d.out, static_cast<size_t>(d.word()));
    if (w.scratch->extensions & EXT_NO_LABELS) {
        put(d.out, "}");
    } else {
        label_text label(header_link_label(d.source, t, w.scratch));
        put(d.out, "}\n\\label{");
        if (label) put(d.out, label.get());
        put(d.out, "}");
    }
    d.pending_newlines = 0;
}

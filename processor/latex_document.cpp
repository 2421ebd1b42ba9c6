// SPDX-License-Identifier: MIT
// The LaTeX document around the body: start and end of a complete document
// (which pull the user's configuration files in with \input), glossary and
// acronym declarations, the bibliography of the citations used and a nested
// list of the headers; and the article and Memoir exports as the dispatch
// calls them.
#include "processor/export.h"
#include "processor/meta.h"
#include "processor/notes.h"
#include "processor/orvelle.h"
#include "processor/writer.h"
#include "processor/writer_latex.h"
#include "processor/writer_metadata.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Writes what surrounds the body of a LaTeX export, with export_document setting the order: start,
// body, bibliography, end, the start and end only for a complete document. The bibliography comes
// after the body because it lists the citations the scratch pad has recorded as used. Fixed text
// goes straight into the output, past the driver's count of line ends, so the functions set
// pending_newlines by hand after it. Counters they change in the scratch pad are put back once a
// list is done.
inline void put(DString* out, std::string_view s) {
    d_string_append_bytes(out, s.data(), s.size());
}

// "\input{" + the value of `key` + "}\n", else the configuration's file with
// `suffix`, else nothing.
void input_file(DString* out, scratch_pad* scratch, const char* key, const char* suffix,
                std::string_view after_value) {
    if (const char* file = extract_metadata(scratch, key)) {
        put(out, "\\input{");
        put(out, file);
        put(out, "}\n");
        // Only a file named by its own key is followed by this text; the configuration's file is
        // not.
        put(out, after_value);
    } else if (const char* config = extract_metadata(scratch, "latexconfig")) {
        // With latexconfig "article" and the suffix "-leader" this gives
        // \input{orv6-article-leader}.
        put(out, "\\input{orv6-");
        put(out, config);
        put(out, suffix);
        put(out, "}\n");
    }
}

// Keys that change how the export is made, or belong to other formats: no
// definition of their own in the preamble.
constexpr std::string_view kSilentKeys[] = {"baseheaderlevel", "css",
                                            "htmlfooter",      "htmlheader",
                                            "htmlheaderlevel", "language",
                                            "latexbegin",      "latexconfig",
                                            "latexfooter",     "latexheaderlevel",
                                            "latexinput",      "latexleader",
                                            "latexmode",       "orvfooter",
                                            "orvheader",       "odfheader",
                                            "quoteslanguage",  "transcludebase",
                                            "xhtmlheader",     "xhtmlheaderlevel"};

// A key whose macro has a fixed name. `command` holds the opening brace, which metadata_line
// closes after the value; with `escaped` false the value is written as LaTeX source.
struct Definition {
    std::string_view key;
    std::string_view command;
    bool escaped;
};

constexpr Definition kDefinitions[] = {
    {"title", "\\def\\mytitle{", true},
    {"latextitle", "\\def\\latextitle{", false},
    {"author", "\\def\\myauthor{", true},
    {"latexauthor", "\\def\\latexauthor{", false},
    {"date", "\\def\\mydate{", true},
    {"copyright", "\\def\\mycopyright{", true},
    {"bibtex", "\\def\\bibliocommand{\\bibliography{", false},
};

// One metadata entry as preamble text. The first case that fits wins: latexheader as it stands, a
// silent key, a key of kDefinitions, and last a macro named after the key, so that "keywords" with
// the value "tea" becomes \def\keywords{tea}.
void metadata_line(DString* out, const meta* m) {
    const std::string_view key = m->key ? m->key : "";
    const char* value = m->value ? m->value : "";
    if (key == "latexheader") {
        put(out, value);
        put(out, "\n");
        return;
    }
    if (std::find(std::begin(kSilentKeys), std::end(kSilentKeys), key) != std::end(kSilentKeys))
        return;
    for (const Definition& d : kDefinitions) {
        if (d.key != key) continue;
        put(out, d.command);
        if (d.escaped)
            orv_print_string_latex(out, value);
        else
            put(out, value);
        // The bibtex command opens two braces, \def\bibliocommand{ and \bibliography{, so two are
        // closed.
        put(out, key == "bibtex" ? "}}\n" : "}\n");
        return;
    }
    put(out, "\\def\\");
    orv_print_string_latex(out, m->key);
    put(out, "{");
    orv_print_string_latex(out, value);
    put(out, "}\n");
}

// Orders by the bytes of the term, a missing one counting as empty. The duplicate test after the
// sort makes the same substitution, so equal terms stand side by side there.
bool clean_text_sort(const footnote* a, const footnote* b) {
    return strcmp(a->clean_text ? a->clean_text : "", b->clean_text ? b->clean_text : "") < 0;
}

// One bibliography entry per used citation, in order of first use.
void bibliography_items(latex_writer& w) {
    latex_driver& d = *w.d;
    stack* used = w.scratch->used_citations.get();
    // The size is read anew in each round, so a citation pushed while an entry is being written
    // still gets an entry.
    for (size_t i = 0; i < used->size; ++i) {
        auto* note = static_cast<footnote*>(stack_peek_index(used, i));
        d.pad(2);
        put(d.out, "\\bibitem{");
        if (note->label_id) put(d.out, note->label_id);
        put(d.out, "}\n");
        // Six line ends "written" keep the first paragraph right below the item.
        d.pending_newlines = 6;
        // Counts from 1; both callers set it back to 0 when the list is finished.
        w.scratch->current_citation = static_cast<int>(i + 1);
        latex_write_note_content(w, note);
    }
}

} // namespace

// The macros are defined between the two files, so the begin file can use \mytitle and the others.
// The glossary commands belong to a LaTeX package, which has to be loaded by what is written
// before them.
void orv_start_complete_latex(latex_writer& w) {
    DString* out = w.d->out;
    input_file(out, w.scratch, "latexleader", "-leader", "");
    for (const auto& entry : w.scratch->metadata_table)
        metadata_line(out, entry.value);
    orv_define_glossaries_latex(w);
    input_file(out, w.scratch, "latexbegin", "-begin", "");
    w.d->pending_newlines = 1;
}

void orv_end_complete_latex(latex_writer& w) {
    latex_driver& d = *w.d;
    d.pad(2);
    input_file(d.out, w.scratch, "latexfooter", "-footer", "\n");
    put(d.out, "\\end{document}");
    d.pending_newlines = 0;
}

void orv_define_glossaries_latex(latex_writer& w) {
    DString* out = w.d->out;
    // The table holds a definition under its term and its label: sorted by
    // term, the second key of an entry follows the first and is passed over.
    std::vector<footnote*> terms;
    for (const auto& entry : w.scratch->glossary_table)
        terms.push_back(entry.value);
    std::stable_sort(terms.begin(), terms.end(), clean_text_sort);
    // NULL until the first term is written, so that an empty first term is not taken for a repeat.
    const char* previous = nullptr;
    for (footnote* note : terms) {
        const char* term = note->clean_text ? note->clean_text : "";
        // Compares the text, not the note: of two different notes with one term, just the first in
        // table order is declared, as the stable sort keeps that order.
        if (previous && strcmp(previous, term) == 0) continue;
        previous = term;
        put(out, "\\longnewglossaryentry{");
        put(out, term);
        put(out, "}{name=");
        put(out, term);
        put(out, "}{");
        // The content stands inside a macro's braces, and the depth is raised for just that long;
        // it must be back at its old value before the next entry.
        ++w.argument_depth;
        latex_write_note_content(w, note);
        --w.argument_depth;
        put(out, "}\n\n");
    }
    // The label serves as both key and short form: HTML with its expansion gives
    // \newacronym{HTML}{HTML}{Hypertext Markup Language}.
    for (const auto& entry : w.scratch->abbreviation_table) {
        const footnote* a = entry.value;
        put(out, "\\newacronym{");
        if (a->label_id) put(out, a->label_id);
        put(out, "}{");
        if (a->label_id) put(out, a->label_id);
        put(out, "}{");
        if (a->clean_text) put(out, a->clean_text);
        put(out, "}\n\n");
    }
}

void orv_export_citation_list_latex(latex_writer& w) {
    // Without citations nothing is written, since LaTeX reports a thebibliography with no item as
    // an error.
    if (!w.scratch->used_citations->size) return;
    latex_driver& d = *w.d;
    d.pad(2);
    put(d.out, "\\begin{thebibliography}{0}");
    d.pending_newlines = 0;
    bibliography_items(w);
    d.pad(1);
    put(d.out, "\\end{thebibliography}");
    d.pending_newlines = 0;
    w.scratch->current_citation = 0;
}

void orv_export_citation_list_beamer(latex_writer& w) {
    if (!w.scratch->used_citations->size) return;
    latex_driver& d = *w.d;
    d.pad(2);
    // The list has to stand in a frame here; allowframebreaks lets a long one run over several
    // slides, and the empty \newblock keeps entries that use that command from failing.
    put(d.out, "\\part{Bibliography}\n\\begin{frame}[allowframebreaks]\n"
               "\\frametitle{Bibliography}\n\\def\\newblock{}\n\\begin{thebibliography}{0}");
    d.pending_newlines = 0;
    bibliography_items(w);
    d.pad(1);
    put(d.out, "\\end{thebibliography}\n\\end{frame}");
    d.pending_newlines = 0;
    w.scratch->current_citation = 0;
}

void orv_end_complete_beamer(latex_writer& w) {
    latex_driver& d = *w.d;
    d.pad(2);
    // Ends beamer's skipping of text outside frames, so that the footer file is read in full.
    put(d.out, "\\mode<all>\n");
    input_file(d.out, w.scratch, "latexfooter", "-footer", "\n");
    put(d.out, "\\end{document}");
    put(d.out, "\\mode*\n");
    d.pending_newlines = 0;
}

void orv_export_toc_latex(latex_writer& w) {
    // Each entry moves label_counter to its header's index. Restoring it keeps the table from
    // changing the labels of headers written later.
    const int saved = w.scratch->label_counter;
    int position = 0;
    orv_export_toc_entry_latex(w, &position, 0);
    w.scratch->label_counter = saved;
}

// Writes one itemize level and calls itself for deeper headers, with `position` as the shared
// place in the list. Levels 1, 2, 2, 1 give an outer list of the first and last, the two others
// nested under the first. Levels 1, 3, 2 put both 3 and 2 in one nested list, whose minimum is 2.
void orv_export_toc_entry_latex(latex_writer& w, int* position, short min_level) {
    latex_driver& d = *w.d;
    DString* out = d.out;
    put(out, "\\begin{itemize}\n\n");
    stack* headers = w.scratch->header_list;
    const int count = headers ? static_cast<int>(headers->size) : 0;
    const auto header_at = [&](int i) {
        return static_cast<const token*>(stack_peek_index(headers, static_cast<size_t>(i)));
    };
    int i = *position;
    while (i < count) {
        const token* h = header_at(i);
        const short level = raw_level_for_header(h);
        if (level < min_level) {
            // This header belongs to an outer list. Stepping back makes the caller's own step
            // forward land on it again; otherwise it would be lost.
            --i;
            break;
        }
        w.scratch->label_counter = i; // a random label repeats the header's own
        label_text label(header_label(d.source, h, w.scratch));
        put(out, "\\item ");
        d.write_chain(h->child);
        put(out, "(\\autoref{");
        if (label) put(out, label.get());
        put(out, "})\n\n");
        if (i + 1 < count && raw_level_for_header(header_at(i + 1)) > level) {
            ++i;
            orv_export_toc_entry_latex(w, &i, static_cast<short>(level + 1));
        }
        // After a nested list that reached the last header, `i` already equals `count` and goes
        // one past it, which the loop's test still stops.
        ++i;
    }
    put(out, "\\end{itemize}\n\n");
    *position = i;
}

namespace {

// Document start when complete, the body, the bibliography, document end when
// complete.
void export_document(DString* out, const char* source, const token* root, scratch_pad* scratch,
                     latex_format format) {
    if (!out || !source || !scratch) return;
    latex_export document(out, source, scratch, format);
    latex_writer& w = document.writer;
    const bool complete = scratch->extensions & EXT_COMPLETE;
    if (complete) orv_start_complete_latex(w);
    if (format == latex_format::article) {
        document.driver.write_chain(root, kLatexText);
        // Has to follow the walk: run earlier, it would find the citations of the body not yet
        // recorded.
        orv_export_citation_list_latex(w);
        if (complete) orv_end_complete_latex(w);
        return;
    }
    document.driver.write_chain(root, kLatexTop);
    if (format == latex_format::memoir) {
        orv_export_citation_list_latex(w);
        if (complete) orv_end_complete_latex(w);
        return;
    }
    // The bibliography opens a \part and a frame of its own, and beamer frames cannot be nested,
    // so the outline is dealt with first.
    orv_outline_add_beamer(w, nullptr);
    orv_export_citation_list_beamer(w);
    if (complete) orv_end_complete_beamer(w);
}

} // namespace

void orv_export_latex(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    export_document(out, source, root, scratch, latex_format::article);
}

void orv_export_memoir(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    export_document(out, source, root, scratch, latex_format::memoir);
}

void orv_export_beamer(DString* out, const char* source, const token* root, scratch_pad* scratch) {
    export_document(out, source, root, scratch, latex_format::beamer);
}

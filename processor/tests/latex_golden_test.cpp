// SPDX-License-Identifier: MIT
// Whole conversions to LaTeX, Beamer and Memoir through the public conversion
// entry point, byte for byte; the document frame; sectioning that stays
// balanced at any header level; numbers in the C locale; a token type without
// a rule.
#include "processor/d_string.h"
#include "processor/export.h"
#include "processor/orvelle.h"
#include "processor/writer_latex.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// One row of the golden table, an aggregate filled by position. The language comes last and has a
// default, so a row that says nothing about it is converted as English; a field added without a
// default of its own would have to be filled in by every row, or it would be zero.
struct GoldenCase {
    // Serves twice: printed when the comparison fails, and turned into the row's test name, where
    // characters other than letters and digits become underscores.
    const char* name;
    const char* markdown;
    // EXT_ flags joined with '|'; 0 switches none of them on, which is why rows about notes,
    // CriticMarkup or smart quotes name their flag.
    uint64_t extensions;
    unsigned short format;
    const char* latex; // the body, before the line feed every conversion ends with
    // Matters to the quote cases: the same Markdown gives ``Hi'' in English, but other opening and
    // closing marks under LANG_GERMAN and LANG_FRENCH.
    unsigned short language = LANG_ENGLISH;
};

// Runs one conversion through the C entry point and hands back a copy as a std::string. A null
// result becomes the text "<NULL>", so a failed conversion shows up as a readable mismatch;
// building a std::string from a null pointer would be undefined.
std::string convert(const char* markdown, uint64_t extensions, unsigned short format,
                    unsigned short language = LANG_ENGLISH) {
    // Takes ownership of the returned buffer. The next line copies the text before this owner goes
    // out of scope, so callers have nothing to release.
    CStringPtr out(orv_string_convert(markdown, extensions, format, language));
    return out ? std::string(out.get()) : std::string("<NULL>");
}

// Each row becomes a test of its own, and its position ends up in the test's name, so a row put in
// the middle renames those after it. Without a base level, '#' gives \part, '##' \chapter and
// '###' \section in LaTeX; in Beamer '##' gives \section and '###' a frame. In the note cases,
// text indented by four blanks continues the note, and a further four make it a code block.
const GoldenCase golden_cases[] = {
    {"escaping: special characters are tokens of their own",
     "An _unmatched & 50% #x $5 {b} a\\b |p| x/y a_b\n", 0, EXPORT_LATEX,
     "An \\_unmatched \\& 50\\% \\#x \\$5 \\{b\\} a\\textbackslash{}b \\textbar{}p\\textbar{} "
     "x\\slash{}y a\\_b"},
    {"hard line break inside a paragraph, none at its end", "a  \nb  \n", 0, EXPORT_LATEX,
     "a\\\\\nb"},
    {"smart typography, English", "\"Hi\" 'yo' -- --- ... it's\n", EXT_SMART, EXPORT_LATEX,
     "``Hi'' `yo' -- --- {\\ldots} it's"},
    {"smart quotes, German", "\"Hi\" 'yo'\n", EXT_SMART, EXPORT_LATEX,
     "\u201eHi`` \u201ayo`", LANG_GERMAN},
    {"smart quotes, French", "\"Hi\" 'yo'\n", EXT_SMART, EXPORT_LATEX,
     "\u00abHi\u00bb 'yo'", LANG_FRENCH},
    {"plain quotes without smart", "\"Hi\" 'yo' ...\n", 0, EXPORT_LATEX, "''Hi'' 'yo' ..."},
    {"header with a label", "### Title\n", 0, EXPORT_LATEX, "\\section{Title}\n\\label{title}"},
    {"header without labels", "### Title\n", EXT_NO_LABELS, EXPORT_LATEX, "\\section{Title}"},
    {"manual header label", "## Sub [lbl]\n", 0, EXPORT_LATEX, "\\chapter{Sub}\n\\label{lbl}"},
    {"the rest of a longer opening marker is link text, escaped",
     "[#tag](http://x.org) [^up](http://y.org)\n", EXT_COMPATIBILITY, EXPORT_LATEX,
     "\\href{http://x.org}{\\#tag}\\footnote{\\href{http://x.org}{http:\\slash{}\\slash{}x.org}} "
     "\\href{http://y.org}{\\^{}up}\\footnote{\\href{http://y.org}{http:\\slash{}\\slash{}y.org}}"},
    {"links: internal, empty internal, external",
     "[text](#sec) [](#sec_a) [text](dir/page.html)\n", 0, EXPORT_LATEX,
     "text (\\autoref{sec}) \\autoref{sec_a} \\href{dir/page.html}{text}"
     "\\footnote{\\href{dir/page.html}{dir\\slash{}page.html}}"},
    {"automatic links, web and e-mail", "<http://x.org/a_b> <me@x.org>\n", 0, EXPORT_LATEX,
     "\\href{http://x.org/a_b}{http:\\slash{}\\slash{}x.org\\slash{}a\\_b} "
     "\\href{mailto:me@x.org}{me@x.org}"},
    {"URLs with '%' and '#' stay inside their arguments",
     "[a](http://x.org/a%20b#top) ![i](p%20q.png)\n", 0, EXPORT_LATEX,
     "\\href{http://x.org/a\\%20b\\#top}{a}\\footnote{\\href{http://x.org/a\\%20b\\#top}"
     "{http:\\slash{}\\slash{}x.org\\slash{}a\\%20b\\#top}} "
     "\\includegraphics[keepaspectratio,width=\\textwidth,height=0.75\\textheight]{p\\%20q.png}"},
    {"commands in a header are protected in the sectioning argument",
     "## See [it](http://x.org) and `c`\n", 0, EXPORT_LATEX,
     "\\chapter{See \\protect\\href{http://x.org}{it}\\protect\\footnote{\\protect\\href{"
     "http://x.org}{http:\\slash{}\\slash{}x.org}} and \\texttt{c}}\n\\label{seeithttp:x.organdc}"},
    {"figure with a percentage width; the same image inline",
     "![Alt](img.png width=\"50%\")\n\nSee ![Alt](img.png width=\"50%\") here.\n", 0,
     EXPORT_LATEX,
     "\\begin{figure}[htbp]\n\\centering\n"
     "\\includegraphics[keepaspectratio,width=0.5000\\textwidth,height=0.75\\textheight]{img.png}\n"
     "\\caption{Alt}\n\\end{figure}\n\nSee "
     "\\includegraphics[keepaspectratio,width=0.5000\\textwidth,height=0.75\\textheight]{img.png}"
     " here."},
    {"figure through a reference: title, label, pixels as points",
     "![Cap][r]\n\n[r]: b.png \"The title\" width=300PX height=\"20%\"\n", 0, EXPORT_LATEX,
     "\\begin{figure}[htbp]\n\\centering\n"
     "\\includegraphics[width=300pt,height=0.2000\\textheight]{b.png}\n"
     "\\caption[The title]{Cap}\n\\label{r}\n\\end{figure}"},
    {"figure without alt text or title", "![](c.png)\n", 0, EXPORT_LATEX,
     "\\begin{figure}[htbp]\n\\centering\n"
     "\\includegraphics[keepaspectratio,width=\\textwidth,height=0.75\\textheight]{c.png}\n"
     "\\end{figure}"},
    {"table with caption and label, alignments and a spanning cell",
     "| a | b | c |\n|:--|--:|:-:|\n| 1 | 2 | 3 |\n| 4 || 5 |\n\n[Results][tab1]\n", 0,
     EXPORT_LATEX,
     "\\begin{table}[htbp]\n\\begin{minipage}{\\linewidth}\n"
     "\\setlength{\\tymax}{0.5\\linewidth}\n\\centering\n\\small\n"
     "\\caption[tab1]{Results}\n\\label{tab1}\n"
     "\\begin{tabulary}{\\textwidth}{@{}lrc@{}} \\toprule\n"
     " a & b & c \\\\\n\\midrule\n\n"
     " 1 & 2 & 3 \\\\\n"
     "\\multicolumn{2}{l}{ 4 }& 5 \\\\\n"
     "\\bottomrule\n\n\\end{tabulary}\n\\end{minipage}\n\\end{table}"},
    {"tables of contents", "{{TOC:2-3}}\n\n{{TOC}}\n", 0, EXPORT_LATEX,
     "\\setcounter{tocdepth}{1}\n\\tableofcontents\n\n\\tableofcontents"},
    {"raw blocks and raw spans for LaTeX and for HTML",
     "```{=html}\n<b>x</b>\n```\n\n```{=latex}\n\\LaTeX\n```\n\n`code`{=latex} and "
     "`code`{=html}.\n",
     0, EXPORT_LATEX, "\\LaTeX\n\ncode and ."},
    {"code: fenced with a language, indented, and a span",
     "```python\nx = 1 % 2\n```\n\n    indented\n\n`a_b#c`\n", 0, EXPORT_LATEX,
     "\\begin{lstlisting}[language=python]\nx = 1 \\% 2\n\\end{lstlisting}\n\n"
     "\\begin{verbatim}\nindented\n\\end{verbatim}\n\n\\texttt{a\\_b\\#c}"},
    {"lists, quote, rule, definition list",
     "> quote\n\n***\n\n1. one\n2. two\n\n* a\n\nTerm\n: Def\n", 0, EXPORT_LATEX,
     "\\begin{quote}\nquote\n\\end{quote}\n\n"
     "\\begin{center}\\rule{3in}{0.4pt}\\end{center}\n\n"
     "\\begin{enumerate}\n\\item one\n\n\\item two\n\n\\end{enumerate}\n\n"
     "\\begin{itemize}\n\\item a\n\n\\end{itemize}\n\n"
     "\\begin{description}\n\\item[Term]\n\nDef\n\\end{description}\n"},
    {"CriticMarkup marked", "{++add++} {--del--} {>>com<<} {~~a~>b~~} {==hi==}\n", EXT_CRITIC,
     EXPORT_LATEX, "\\underline{add} \\sout{del} \\cmnote{com} \\sout{a}\\underline{b} \\hl{hi}"},
    {"CriticMarkup accepted", "{++add++} {--del--} {>>com<<} {~~a~>b~~} {==hi==}\n",
     EXT_CRITIC | EXT_CRITIC_ACCEPT, EXPORT_LATEX, "add   b hi"},
    {"CriticMarkup rejected", "{++add++} {--del--} {>>com<<} {~~a~>b~~} {==hi==}\n",
     EXT_CRITIC | EXT_CRITIC_REJECT, EXPORT_LATEX, " del  a hi"},
    {"CriticMarkup markers as text", "{++add++} {--del--}\n", 0, EXPORT_LATEX,
     "\\{++add++\\} \\{--del--\\}"},
    {"scripts and math", "x^2^ H~2~O $a+b$ \\\\(x\\\\) $$\\begin{align}x\\end{align}$$\n", 0,
     EXPORT_LATEX,
     "x\\textsuperscript{2} H\\textsubscript{2}O $a+b$ \\(x\\) \\begin{align}x\\end{align}"},
    {"entities and escaped characters", "&#169; \\* \\  x\n", 0, EXPORT_LATEX,
     "\\&\\#169; * ~ x"},
    {"a footnote referenced twice writes its text twice",
     "A[^n] and again[^n].\n\n[^n]: Note text.\n", EXT_NOTES, EXPORT_LATEX,
     "A\\footnote{Note text.} and again\\footnote{Note text.}."},
    {"citations: author form, locator with two parts, not cited, bibliography",
     "[#smith;] [p. 1\\]\\[2][#smith] [notcited][#doe]\n\n[#smith]: Smith\n[#doe]: Doe\n",
     EXT_NOTES, EXPORT_LATEX,
     "\\citet{smith} ~\\citep[p. 1][2]{smith} ~\\nocite{doe}\n\n"
     "\\begin{thebibliography}{0}\n\n\\bibitem{smith}\nSmith\n\n\\bibitem{doe}\nDoe\n"
     "\\end{thebibliography}"},
    {"abbreviations and inline glossary entries, each description right after its brace",
     "[>HTML] [>(CSS) Cascading Style Sheets] [?(Term) A definition] [>HTML] [^1] [?(Two) B]\n\n"
     "[^1]: N\n[>HTML]: Hyper Text\n",
     EXT_NOTES, EXPORT_LATEX,
     "\\gls{HTML} \\newacronym{CSS}{CSS}{Cascading Style Sheets}\\gls{CSS} "
     "\\newglossaryentry{Term}{name=Term, description={A definition}}\\gls{Term} \\gls{HTML} "
     "\\footnote{N} \\newglossaryentry{Two}{name=Two, description={B}}\\gls{Two}"},
    {"note references without notes keep their text, escaped",
     "[^n] [#c] [%v]\n", 0, EXPORT_LATEX, "{[\\^{}n]} {[\\#c]} {[\\%v]}"},
    {"an internal reference keeps only what a label may hold",
     "[a](#Lists_(/)) [b](#x%y)\n", 0, EXPORT_LATEX,
     "a (\\autoref{Lists_(/)}) b (\\autoref{xy})"},
    {"every hash of a run inside a code span is escaped", "`### x`\n", 0, EXPORT_LATEX,
     "\\texttt{\\#\\#\\# x}"},
    {"markers inside a code span are escaped", "`a[#b] [%c] [^d]`\n", EXT_NOTES, EXPORT_LATEX,
     "\\texttt{a[\\#b] [\\%c] [\\^{}d]}"},
    {"variables", "Title: T_1\nDate: now\n\n[%title] [%nope]\n", EXT_SNIPPET, EXPORT_LATEX,
     "T\\_1 {[\\%nope]}"},
    // A footnote's text is a command's argument: no float, no verbatim text.
    {"a figure in a footnote is written inline", "A[^n]\n\n[^n]: x\n\n    ![P](p.png)\n",
     EXT_NOTES, EXPORT_LATEX,
     "A\\footnote{x\n\n"
     "\\includegraphics[keepaspectratio,width=\\textwidth,height=0.75\\textheight]{p.png}}"},
    {"a table in a footnote has no float, its caption a line above it",
     "A[^n]\n\n[^n]: x\n\n    | a |\n    |---|\n    | 1 |\n\n    [Cap][c]\n", EXT_NOTES,
     EXPORT_LATEX,
     "A\\footnote{x\n\n\\begin{minipage}{\\linewidth}\n\\setlength{\\tymax}{0.5\\linewidth}\n"
     "\\centering\n\\small\n{Cap}\\\\\n\\label{c}\n"
     "\\begin{tabulary}{\\textwidth}{@{}l@{}} \\toprule\n a \\\\\n\\midrule\n\n 1 \\\\\n"
     "\\bottomrule\n\n\\end{tabulary}\n\\end{minipage}}"},
    {"code in a footnote: typewriter lines, blanks kept, special characters escaped",
     "A[^n]\n\n[^n]: x\n\n        a  b % {c}\n\n          _d_\n", EXT_NOTES, EXPORT_LATEX,
     "A\\footnote{x\n\n\\texttt{a\\ \\ b\\ \\textbackslash{}\\%\\ \\{c\\}\\\\\n\\mbox{}\\\\\n"
     "\\ \\ \\_d\\_}}"},
    {"memoir: a listing in a footnote", "A[^n]\n\n[^n]: x\n\n    ```c\n    int x;\n    ```\n",
     EXT_NOTES, EXPORT_MEMOIR, "A\\footnote{x\n\n\\texttt{int\\ x;}}"},
    // Beamer
    {"beamer: a slide", "### Slide\n\nText\n", 0, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\n\\frametitle{Slide}\n\\label{slide}\n\nText\n\\end{frame}\n\n"},
    {"beamer: parts, sections, frames and article groups",
     "# Part\n\n### One\n\n#### Sub\n\nmore\n\n### Two\n\n## Sec\n\nend\n", 0, EXPORT_BEAMER,
     "\\part{Part}\n\\label{part}\n\n"
     "\\begin{frame}[fragile]\n\\frametitle{One}\n\\label{one}\n\n"
     "\\mode<article>{\\emph{Sub}\n\\label{sub}\n\nmore\n\n}\n\n\\end{frame}\n\n"
     "\\begin{frame}[fragile]\n\\frametitle{Two}\n\\label{two}\n\n\\end{frame}\n\n"
     "\\section{Sec}\n\\label{sec}\n\n\\begin{frame}[fragile]\nend\n\\end{frame}\n\n"},
    {"beamer: base header level 2", "Base Header Level: 2\n\n# S\n\n## F\n", 0, EXPORT_BEAMER,
     "\\section{S}\n\\label{s}\n\n\\begin{frame}[fragile]\n\\frametitle{F}\n\\label{f}\n"
     "\\end{frame}\n\n"},
    {"beamer: no headers, one frame of its own; a code block as in LaTeX", "Text\n\n    code\n",
     0, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\nText\n\n\\begin{verbatim}\ncode\n\\end{verbatim}\n\\end{frame}\n\n"},
    {"beamer: content before the first frame and after a section goes into frames of its own",
     "Intro\n\n- a\n\n### S\n\nText\n\n## Sec\n\n> q\n", 0, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\nIntro\n\n\\begin{itemize}\n\\item a\n\n\\end{itemize}\n\n"
     "\\end{frame}\n\n\\begin{frame}[fragile]\n\\frametitle{S}\n\\label{s}\n\nText\n\n"
     "\\end{frame}\n\n\\section{Sec}\n\\label{sec}\n\n"
     "\\begin{frame}[fragile]\n\\begin{quote}\nq\n\\end{quote}\n\\end{frame}\n\n"},
    {"beamer: a frame of its own keeps content starting with a bracket from its options",
     "[x] text\n", 0, EXPORT_BEAMER, "\\begin{frame}[fragile]\\relax\n{[x]} text\n\\end{frame}\n\n"},
    {"beamer: a block that writes nothing opens no frame", "<div>x</div>\n\n### S\n", 0,
     EXPORT_BEAMER, "\\begin{frame}[fragile]\n\\frametitle{S}\n\\label{s}\n\\end{frame}\n\n"},
    {"beamer: the bibliography is a frame of its own",
     "### S\n\n[#a]\n\n[#a]: A book\n", EXT_NOTES, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\n\\frametitle{S}\n\\label{s}\n\n~\\citep{a}\n\\end{frame}\n\n"
     "\\part{Bibliography}\n\\begin{frame}[allowframebreaks]\n\\frametitle{Bibliography}\n"
     "\\def\\newblock{}\n\\begin{thebibliography}{0}\n\n\\bibitem{a}\nA book\n"
     "\\end{thebibliography}\n\\end{frame}"},
    {"beamer: a footnote's paragraphs are ended by \\endgraf, the footnote takes no blank line",
     "A[^n] b.\n\n[^n]: x\n\n    y\n", EXT_NOTES, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\nA\\footnote{x\n\\endgraf\ny} b.\n\\end{frame}\n\n"},
    {"beamer: a footnote in a footnote has its paragraphs ended by \\endgraf too",
     "A[^n] b.\n\n[^n]: x[^m]\n\n    y\n\n[^m]: p\n\n    q\n", EXT_NOTES, EXPORT_BEAMER,
     "\\begin{frame}[fragile]\nA\\footnote{x\\footnote{p\n\\endgraf\nq}\n\\endgraf\ny} b.\n"
     "\\end{frame}\n\n"},
    {"a LaTeX footnote keeps its blank line", "A[^n] b.\n\n[^n]: x\n\n    y\n", EXT_NOTES,
     EXPORT_LATEX, "A\\footnote{x\n\ny} b."},
    {"latex mode beamer switches the writer",
     "LaTeX Mode: beamer\n\n### S\n", EXT_SNIPPET, EXPORT_LATEX,
     "\\begin{frame}[fragile]\n\\frametitle{S}\n\\label{s}\n\\end{frame}\n\n"},
    // Memoir
    {"memoir: chapter and indented code", "## Chapter One\n\n    code\n", 0, EXPORT_MEMOIR,
     "\\chapter{Chapter One}\n\\label{chapterone}\n\n"
     "\\begin{adjustwidth}{2.5em}{2.5em}\\begin{verbatim}\ncode\n\\end{verbatim}\n"
     "\\end{adjustwidth}"},
    {"memoir: fenced code with and without a language, raw filter",
     "```c\nint x;\n```\n\n```\nplain\n```\n\n```{=latex}\n\\raw\n```\n", 0, EXPORT_MEMOIR,
     "\\begin{adjustwidth}{2.5em}{2.5em}\n\\begin{lstlisting}[language=c]\nint x;\n"
     "\\end{lstlisting}\n\\end{adjustwidth}\n\n"
     "\\begin{adjustwidth}{2.5em}{2.5em}\n\\begin{verbatim}\nplain\n\\end{verbatim}\n"
     "\\end{adjustwidth}\n\n\\raw\n"},
    {"memoir: a listing without a line has no indenting frame", "```c\n```\n\n```c\n\n```\n",
     0, EXPORT_MEMOIR,
     "\\begin{lstlisting}[language=c]\n\\end{lstlisting}\n\n"
     "\\begin{adjustwidth}{2.5em}{2.5em}\n\\begin{lstlisting}[language=c]\n\n"
     "\\end{lstlisting}\n\\end{adjustwidth}"},
    {"memoir: code inside a list item as in LaTeX", "* item\n\n        nested\n", 0,
     EXPORT_MEMOIR,
     "\\begin{itemize}\n\\item item\n\n\\begin{verbatim}\nnested\n\\end{verbatim}\n\n"
     "\\end{itemize}"},
};

// Carries no state: the fixture exists to give TEST_P its parameter type, so the rows cannot
// influence one another through it.
class LatexGolden : public ::testing::TestWithParam<GoldenCase> {};

// Runs once per row of golden_cases and compares the whole output, so a single blank or line feed
// too many fails.
TEST_P(LatexGolden, ConvertsByteForByte) {
    const GoldenCase& c = GetParam();
    // The table leaves out the line feed that ends a conversion, so it is added here. A Beamer row
    // ending in "\end{frame}\n\n" therefore expects three line feeds in the output. The row's name
    // goes into the message because GoldenCase has no printer, and GoogleTest would show its raw
    // bytes instead.
    EXPECT_EQ(convert(c.markdown, c.extensions, c.format, c.language), std::string(c.latex) + "\n")
        << c.name;
}

// ValuesIn copies the rows into the suite; the copies still point to the string literals, which
// live as long as the program. The lambda builds each test's name from its row.
INSTANTIATE_TEST_SUITE_P(Cases, LatexGolden, ::testing::ValuesIn(golden_cases),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) {
                             std::string name;
                             // GoogleTest accepts just letters, digits and underscores in a
                             // parameter's name, so the rest is replaced: "beamer: a slide"
                             // becomes "beamer__a_slide". The cast is needed because isalnum is
                             // undefined for negative values, which a plain char may hold.
                             for (const char* p = info.param.name; *p; ++p)
                                 name += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             // Names must be unique within the suite, and two that differ in
                             // punctuation alone would become equal. The index keeps them apart:
                             // "header with a label", the seventh row, ends as
                             // "header_with_a_label_6".
                             return name + "_" + std::to_string(info.index);
                         });

// Pins what surrounds the body when metadata asks for a document. The extensions are 0 throughout:
// the Title line alone brings \end{document}, whereas the "variables" case above has a Title too
// but passes EXT_SNIPPET and gets no frame.
TEST(LatexDocument, CompleteDocumentFrame) {
    EXPECT_EQ(convert("Title: A & B\n\nBody\n", 0, EXPORT_LATEX),
              "\\def\\mytitle{A \\& B}\n\nBody\n\n\\end{document}\n");

    // Mixes keys that are handled differently: Affiliation and Author are escaped (X_Y becomes
    // X\_Y), LaTeX Header is passed on raw so that its command survives, and Base Header Level
    // writes nothing.
    const char* configured = "LaTeX Config: article\nBase Header Level: 2\nAffiliation: X_Y\n"
                             "Author: A_B\nLaTeX Header: \\usepackage{x}\nBibtex: refs\n\nBody\n";
    // The configuration name yields three inputs: the leader before the definitions, the begin
    // file between definitions and body, and the footer after the body. The definitions in between
    // keep the order of the metadata, so a reordering of the keys would change this text.
    EXPECT_EQ(convert(configured, 0, EXPORT_LATEX),
              "\\input{orv6-article-leader}\n\\def\\affiliation{X\\_Y}\n\\def\\myauthor{A\\_B}\n"
              "\\usepackage{x}\n\\def\\bibliocommand{\\bibliography{refs}}\n"
              "\\input{orv6-article-begin}\n\nBody\n\n\\input{orv6-article-footer}\n"
              "\\end{document}\n");

    // A leader and a footer of their own take the configuration's places.
    EXPECT_EQ(convert("LaTeX Config: article\nLaTeX Leader: my-leader\nLaTeX Footer: foot\n\nB\n",
                      0, EXPORT_MEMOIR),
              "\\input{my-leader}\n\\input{orv6-article-begin}\n\nB\n\n\\input{foot}\n\n"
              "\\end{document}\n");

    // Beamer closes differently: the last frame has to end first, then \mode<all> comes before
    // \end{document} and \mode* follows it on the same line.
    EXPECT_EQ(convert("Title: T\n\n### S\n", 0, EXPORT_BEAMER),
              "\\def\\mytitle{T}\n\n\\begin{frame}[fragile]\n\\frametitle{S}\n\\label{s}\n"
              "\\end{frame}\n\n\\mode<all>\n\\end{document}\\mode*\n\n");
}

// The note defines beta before alpha and refers to them in that order, so an output in source
// order would fail. X is defined but not referred to in the text, and its acronym is expected all
// the same.
TEST(LatexDocument, GlossaryDefinitionsSortedOnceEachAndNoBibliographyWithoutCitations) {
    const std::string out =
        convert("Title: G\n\n[?beta] [?alpha]\n\n[?beta]: B def\n[?alpha]: A def\n\n[>X]: Ex\n",
                EXT_NOTES, EXPORT_LATEX);
    // The definitions stand after \mytitle and before the body, ahead of the \gls commands that
    // use them: alpha, then beta, then the acronym.
    EXPECT_EQ(out, "\\def\\mytitle{G}\n\\longnewglossaryentry{alpha}{name=alpha}{A def}\n\n"
                   "\\longnewglossaryentry{beta}{name=beta}{\n\nB def}\n\n"
                   "\\newacronym{X}{X}{Ex}\n\n\n\\gls{beta} \\gls{alpha}\n\n\\end{document}\n");
    // Notes are enabled here, yet nothing is cited, and glossary entries must not count as
    // citations. The exact comparison above implies this already; stated by itself, the rule still
    // holds when that expected text is updated.
    EXPECT_EQ(out.find("thebibliography"), std::string::npos);
}

// Verbatim environments cannot stand inside a command's argument in LaTeX. The eight blanks make a
// code block within the definition (four continue the note, four mark code), and it has to come
// out as \texttt, as code in a footnote does.
TEST(LatexDocument, AGlossaryDefinitionIsAnArgumentAndHoldsNoVerbatimText) {
    EXPECT_EQ(convert("Title: G\n\n[?t]\n\n[?t]: d\n\n        code\n", EXT_NOTES, EXPORT_LATEX),
              "\\def\\mytitle{G}\n\\longnewglossaryentry{t}{name=t}{d\n\n\\texttt{code}}\n\n\n"
              "\\gls{t}\n\n\\end{document}\n");
}

// Counts '{' and '}' that are not escaped by a backslash.
int brace_balance(const std::string& latex) {
    // Goes up for an opening brace and down for a closing one: 0 means as many of each, a positive
    // result counts openings left over, a negative one surplus closings.
    int depth = 0;
    for (size_t i = 0; i < latex.size(); ++i) {
        // Steps over the character after a backslash, so "\{" is not counted, while in "\\{" the
        // second backslash is the one skipped and the brace counts. A backslash at the very end
        // moves the index past the size, which ends the loop without a read.
        if (latex[i] == '\\') {
            ++i;
            continue;
        }
        if (latex[i] == '{') ++depth;
        if (latex[i] == '}') --depth;
    }
    return depth;
}

// A header's level is its own level plus the base level minus 1, and results beyond the sectioning
// commands are clamped. '# Low' with base 0 gives 0 and with base -40 gives -40, both \part; six
// hashes with LaTeX Header Level 5 give 10, and the underlined header (level 2) with base 99 gives
// 100, both \subparagraph. Beamer ends at \emph.
TEST(LatexSectioning, LevelsOutsideTheCommandsTakeTheNearestOne) {
    struct Case {
        const char* markdown;
        unsigned short format;
        // The complete output, with its final line feed, unlike the field of the same name in
        // GoldenCase.
        const char* latex;
    };
    const Case cases[] = {
        {"Base Header Level: 0\n\n# Low\n", EXPORT_LATEX, "\\part{Low}\n\\label{low}\n"},
        {"Base Header Level: -40\n\n# Low\n", EXPORT_MEMOIR, "\\part{Low}\n\\label{low}\n"},
        {"LaTeX Header Level: 5\n\n###### Deep\n", EXPORT_LATEX,
         "\\subparagraph{Deep}\n\\label{deep}\n"},
        {"Base Header Level: 99\n\nDeep\n----\n", EXPORT_LATEX,
         "\\subparagraph{Deep}\n\\label{deep}\n"},
        {"Base Header Level: 9\n\n# Deep\n", EXPORT_BEAMER, "\\emph{Deep}\n\\label{deep}\n"},
    };
    for (const Case& c : cases) {
        // EXT_SNIPPET keeps the document frame out, so the expected text is just the heading and
        // its label.
        const std::string out = convert(c.markdown, EXT_SNIPPET, c.format);
        EXPECT_EQ(out, c.latex) << c.markdown;
        // Some Beamer levels open a brace group, such as \mode<article>{, that must be closed
        // later. The count catches an opening without its closing, or the reverse, at levels
        // outside the normal range.
        EXPECT_EQ(brace_balance(out), 0) << c.markdown;
    }
}

// LaTeX stops at a seventh list inside lists and at a fifth level of bullets or of
// numbers; Beamer at a fourth level of bullets and numbers together. A list past
// the limit writes its items into the innermost open list.
TEST(LatexLists, ListsPastTheClassLimitJoinTheInnermostOpenList) {
    struct Case {
        const char* name;
        const char* markdown;
        unsigned short format;
        // Holds the final line feed as well, so the loop below compares it without adding one.
        const char* latex;
    };
    // Each case goes one step past a limit, or just fits it. Five nested bullets open four itemize
    // environments, and item 5 is written into the fourth. One bullet level and two numbered ones
    // fill Beamer's three, so item 4 joins the inner enumerate, while LaTeX still opens an itemize
    // for it. Quotes and definition lists count towards the six as well: the seventh quote opens
    // nothing, and a definition inside six quotes writes its \item[T] straight into the sixth.
    const Case cases[] = {
        {"a fifth level of bullets", "- 1\n    - 2\n        - 3\n            - 4\n                - 5\n",
         EXPORT_LATEX,
         "\\begin{itemize}\n\\item 1\n\n\\begin{itemize}\n\\item 2\n\n\\begin{itemize}\n\\item 3\n\n"
         "\\begin{itemize}\n\\item 4\n\n\\item 5\n\n"
         "\\end{itemize}\n\n\\end{itemize}\n\n\\end{itemize}\n\n\\end{itemize}\n"},
        {"beamer: a fourth level of bullets",
         "- 1\n    - 2\n        - 3\n            - 4\n                - 5\n", EXPORT_BEAMER,
         "\\begin{frame}[fragile]\n"
         "\\begin{itemize}\n\\item 1\n\n\\begin{itemize}\n\\item 2\n\n\\begin{itemize}\n\\item 3\n\n"
         "\\item 4\n\n\\item 5\n\n"
         "\\end{itemize}\n\n\\end{itemize}\n\n\\end{itemize}\n\\end{frame}\n\n\n"},
        {"beamer: numbers count as bullet levels", "- 1\n    1. 2\n        1. 3\n            - 4\n",
         EXPORT_BEAMER,
         "\\begin{frame}[fragile]\n"
         "\\begin{itemize}\n\\item 1\n\n\\begin{enumerate}\n\\item 2\n\n\\begin{enumerate}\n\\item 3\n\n"
         "\\item 4\n\n"
         "\\end{enumerate}\n\n\\end{enumerate}\n\n\\end{itemize}\n\\end{frame}\n\n\n"},
        {"the same mixed list fits LaTeX", "- 1\n    1. 2\n        1. 3\n            - 4\n",
         EXPORT_LATEX,
         "\\begin{itemize}\n\\item 1\n\n\\begin{enumerate}\n\\item 2\n\n\\begin{enumerate}\n\\item 3\n\n"
         "\\begin{itemize}\n\\item 4\n\n\\end{itemize}\n\n"
         "\\end{enumerate}\n\n\\end{enumerate}\n\n\\end{itemize}\n"},
        {"four bullets and three numbers: the seventh list",
         "- 1\n    - 2\n        - 3\n            - 4\n                1. 5\n                    1. 6\n"
         "                        1. 7\n",
         EXPORT_MEMOIR,
         "\\begin{itemize}\n\\item 1\n\n\\begin{itemize}\n\\item 2\n\n\\begin{itemize}\n\\item 3\n\n"
         "\\begin{itemize}\n\\item 4\n\n\\begin{enumerate}\n\\item 5\n\n\\begin{enumerate}\n\\item 6\n\n"
         "\\item 7\n\n"
         "\\end{enumerate}\n\n\\end{enumerate}\n\n"
         "\\end{itemize}\n\n\\end{itemize}\n\n\\end{itemize}\n\n\\end{itemize}\n"},
        {"a seventh quote, and a list in it", "> > > > > > > q\n> > > > > > > - a\n",
         EXPORT_LATEX,
         "\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n"
         "\\begin{quote}\nq\n\n\\item a\n"
         "\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n"},
        {"definitions six quotes deep",
         "> > > > > > T\n> > > > > > : D\n> > > > > >\n> > > > > > U\n> > > > > > : E\n",
         EXPORT_LATEX,
         "\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n\\begin{quote}\n"
         "\\begin{quote}\n\\item[T]\n\nD\n\n\\item[U]\n\nE\n"
         "\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n\\end{quote}\n"},
    };
    // Comparing the whole text also proves the closings: a list that opened no environment must
    // not write an \end either, or the innermost open list would be closed too early.
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.markdown, 0, c.format), c.latex) << c.name;
}

// Builds a locale whose decimal point is a comma into `dir`, for this test only.
bool make_comma_locale(const std::string& dir) {
    // The locale compiler runs as a separate program, so a machine without it makes this function
    // return false instead of breaking the test.
    const pid_t child = fork();
    if (child == 0) {
        // The output path ends in the name that setlocale is later asked for, and its directory is
        // what LOCPATH will point to; the two have to agree. The arguments must end with a null
        // pointer of type char*.
        execlp("localedef", "localedef", "-i", "de_DE", "-f", "UTF-8",
               (dir + "/de_DE.UTF-8").c_str(), static_cast<char*>(nullptr));
        // Reached just when the program could not be started. _exit leaves without running the
        // exit handlers or flushing the buffers copied from the test process, and 127 lies above
        // the highest status accepted below.
        _exit(127);
    }
    int status = 0;
    // The order of the conditions matters. A failed fork gives -1, and waitpid(-1) would wait for
    // any child, so that is ruled out first; the status is examined after waitpid has filled it
    // in.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) <= 1; // 1: written with warnings
}

// Puts a decimal comma into both the C and the C++ locale, converts, restores both, and checks the
// result last, so that a failed expectation cannot leave the changed locale to later tests.
TEST(LatexNumbers, AreWrittenInTheCLocaleWhateverTheUsersLocale) {
    // The two widths and the depth are numbers the writer has to format: 33.3% becomes 0.3330 and
    // 50% becomes 0.5000. A comma would do more than look wrong, since it separates the options of
    // \includegraphics. TOC:1 gives a depth of -1, as 2-3 gives 1 in the golden table: the last
    // level minus 2.
    const char* note = "![A](a.png width=\"33.3%\" height=\"50%\")\n\n{{TOC:1}}\n";
    const std::string expected =
        "\\begin{figure}[htbp]\n\\centering\n"
        "\\includegraphics[width=0.3330\\textwidth,height=0.5000\\textheight]{a.png}\n"
        "\\caption{A}\n\\end{figure}\n\n\\setcounter{tocdepth}{-1}\n\\tableofcontents\n";

    // mkdtemp replaces the six X in place, so the string has to be writable.
    std::string dir = testing::TempDir() + "latex-locale-XXXXXX";
    // Stops the test here on failure, because the steps below build into this directory and
    // finally delete it.
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const char* saved_path = getenv("LOCPATH");
    // With a null second argument setlocale just reports the current setting. The name is copied
    // at once, since a later setlocale call may overwrite the buffer it points to.
    const std::string saved_numeric = setlocale(LC_NUMERIC, nullptr);
    // An installed German locale is used when there is one; setlocale returns null and changes
    // nothing when there is none, and a locale is then built.
    bool comma = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    if (!comma && make_comma_locale(dir)) {
        // Has to be set before the second attempt, because setlocale looks up LOCPATH when it
        // loads a locale.
        setenv("LOCPATH", dir.c_str(), 1);
        comma = setlocale(LC_NUMERIC, "de_DE.UTF-8") != nullptr;
    }
    // Makes sure that the locale really has the comma; with a point the comparison below would
    // pass without testing anything.
    if (comma) EXPECT_EQ(*localeconv()->decimal_point, ',');
    // The C++ global locale too, with a comma for its decimal point.
    struct Comma : std::numpunct<char> {
        // Overrides the one facet member that streams ask for the decimal point; the other number
        // rules stay as they are.
        char do_decimal_point() const override { return ','; }
    };
    // The new locale owns the facet and deletes it with its last copy, so no delete is needed
    // here. The call returns the former global locale, kept for the restoration.
    const std::locale saved_global = std::locale::global(std::locale(std::locale(), new Comma));
    const std::string out = convert(note, 0, EXPORT_LATEX);
    // Comes before the C setting is restored: installing a named C++ locale also calls setlocale
    // for every category, which would undo an LC_NUMERIC put back earlier.
    std::locale::global(saved_global);
    setlocale(LC_NUMERIC, saved_numeric.c_str());
    // A null pointer means that the variable was not set before, so it is removed again rather
    // than left empty.
    if (saved_path)
        setenv("LOCPATH", saved_path, 1);
    else
        unsetenv("LOCPATH");
    // Runs whether or not a locale was built, since mkdtemp has created the directory in either
    // case.
    std::filesystem::remove_all(dir);

    // Checked before the skip: even without a C locale that has a comma, the C++ one was in force,
    // and wrong output still has to fail.
    EXPECT_EQ(out, expected);
    if (!comma) GTEST_SKIP() << "no locale with a decimal comma could be made (localedef)";
}

// Hands a small token tree straight to the LaTeX writer, with an error sink in the scratch pad,
// and checks three things: stderr stays empty, the text around the unknown token is written, and
// the sink receives both the message and the token's description.
TEST(LatexWriter, ATokenWithoutARuleIsReportedAndTheRestWritten) {
    DStringPtr out = make_d_string("");
    scratch_pad shared;
    std::string reported;
    // The lambda captures nothing; the string it appends to arrives through the context pointer,
    // set below, and is cast back here. Both must be in place before the export starts.
    shared.own_state.errors.report = [](void* context, const char* message) {
        *static_cast<std::string*>(context) += message;
    };
    shared.own_state.errors.context = &reported;
    // A hand-made paragraph: text, a line type no writer has a rule for, text.
    TokenPtr para(token_new(BLOCK_PARA, 0, 2));
    // Tokens hold a type, a start and a length into the source "ab": this one covers 'a', the last
    // one 'b'.
    token_append_child(para.get(), token_new(TEXT, 0, 1));
    // Covers no bytes (start 1, length 0), so the two letters must come out side by side. The
    // expected message contains this type's number, 6, and its place, 1:0; renumbering the token
    // types changes that text.
    token_append_child(para.get(), token_new(LINE_PLAIN, 1, 0));
    token_append_child(para.get(), token_new(TEXT, 1, 1));
    // Captured to prove that a message goes to the sink and not to stderr as well.
    testing::internal::CaptureStderr();
    orv_export_token_latex(out.get(), "ab", para.get(), &shared);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(d_string_view(out.get()), "ab");
    // The token described with the message, through the sink as well.
    EXPECT_EQ(reported, "Unknown token type: 6\n* (6) 1:0\t''\n");
}

// Footnotes in a table's minipage are lettered a-z, and the table is set twice: more
// than 13 of them would pass "z", so they are numbered instead.
TEST(LatexWriter, ATableWithManyFootnotesNumbersThem) {
    const std::string renumber = "\\renewcommand{\\thempfootnote}{\\arabic{mpfootnote}}\n";
    // One count on each side of the limit: 13 footnotes set twice use 26 letters, exactly a to z,
    // while 14 would need 28.
    for (int links : {13, 14}) {
        std::string note = "| a |\n|---|\n";
        // One row per link; a link to an external address writes a footnote of its own, so the
        // number of rows is the number of footnotes.
        for (int i = 0; i < links; ++i)
            note += "| [x](http://x.org/" + std::to_string(i) + ") |\n";
        const std::string out = convert(note.c_str(), 0, EXPORT_LATEX);
        const size_t at = out.find(renumber);
        if (links <= 13) {
            EXPECT_EQ(at, std::string::npos) << out;
        } else {
            // Right after the minipage opens, before the table's first footnote.
            const std::string opening = "\\begin{minipage}{\\linewidth}\n";
            // Comparing positions, not just presence, pins the place: the counter's format has to
            // change before the first footnote in the minipage is set.
            EXPECT_EQ(at, out.find(opening) + opening.size()) << out;
        }
    }
}

// Note n0 is written once, n1 twice, n2 four times, so n39 alone would appear 2 to the power of 39
// times, about 550 billion. The test therefore also ends in reasonable time only if expansion
// stops.
TEST(LatexWriter, NestedFootnoteReferencesStopExpandingWithinTheAllowance) {
    // Every note refers to the next one twice: written out in full, the output
    // would double with each level.
    std::string note = "Start[^n0]\n\n";
    // Defines n0 to n39, each with two references to its successor; the last ones point to n40,
    // which has no definition.
    for (int i = 0; i < 40; ++i)
        note += "[^n" + std::to_string(i) + "]: x[^n" + std::to_string(i + 1) + "] y[^n" +
                std::to_string(i + 1) + "]\n";
    const std::string out = convert(note.c_str(), EXT_NOTES, EXPORT_LATEX);
    // The allowance is a fixed floor plus a share for each byte of the source; the 4096 leaves
    // room for what is still written once it is used up.
    EXPECT_LT(out.size(), kExpansionFloor + kExpansionPerSourceByte * note.size() + 4096);
    // The reader has to be told that text was left out, so the notice itself is required in the
    // output.
    EXPECT_NE(out.find("References are not expanded from here on"), std::string::npos);
    // Expansion stops deep inside nested \footnote arguments, and each one already opened still
    // has to be closed.
    EXPECT_EQ(brace_balance(out), 0);
}

} // namespace

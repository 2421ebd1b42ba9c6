// SPDX-License-Identifier: MIT
// orv-convert's command lines, run as a user runs them: each row gives the arguments
// and standard input, and the exit status, standard output and standard error expected.
// "@" at the start of an argument or message stands for the test's own folder.
#include "processor/d_string.h"
#include "processor/zip.h"
#include "tools/orv-convert/conversion.h"
#include "tools/orv-convert/options.h"
#include "tools/orv-convert/text_check.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Outcome {
    int status = -1;
    std::string out, err;
};

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

class OrvConvert : public testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/orv-convert-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        write_file(dir / "note.md", "# Title\n\nSome *text*.\n");
        write_file(dir / "bom.md", "\xEF\xBB\xBF# A\n");
        write_file(dir / "nul.md", std::string("a\0b\n", 4));
        write_file(dir / "bad.md", "\xEF\xBB\xBF"
                                   "ab\xC3(\n");
        write_file(dir / "including.md", "Before\n\n{{part.md}}\n\nAfter\n");
        write_file(dir / "part.md", "*Included*\n");
        fs::create_directory(dir / "folder");
        // 2 GiB without writing them: refused from its size alone, before any reading.
        const int fd = open((dir / "big.md").c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t{1} << 31), 0);
        close(fd);
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string expand(const std::string& text) const {
        std::string out;
        for (char c : text)
            out += c == '@' ? dir.string() + "/" : std::string(1, c);
        return out;
    }

    // Runs the program with standard input read from `input_file` (and standard output
    // written to `output_file`, when one is named, where the outcome shows none).
    Outcome run(const std::vector<std::string>& args, const fs::path& input_file,
                const fs::path& output_file = {}) const {
        std::vector<std::string> words{ORV_CONVERT_PROGRAM};
        for (const std::string& a : args)
            words.push_back(expand(a));
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        argv.push_back(nullptr);
        const fs::path out = output_file.empty() ? dir / ".stdout" : output_file;
        const fs::path err = dir / ".stderr";
        const pid_t pid = fork();
        if (pid == 0) {
            const int in = open(input_file.c_str(), O_RDONLY);
            const int o = open(out.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            const int e = open(err.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(126);
            dup2(in, STDIN_FILENO);
            dup2(o, STDOUT_FILENO);
            dup2(e, STDERR_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        Outcome result;
        int wait_status = 0;
        if (pid > 0 && waitpid(pid, &wait_status, 0) == pid && WIFEXITED(wait_status))
            result.status = WEXITSTATUS(wait_status);
        if (output_file.empty()) result.out = read_file(out);
        result.err = read_file(err);
        return result;
    }

    Outcome run_with_input(const std::vector<std::string>& args, const std::string& input) const {
        write_file(dir / ".stdin", input);
        return run(args, dir / ".stdin");
    }

    fs::path dir;
};

// What a wrong command line gets on standard error.
std::string usage(const std::string& message) {
    return "orv-convert: " + message + "; see orv-convert --help\n";
}

struct Row {
    std::vector<std::string> args;
    std::string input; // standard input; "<path" reads that file instead
    int status;
    std::optional<std::string> out; // not compared when absent
    std::string err;
};

TEST_F(OrvConvert, CommandLines) {
    const std::string title = "<h1 id=\"title\">Title</h1>\n\n<p>Some <em>text</em>.</p>\n";
    const std::string quoted = "<p>&#8220;x&#8221;</p>\n";
    const std::string german = "<p>&#8222;x&#8220;</p>\n";
    // One row per line reads as the table it is.
    // clang-format off
    const Row rows[] = {
        // Help and version go to standard output and succeed.
        {{"--help"}, "", 0, help_text(), ""},
        {{"-h"}, "", 0, help_text(), ""},
        {{"--version"}, "", 0, std::nullopt, ""},
        // Input from a file, from standard input, and from "-".
        {{"@note.md"}, "", 0, title, ""},
        {{}, "# Title\n\nSome *text*.\n", 0, title, ""},
        {{"-"}, "# Title\n\nSome *text*.\n", 0, title, ""},
        {{"--", "-"}, "# Title\n\nSome *text*.\n", 0, title, ""},
        {{}, "", 0, "\n", ""},
        // A byte-order mark is dropped alike from a file and from standard input.
        {{"-t", "source", "@bom.md"}, "", 0, "# A\n", ""},
        {{"-t", "source"}, "<@bom.md", 0, "# A\n", ""},
        // Formats, extensions and languages by name in any case, or by number.
        {{"-t", "HTML", "@note.md"}, "", 0, title, ""},
        {{"--format=0", "@note.md"}, "", 0, title, ""},
        {{"-t", "Source"}, "*x*", 0, "*x*", ""},
        {{"-x", "notes,SMART"}, "\"x\"", 0, quoted, ""},
        {{"-x", "24"}, "\"x\"", 0, quoted, ""},
        {{"--extensions", "0x18"}, "\"x\"", 0, quoted, ""},
        {{"-x", "smart", "-l", "DE"}, "\"x\"", 0, german, ""},
        {{"-x", "smart", "--language=german"}, "\"x\"", 0, german, ""},
        {{"-x", "smart", "-l", "2"}, "\"x\"", 0, german, ""},
        {{"-l", "6"}, "x", 0, "<p>x</p>\n", ""},
        // Without -x the preview's defaults (smart, notes, critic); -x 0 turns them off.
        {{}, "\"x\"", 0, quoted, ""},
        {{}, "a {++b++}", 0, "<p>a <ins>b</ins></p>\n", ""},
        {{"-x", "0"}, "a {++b++}", 0, "<p>a {++b++}</p>\n", ""},
        {{"-x", "0"}, "\"x\"", 0, "<p>&quot;x&quot;</p>\n", ""},
        {{"-x", "transclude", "@including.md"}, "", 0,
         "<p>Before</p>\n\n<p><em>Included</em></p>\n\n<p>After</p>\n", ""},
        // Wrong command lines: one line, status 2.
        {{"-l", "7"}, "x", 2, "", usage("unknown language '7' (0-6 or a name)")},
        {{"-l", "klingon"}, "x", 2, "", usage("unknown language 'klingon' (0-6 or a name)")},
        {{"-t", "13"}, "x", 2, "", usage("unknown format '13'")},
        {{"-t", "docx"}, "x", 2, "", usage("unknown format 'docx'")},
        {{"-x", "notes,bogus"}, "x", 2, "", usage("bad extensions 'notes,bogus'")},
        {{"-x", "0x10000000000000000"}, "x", 2, "", usage("bad extensions '0x10000000000000000'")},
        {{"-x", "-1"}, "x", 2, "", usage("bad extensions '-1'")},
        {{"-t"}, "x", 2, "", usage("option '-t' needs a value")},
        {{"--format"}, "x", 2, "", usage("option '--format' needs a value")},
        {{"-q"}, "x", 2, "", usage("unknown option '-q'")},
        {{"--bogus"}, "x", 2, "", usage("unknown option '--bogus'")},
        {{"@note.md", "@bom.md"}, "", 2, "", usage("more than one FILE")},
        // Inputs that cannot be notes: one line with the reason, status 1, nothing written.
        {{"@folder"}, "", 1, "", "orv-convert: cannot read @folder: Is a directory\n"},
        {{"@missing.md"}, "", 1, "", "orv-convert: cannot open @missing.md: No such file or directory\n"},
        {{"@note.md/x"}, "", 1, "", "orv-convert: cannot open @note.md/x: Not a directory\n"},
        {{"/dev/zero"}, "", 1, "", "orv-convert: cannot read /dev/zero: is a device, not a note\n"},
        {{"@big.md"}, "", 1, "", "orv-convert: cannot convert @big.md: 2147483648 bytes; notes must be smaller than 2 GiB\n"},
        {{}, "<@big.md", 1, "", "orv-convert: cannot convert standard input: 2147483648 bytes; notes must be smaller than 2 GiB\n"},
        // Doubtful bytes are converted with a warning (offsets count the byte-order mark).
        {{"@nul.md"}, "", 0, std::nullopt, "orv-convert: warning: @nul.md: NUL byte at offset 1\n"},
        {{"-t", "source"}, "<@bad.md", 0, "ab\xC3(\n", "orv-convert: warning: standard input: invalid UTF-8 at offset 5\n"},
        // A package is made without the files that cannot be read, which are named.
        {{"-t", "epub"}, "![a](nowhere.png)", 0, std::nullopt, "orv-convert: warning: Unable to store 'nowhere.png' in EPUB\n"},
    };
    // clang-format on
    for (const Row& row : rows) {
        std::string shown;
        for (const std::string& a : row.args)
            shown += " " + a;
        SCOPED_TRACE("orv-convert" + shown + (row.input.empty() ? "" : " < " + row.input));
        const Outcome r = row.input.rfind('<', 0) == 0 ? run(row.args, expand(row.input.substr(1)))
                                                       : run_with_input(row.args, row.input);
        EXPECT_EQ(r.status, row.status);
        if (row.out) {
            EXPECT_EQ(r.out, *row.out);
        }
        EXPECT_EQ(r.err, expand(row.err));
    }
}

// A long note's document is written while it is made, in many pieces, which together
// are the document; a device that keeps none of them fails the conversion with the
// system's reason, however far it got.
TEST_F(OrvConvert, ALongDocumentIsWrittenAsItIsMade) {
    std::string table = "| a | b |\n|---|---|\n";
    while (table.size() < (size_t{1} << 20))
        table += "| x | *y* [z](http://z.org) |\n";
    write_file(dir / "long.md", table);
    const Conversion whole = convert_note(table, ConversionRequest{});
    ASSERT_TRUE(whole.ok);
    const Outcome written = run({"@long.md"}, "/dev/null");
    EXPECT_EQ(written.status, 0);
    EXPECT_TRUE(written.out == whole.bytes)
        << written.out.size() << " bytes of " << whole.bytes.size();
    EXPECT_EQ(written.err, "");
    const Outcome full = run({"@long.md"}, "/dev/null", "/dev/full");
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "orv-convert: cannot write standard output: No space left on device\n");
}

// Every format code either converts or is refused with one line; a format the processor
// cannot write yet never looks like a success.
TEST_F(OrvConvert, EveryFormatConvertsOrIsRefusedWithOneLine) {
    for (int format = 0; format <= 12; ++format) {
        SCOPED_TRACE("format " + std::to_string(format));
        const Outcome r = run_with_input({"-t", std::to_string(format)}, "# Title\n");
        if (r.status == 0) {
            EXPECT_FALSE(r.out.empty());
            EXPECT_EQ(r.err, "");
        } else {
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.out, "");
            ASSERT_FALSE(r.err.empty());
            EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
            EXPECT_EQ(r.err.rfind("orv-convert: ", 0), 0u) << r.err;
        }
    }
}

TEST_F(OrvConvert, WritesTheLatexFamilyByName) {
    const struct {
        const char* name;
        const char* out;
    } rows[] = {
        {"latex", "\\section{T}\n\\label{t}\n"},
        {"memoir", "\\section{T}\n\\label{t}\n"},
        {"beamer", "\\begin{frame}[fragile]\n\\frametitle{T}\n\\label{t}\n\\end{frame}\n\n\n"},
    };
    for (const auto& row : rows) {
        const Outcome r = run_with_input({"-t", row.name}, "### T\n");
        EXPECT_EQ(r.status, 0) << row.name;
        EXPECT_EQ(r.out, row.out) << row.name;
        EXPECT_EQ(r.err, "") << row.name;
    }
}

// A package goes to standard output byte for byte, with the pictures found beside the
// note; the flat document is one XML text.
TEST_F(OrvConvert, OpenDocumentPackagesTakeTheirPicturesFromTheNotesFolder) {
    write_file(dir / "pic.png", "\x89PNG picture bytes");
    write_file(dir / "pictured.md", "# Title\n\n![A picture](pic.png)\n");
    const Outcome odt = run_with_input({"-t", "odt", "@pictured.md"}, "");
    ASSERT_EQ(odt.status, 0) << odt.err;
    EXPECT_EQ(odt.err, "");
    EXPECT_EQ(odt.out.substr(0, 4), std::string("PK\3\4"));
    EXPECT_EQ(odt.out.substr(30, 8 + 39), "mimetypeapplication/vnd.oasis.opendocument.text");
    DStringPtr manifest = make_d_string();
    ASSERT_NE(unzip_file_from_data(odt.out.data(), odt.out.size(), "META-INF/manifest.xml",
                                   manifest.get()),
              0);
    EXPECT_NE(d_string_view(manifest.get()).find("manifest:media-type=\"image/png\""),
              std::string_view::npos);

    const Outcome fodt = run_with_input({"-t", "fodt", "@pictured.md"}, "");
    ASSERT_EQ(fodt.status, 0) << fodt.err;
    EXPECT_EQ(fodt.out.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document ", 0), 0u);
    EXPECT_NE(fodt.out.find("<draw:image xlink:href=\"pic.png\""), std::string::npos);
}

TEST_F(OrvConvert, VersionNamesTheProjectAndTheProcessor) {
    const Outcome r = run_with_input({"--version"}, "");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("orv-convert (Zephnote) " ZEPHNOTE_VERSION "\nOrvelle processor ", 0), 0u)
        << r.out;
}

TEST(TextCheck, FindsTheFirstBadUtf8Sequence) {
    const struct {
        std::string text;
        std::optional<size_t> at;
    } cases[] = {
        {"plain ASCII", std::nullopt},
        {"Z\xC3\xBCrich \xE6\x9D\xB1 \xF0\x9F\x8C\xB1", std::nullopt}, // 2, 3 and 4 bytes
        {"ab\xFF", 2},                                                 // never a lead byte
        {"a\xC0\xAF", 1},                                              // overlong "/"
        {"a\xE0\x80\xAF", 1},                                          // overlong, 3 bytes
        {"a\xED\xA0\x80", 1},                                          // surrogate
        {"a\xF4\x90\x80\x80", 1},                                      // past U+10FFFF
        {"a\xE6\x9D", 1},                                              // cut short at the end
        {"a\xE6(\xB1", 1},                                             // bad continuation
        {"\x80", 0},                                                   // lone continuation
    };
    for (const auto& c : cases)
        EXPECT_EQ(first_invalid_utf8(c.text), c.at) << testing::PrintToString(c.text);
}

} // namespace

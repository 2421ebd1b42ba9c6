// SPDX-License-Identifier: MIT
// orv-convert: converts one Markdown note, from a file or standard input, and writes
// exactly the converted bytes to standard output. Every refusal is one line on standard
// error with the reason; see --help and the man page.
#include "processor/orvelle.h"
#include "tools/orv-convert/conversion.h"
#include "tools/orv-convert/note_input.h"
#include "tools/orv-convert/options.h"
#include "tools/orv-convert/text_check.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <getopt.h>
#include <string>
#include <unistd.h>

namespace {

// Exit statuses: kFailed covers reading, converting and writing, kUsage only wrong arguments.
constexpr int kConverted = 0;
constexpr int kFailed = 1;
constexpr int kUsage = 2;

// Hands the status back so that a caller can report and leave in one return statement.
int refuse(const std::string& message, int status) {
    std::fprintf(stderr, "orv-convert: %s\n", message.c_str());
    return status;
}

int usage_error(const std::string& message) {
    return refuse(message + "; see orv-convert --help", kUsage);
}

// On false, errno still holds the reason from write, and the callers read it for their message.
// Part of the bytes may already be out by then.
bool write_all(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (n < 0) {
            // The interrupted call wrote nothing, so the same bytes are tried again.
            if (errno == EINTR) continue;
            return false;
        }
        // write may take fewer bytes than it was offered: after 4 of 10, the loop goes on with the
        // other 6.
        bytes.remove_prefix(static_cast<size_t>(n));
    }
    return true;
}

int print(const std::string& text) {
    if (!write_all(text))
        return refuse(std::string("cannot write standard output: ") + std::strerror(errno),
                      kFailed);
    return kConverted;
}

std::string version_text() {
    return "orv-convert (Zephnote) " ZEPHNOTE_VERSION "\n"
           "Orvelle processor " +
           processor_version() +
           "\n"
           "Copyright (c) 2026 The Zephnote developers.\n"
           "License MIT: this is free software; you are free to change and redistribute it.\n";
}

// Reports at most one NUL and one invalid sequence, the first of each, and leaves the exit status
// alone. The offsets found count within note.text; mark_bytes is added back, so index 10 with a
// mark of 3 bytes prints as 13.
void warn_about(const NoteInput& note, const std::string& name) {
    if (const auto at = first_nul(note.text))
        std::fprintf(stderr, "orv-convert: warning: %s: NUL byte at offset %zu\n", name.c_str(),
                     *at + note.mark_bytes);
    if (const auto at = first_invalid_utf8(note.text))
        std::fprintf(stderr, "orv-convert: warning: %s: invalid UTF-8 at offset %zu\n",
                     name.c_str(), *at + note.mark_bytes);
}

} // namespace

int main(int argc, char** argv) {
    static const option kLongOptions[] = {
        {"format", required_argument, nullptr, 't'},
        {"extensions", required_argument, nullptr, 'x'},
        {"language", required_argument, nullptr, 'l'},
        {"help", no_argument, nullptr, 'h'},
        {"version", no_argument, nullptr, 'V'},
        {nullptr, 0, nullptr, 0},
    };
    ConversionRequest request;
    // The default set; -x replaces it rather than adding to it.
    request.extensions = kApplicationExtensions;
    opterr = 0; // one message of our own per wrong argument
    int opt = 0;
    // The leading colon in the option string makes getopt_long return ':' for a missing value,
    // which keeps that case apart from an unknown option.
    while ((opt = getopt_long(argc, argv, ":t:x:l:hV", kLongOptions, nullptr)) != -1) {
        switch (opt) {
        case 't':
            if (const auto format = parse_format(optarg))
                request.format = *format;
            else
                return usage_error(std::string("unknown format '") + optarg + "'");
            break;
        case 'x':
            if (const auto bits = parse_extensions(optarg))
                request.extensions = *bits;
            else
                return usage_error(std::string("bad extensions '") + optarg + "'");
            break;
        case 'l':
            if (const auto language = parse_language(optarg))
                request.language = *language;
            else
                return usage_error(std::string("unknown language '") + optarg +
                                   "' (0-6 or a name)");
            break;
        case 'h':
            // Leaves at once: a wrong option before this one has already been refused, and
            // whatever follows it is not looked at.
            return print(help_text());
        case 'V':
            return print(version_text());
        case ':':
            return usage_error(std::string("option '") + argv[optind - 1] + "' needs a value");
        default: // an unknown short option is in optopt; a long one is the last argument read
            return usage_error("unknown option '" +
                               (optopt ? std::string("-") + static_cast<char>(optopt)
                                       : std::string(argv[optind - 1])) +
                               "'");
        }
    }
    if (argc - optind > 1) return usage_error("more than one FILE");

    // No FILE and a plain "-" both mean standard input.
    const std::string path = optind < argc ? argv[optind] : "-";
    const bool from_stdin = path == "-";
    const std::string name = from_stdin ? "standard input" : path;
    const NoteInput note = from_stdin ? read_standard_input() : read_note_file(path.c_str());
    if (!note.error.empty()) return refuse(note.error, kFailed);
    // Runs before the conversion, so these warnings appear even when the conversion then fails.
    if (!(request.extensions & EXT_SOURCE_ITMZ)) warn_about(note, name); // a map is zip bytes

    // Left empty for standard input, which makes convert_note use "." as the folder; "notes/a.md"
    // gives "notes".
    if (!from_stdin) request.source_path = path;
    // The document is written as it is made: a long note's is never held whole.
    int write_error = 0;
    const Conversion result = convert_note(note.text, request, [&](std::string_view piece) {
        if (write_all(piece)) return true;
        // Saved right away, because calls made before the converter returns could overwrite errno.
        write_error = errno;
        return false;
    });
    // Tested before result.ok so that a failed write is reported with the system's own reason and
    // not with the converter's message.
    if (write_error)
        return refuse(std::string("cannot write standard output: ") + std::strerror(write_error),
                      kFailed);
    // Pieces written before the failure stay on standard output; the nonzero status is what tells
    // a caller that the output is incomplete.
    if (!result.ok) return refuse(result.error, kFailed);
    // Reached only after success, and these warnings leave the status at 0.
    for (const std::string& warning : result.warnings)
        std::fprintf(stderr, "orv-convert: warning: %s\n", warning.c_str());
    return kConverted;
}

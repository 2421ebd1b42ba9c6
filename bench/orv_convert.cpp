// SPDX-License-Identifier: MIT
// orv-convert [-x BITS] [-t FORMAT] [-l LANGUAGE] [FILE]
// Reads FILE (or standard input), converts it and writes exactly the bytes of
// the conversion to standard output. BITS: extension bits, decimal or 0x hex;
// FORMAT: an export_format code or its lower-case name; LANGUAGE: a language code.
#include "processor/d_string.h"
#include "processor/file.h"
#include "processor/orvelle.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unistd.h>

namespace {

struct FormatName {
    const char* name;
    unsigned short code;
};

// Two spellings may share one code, as "source" and "markdown" do. The match is exact, so "HTML"
// in capitals finds nothing.
constexpr FormatName format_names[] = {
    {"html", EXPORT_HTML},
    {"epub", EXPORT_EPUB},
    {"latex", EXPORT_LATEX},
    {"beamer", EXPORT_BEAMER},
    {"memoir", EXPORT_MEMOIR},
    {"fodt", EXPORT_FODT},
    {"odt", EXPORT_ODT},
    {"textbundle", EXPORT_TEXTBUNDLE},
    {"textbundlezip", EXPORT_TEXTBUNDLE_ZIP},
    {"textbundle_zip", EXPORT_TEXTBUNDLE_ZIP},
    {"opml", EXPORT_OPML},
    {"itmz", EXPORT_ITMZ},
    {"source", EXPORT_ORV_SOURCE},
    {"markdown", EXPORT_ORV_SOURCE},
    {"htmlassets", EXPORT_HTML_ASSETS},
    {"html_assets", EXPORT_HTML_ASSETS},
};

int usage() {
    fputs("usage: orv-convert [-x BITS] [-t FORMAT] [-l LANGUAGE] [FILE]\n", stderr);
    return 2;
}

// A whole unsigned number, decimal or with a 0x prefix hexadecimal.
bool parse_number(const char* text, uint64_t max, uint64_t* value) {
    // strtoull would take a sign and wrap a negative number, turning "-1" into the largest value,
    // so a leading sign is refused first.
    if (!text || !*text || *text == '-' || *text == '+') return false;
    int base = 10;
    // The base is picked here rather than by strtoull, which would read a leading zero as octal:
    // "010" stays 10, and "0x10" gives 16.
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
        // A bare "0x" would otherwise pass as 0, since strtoull stops at once on the terminator.
        if (!*text) return false;
    }
    // strtoull reports overflow through errno but never clears it, so an older error would look
    // like a bad number.
    errno = 0;
    char* end = nullptr;
    const unsigned long long v = strtoull(text, &end, base);
    // Anything left after the digits, as in "12k", fails the whole number; *value is then
    // untouched.
    if (errno || *end || v > max) return false;
    *value = v;
    return true;
}

// Tries a numeric code first, then the names. A number above EXPORT_HTML_ASSETS falls through to
// the names, matches none and is refused, so the narrowing cast loses nothing.
bool parse_format(const char* text, unsigned short* format) {
    uint64_t code = 0;
    if (parse_number(text, EXPORT_HTML_ASSETS, &code)) {
        *format = static_cast<unsigned short>(code);
        return true;
    }
    for (const FormatName& f : format_names) {
        if (std::string_view(text) == f.name) {
            *format = f.code;
            return true;
        }
    }
    return false;
}

// write may take only part of the data, so the loop moves on by what was taken until nothing is
// left. On failure errno is still set for the caller's perror.
bool write_all(const char* data, size_t len) {
    while (len) {
        const ssize_t n = write(STDOUT_FILENO, data, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    uint64_t extensions = 0;
    unsigned short format = EXPORT_HTML;
    uint64_t language = 0;
    int opt = 0;
    // An option given twice keeps its last value. Exit status 2 means a bad command line, -h
    // included; 1 means reading, converting or writing failed.
    while ((opt = getopt(argc, argv, "x:t:l:h")) != -1) {
        switch (opt) {
        case 'x':
            if (!parse_number(optarg, UINT64_MAX, &extensions)) {
                fprintf(stderr, "orv-convert: bad extension bits '%s'\n", optarg);
                return 2;
            }
            break;
        case 't':
            if (!parse_format(optarg, &format)) {
                fprintf(stderr, "orv-convert: unknown format '%s'\n", optarg);
                return 2;
            }
            break;
        case 'l':
            // The 16-bit limit keeps the later cast to unsigned short exact.
            if (!parse_number(optarg, UINT16_MAX, &language)) {
                fprintf(stderr, "orv-convert: bad language code '%s'\n", optarg);
                return 2;
            }
            break;
        default:
            return usage();
        }
    }
    if (argc - optind > 1) return usage();

    const char* path = optind < argc ? argv[optind] : nullptr;
    DStringPtr text(path ? scan_file(path) : stdin_buffer());
    if (!text) {
        fprintf(stderr, "orv-convert: cannot read %s\n", path ? path : "standard input");
        return 1;
    }
    DStringPtr result(orv_d_string_convert_to_data(text.get(), extensions, format,
                                                   static_cast<unsigned short>(language), nullptr));
    if (!result) {
        fprintf(stderr, "orv-convert: conversion to format %u is not available\n", format);
        return 1;
    }
    // The stored length is used, so zero bytes inside the result are written too.
    if (!write_all(result->text, result->length)) {
        perror("orv-convert");
        return 1;
    }
    return 0;
}

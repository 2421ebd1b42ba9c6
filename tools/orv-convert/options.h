// SPDX-License-Identifier: MIT
// What orv-convert's arguments name: output formats, extension bits and languages, by
// name or by code, and the help text that lists them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The extensions the application's preview turns on by default (smart typography,
// footnotes and their kin, CriticMarkup): without -x a note converts as the preview
// shows it.
extern const uint64_t kApplicationExtensions;

// A whole unsigned number up to `max`: decimal, or hexadecimal after "0x".
std::optional<uint64_t> parse_number(std::string_view text, uint64_t max);

// An export_format code, or a format name in any case ("html", "LaTeX", ...).
std::optional<unsigned short> parse_format(std::string_view text);

// A number, or extension names joined with commas ("notes,smart"), in any case.
std::optional<uint64_t> parse_extensions(std::string_view text);

// An orv_language code 0-6, or a language name or two-letter code in any case.
std::optional<unsigned short> parse_language(std::string_view text);

// The text of --help, ending with a newline.
std::string help_text();

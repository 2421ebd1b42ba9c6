// SPDX-License-Identifier: MIT
#include "processor/xml_scan.h"

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Scans and decodes small pieces of XML text without building a tree. The scan functions measure
// what starts at a pointer and return a length, with 0 for no match, and xml_extract_attribute
// chains them to cut out one name and value. xml_extract_named_attribute repeats that step until
// the wanted name turns up or no name follows. Values come out still encoded; print_xml_as_text is
// the separate step that decodes them.
bool is_wsnl(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// ASCII only: a byte of a multi-byte UTF-8 character ends a name.
bool is_name_start(char c) {
    return c == ':' || c == '_' || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool is_name_char(char c) {
    return is_name_start(c) || c == '-' || c == '.' || (c >= '0' && c <= '9');
}

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char* copy(const char* from, size_t n) {
    char* s = static_cast<char*>(malloc(n + 1));
    if (!s) return nullptr;
    memcpy(s, from, n);
    s[n] = '\0';
    return s;
}

struct Reference {
    std::string_view written;
    char decoded;
};
// The same eight references print_attribute_text writes for outlines. Other spellings, such as
// hexadecimal ones, are not decoded.
constexpr Reference kReferences[] = {{"&#9;", '\t'}, {"&#10;", '\n'}, {"&#13;", '\r'},
                                     {"&amp;", '&'}, {"&apos;", '\''}, {"&gt;", '>'},
                                     {"&lt;", '<'},  {"&quot;", '"'}};

} // namespace

size_t xml_scan_wsnl(const char* text) {
    size_t n = 0;
    while (text && is_wsnl(text[n])) ++n;
    return n;
}

size_t xml_scan_attribute_name(const char* text) {
    if (!text || !is_name_start(text[0])) return 0;
    size_t n = 1;
    while (is_name_char(text[n])) ++n;
    return n;
}

// The length counts both quotes, so a match is at least 2 and an empty value gives exactly 2. An
// unclosed quote gives 0.
size_t xml_scan_value(const char* text) {
    if (!text || (text[0] != '"' && text[0] != '\'')) return 0;
    const char* close = strchr(text + 1, text[0]);
    return close ? static_cast<size_t>(close - text) + 1 : 0;
}

// Counts the blanks and "=" before a quoted value. A match includes the "=", so it is never 0.
size_t xml_scan_until_value(const char* text) {
    if (!text) return 0;
    size_t n = xml_scan_wsnl(text);
    if (text[n] != '=') return 0;
    ++n;
    n += xml_scan_wsnl(text + n);
    return xml_scan_value(text + n) ? n : 0;
}

// Returns the offset just past the first encoded line end, or -1: "ab&#10;c" gives 7. A reference
// cut off by `length` does not count.
long xml_scan_encoded_newline(const char* text, size_t length) {
    if (!text) return -1;
    for (size_t i = 0; i < length && text[i]; ++i) {
        if (text[i] != '&') continue;
        const std::string_view rest(text + i, strnlen(text + i, length - i < 5 ? length - i : 5));
        if (rest == "&#10;" || rest == "&#13;") return static_cast<long>(i + 5);
    }
    return -1;
}

// One pass, so decoded output is not decoded again: "&amp;lt;" becomes "&lt;". Unknown references
// are copied as written.
void print_xml_as_text(DString* out, const char* text, size_t start, size_t length) {
    if (!out || !text) return;
    const std::string_view range(text + start, length);
    size_t plain = 0; // start of the bytes not yet appended
    for (size_t i = 0; i < range.size(); ++i) {
        if (range[i] != '&') continue;
        for (const Reference& r : kReferences) {
            if (range.substr(i, r.written.size()) != r.written) continue;
            d_string_append_c_array(out, range.data() + plain, i - plain);
            d_string_append_c(out, r.decoded);
            // Stops on the reference's last byte because the loop adds one more. In "a&lt;b", i
            // goes from 1 to 4 and plain becomes 5.
            i += r.written.size() - 1;
            plain = i + 1;
            break;
        }
    }
    d_string_append_c_array(out, range.data() + plain, range.size() - plain);
}

// Frees the previous results first, so both pointers must start as null or heap strings. Returns
// the bytes used from `position`: for ` a = "x"` that is 1 + 1 + 3 + 3 = 8.
size_t xml_extract_attribute(const char* text, size_t position, char** name, char** value) {
    free(*name);
    free(*value);
    *name = nullptr;
    *value = nullptr;
    const char* p = text + position;
    const size_t skipped = xml_scan_wsnl(p);
    const size_t name_length = xml_scan_attribute_name(p + skipped);
    if (!name_length) return skipped;
    *name = copy(p + skipped, name_length);
    size_t at = skipped + name_length;
    if (const size_t to_value = xml_scan_until_value(p + at)) at += to_value;
    if (const size_t quoted = xml_scan_value(p + at)) {
        *value = copy(p + at + 1, quoted - 2);
        return at + quoted;
    }
    return at;
}

// Names match without regard to ASCII case, and the first match wins. The caller frees the result;
// null can also mean the attribute has no quoted value.
char* xml_extract_named_attribute(const char* text, size_t position, const char* wanted) {
    if (!text || !wanted) return nullptr;
    const size_t wanted_length = strlen(wanted);
    char* name = nullptr;
    char* value = nullptr;
    for (;;) {
        const size_t used = xml_extract_attribute(text, position, &name, &value);
        if (!name) {
            free(value);
            return nullptr;
        }
        bool same = strlen(name) == wanted_length;
        for (size_t i = 0; same && i < wanted_length; ++i)
            same = lower(name[i]) == lower(wanted[i]);
        if (same) {
            free(name);
            return value;
        }
        // A found name uses at least one byte, so the loop moves forward until something other
        // than a name, such as ">", ends it.
        position += used;
    }
}

// SPDX-License-Identifier: MIT
#include "editor/note_tags.h"

#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <cstdlib>
#include <memory>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <utf8proc.h>

namespace {

// One character of UTF-8 text; an invalid byte stands alone as a character that is
// neither white space nor punctuation.
struct Character {
    UChar32 code;
    size_t next; // byte after it
};

Character characterAt(std::string_view text, size_t at) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    auto i = static_cast<int64_t>(at);
    const auto length = static_cast<int64_t>(text.size());
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return {0xFFFD, at + 1};
    return {c, static_cast<size_t>(i)};
}

bool isWhiteSpace(UChar32 c) {
    return u_isUWhiteSpace(c);
}

bool isTagCharacter(UChar32 c) {
    switch (c) {
    case '"':
    case '\'':
    case '`':
    case '#':
    case '!':
    case '?':
    case ',':
    case '.':
    case ';':
    case ':':
    case '(':
    case ')':
    case '[':
    case ']':
    case '{':
    case '}':
    case '-':
        return false;
    default:
        return !isWhiteSpace(c);
    }
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
    return text;
}

std::vector<std::string> split(std::string_view text, char separator) {
    std::vector<std::string> pieces;
    size_t from = 0;
    while (true) {
        const size_t at = text.find(separator, from);
        pieces.emplace_back(text.substr(from, at == std::string_view::npos ? at : at - from));
        if (at == std::string_view::npos) return pieces;
        from = at + 1;
    }
}

} // namespace

std::string precomposedString(std::string_view text) {
    utf8proc_uint8_t* out = nullptr;
    const utf8proc_ssize_t length =
        utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                     static_cast<utf8proc_ssize_t>(text.size()), &out,
                     static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    std::unique_ptr<utf8proc_uint8_t, FreeDeleter> owned(out);
    if (length < 0) return std::string(text);
    return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(length));
}

namespace KLBTextEngine {

TagSet textTagsForString(std::string_view text) {
    TagSet tags;
    bool afterWhiteSpace = true; // the start of the text counts as white space
    size_t at = 0;
    while (at < text.size()) {
        const Character c = characterAt(text, at);
        if (c.code != '#' || !afterWhiteSpace) {
            afterWhiteSpace = isWhiteSpace(c.code);
            at = c.next;
            continue;
        }
        // The run of tag characters is taken whole or not at all.
        size_t end = c.next;
        Character after{0, end};
        while (end < text.size() && isTagCharacter((after = characterAt(text, end)).code))
            end = after.next;
        const bool closed = end == text.size() || isWhiteSpace(characterAt(text, end).code);
        if (end > c.next && closed)
            tags.insert(precomposedString(text.substr(c.next, end - c.next)));
        // The character before `end` is the "#" or a tag character; white space that
        // closed the run is read next and opens the way for the next tag.
        afterWhiteSpace = false;
        at = end;
    }
    return tags;
}

} // namespace KLBTextEngine

std::optional<std::vector<std::string>> orvTagsFromString(std::string_view text) {
    const std::string source(text);
    CStringPtr value(orv_string_metavalue_for_key(source.c_str(), "tags"));
    if (!value) return std::nullopt;
    return orvTagsFromMetadataValue(value.get());
}

std::optional<std::vector<std::string>> orvTagsFromMetadataValue(std::string_view value) {
    if (value.empty()) return std::nullopt;
    std::string list = replaceAll(precomposedString(value), "\n", " , ");
    if (list.starts_with(" , ")) list.erase(0, 3);
    std::erase(list, '[');
    std::erase(list, ']');

    std::string joined;
    for (const std::string& word : split(list, ' ')) {
        if (word.empty() || word == "-") continue;
        if (!joined.empty()) joined += ' ';
        joined += word;
    }
    if (joined.empty()) return std::vector<std::string>{};
    joined = replaceAll(replaceAll(std::move(joined), " ,", ","), ", ", ",");
    std::vector<std::string> tags;
    // An empty piece ("a,,b", a trailing comma) is no tag: kept, it could never match
    // a file tag and would ask the user to reconcile the note at every opening.
    for (std::string& tag : split(joined, ','))
        if (!tag.empty()) tags.push_back(std::move(tag));
    return tags;
}

TagSet orvTagsForString(std::string_view text) {
    auto tags = orvTagsFromString(text);
    if (!tags) return {};
    return TagSet(tags->begin(), tags->end());
}

TagSet combinedTagsForString(std::string_view text) {
    TagSet tags = KLBTextEngine::textTagsForString(text);
    tags.merge(orvTagsForString(text));
    return tags;
}

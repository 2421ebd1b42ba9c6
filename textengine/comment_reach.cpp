// SPDX-License-Identifier: MIT
#include "textengine/comment_reach.h"

#include <algorithm>

size_t comment_opening_reaching(std::string_view text, size_t at) {
    constexpr std::string_view kOpening = "<!--";
    const auto line_end = [](char c) { return c == '\n' || c == '\r'; };
    at = std::min(at, text.size());
    size_t opening = std::string_view::npos;
    for (size_t i = at; i-- > 0;) {
        const char c = text[i];
        if (c == '>' || c == '\0') break;
        if (line_end(c)) {
            // A line end is "\n", "\r" or "\r\n"; a longer run of them holds a blank line.
            size_t first = i;
            while (first > 0 && line_end(text[first - 1]))
                --first;
            const std::string_view run = text.substr(first, i + 1 - first);
            if (run.size() > 2 || (run.size() == 2 && run != "\r\n")) break;
            i = first;
            continue;
        }
        if (c == '<' && kOpening.starts_with(text.substr(i, std::min(kOpening.size(), at - i))))
            opening = i;
    }
    return opening;
}

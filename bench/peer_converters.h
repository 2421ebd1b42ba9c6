// SPDX-License-Identifier: MIT
// The peers our HTML is measured against, each called as its own command-line tool
// would: the whole text in, the whole HTML out; each returns the HTML's size.
#pragma once

#include <cmark.h>
#include <md4c-html.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

inline size_t convert_cmark(std::string_view text) {
    char* html = cmark_markdown_to_html(text.data(), text.size(), CMARK_OPT_DEFAULT);
    const size_t n = html ? strlen(html) : 0;
    free(html);
    return n;
}

inline void md4c_append(const MD_CHAR* data, MD_SIZE size, void* html) {
    static_cast<std::string*>(html)->append(data, size);
}

// The HTML is gathered into one string, as ours is.
inline size_t convert_md4c(std::string_view text) {
    std::string html;
    md_html(text.data(), static_cast<MD_SIZE>(text.size()), md4c_append, &html, MD_DIALECT_GITHUB, 0);
    return html.size();
}

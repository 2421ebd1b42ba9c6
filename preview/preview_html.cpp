// SPDX-License-Identifier: MIT
#include "preview/preview_html.h"

#include <algorithm>

namespace preview {
namespace {

// Builds the texts that load and refresh the preview page. addJSToHTML makes the first full page;
// later, bodyOfHTML cuts out the body, and it can be sent whole through refreshScript or as the
// difference found by changeBetweenBodies and written by changeScript. Both scripts set the page
// flags first, pass their text through escapeForJavaScriptString, and carry version numbers that
// let the page tell which body a change applies to. The functions keep no state, so the caller
// tracks the last body and its version.
const char* word(bool on) { return on ? "true" : "false"; }

std::string flagsStatement(const PreviewFlags& flags) {
    return std::string("var shouldHighlight = ") + word(flags.shouldHighlight) + ", shouldWikiLink = " +
           word(flags.shouldWikiLink) + ", shouldRenderMath = " + word(flags.shouldRenderMath) + "; ";
}

bool isContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

} // namespace

std::string addJSToHTML(std::string_view html, std::string_view previewScript, const PreviewFlags& flags) {
    std::string block = std::string("<script>var shouldHighlight=") + word(flags.shouldHighlight) +
                        ", shouldWikiLink=" + word(flags.shouldWikiLink) + ", shouldRenderMath = " +
                        word(flags.shouldRenderMath) + ";</script><script>";
    // The script goes in unescaped, so it must not contain "</script>", which would end the block
    // early. The flags stand in an element before it, so they are set when it starts.
    block += previewScript;
    block += "</script>\n";
    std::string out(html);
    if (const size_t head = out.find("</head>"); head != std::string::npos) {
        out.insert(head, block);
        return out;
    }
    return "<!DOCTYPE html><html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\"><head>" + block +
           "</head><body></body></html>" + out;
}

std::optional<std::string_view> bodyOfHTML(std::string_view html) {
    constexpr std::string_view open = "<body>", close = "</body>";
    // Only the bare tag matches, not one with attributes. An empty body gives an empty view, which
    // differs from no result.
    const size_t start = html.find(open);
    if (start == std::string_view::npos)
        return std::nullopt;
    const size_t from = start + open.size();
    const size_t end = html.find(close, from);
    if (end == std::string_view::npos)
        return std::nullopt;
    // The view points into the caller's text and is valid only as long as that text is.
    return html.substr(from, end - from);
}

std::string escapeForJavaScriptString(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '"': out += "\\\""; break;
        case '\n': out += "\\n"; break;
        // A carriage return (a note with CR or CR LF line ends) ends a string literal
        // as a line feed does; so do the two Unicode separators in older engines.
        case '\r': out += "\\r"; break;
        default:
            // U+2028 and U+2029 are the bytes E2 80 A8 and E2 80 A9. The size check comes first,
            // so a cut-off sequence at the end is copied as it is and nothing past the end is
            // read.
            if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
                (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
                out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
                i += 2;
            } else {
                out += c;
            }
        }
    }
    return out;
}

std::string refreshScript(std::string_view body, const PreviewFlags& flags, uint64_t version) {
    // The preview script replaces only the nodes that changed; a page without it (its
    // own scripts replaced it) gets the whole body.
    std::string script = "try { " + flagsStatement(flags) +
                         "(function (body) { if (window.Preview && Preview.view && typeof Preview.view.update === "
                         "'function') { Preview.view.update(body, " +
                         std::to_string(version) +
                         "); } else { document.querySelector('body').innerHTML = body; Preview.view.parse(); } })(\"";
    script += escapeForJavaScriptString(body);
    // The value of the last statement run is the script's result: null on success, the error's
    // text from the catch.
    script += "\"); null; } catch (e) { String(e); }";
    return script;
}

size_t utf16Length(std::string_view utf8) {
    size_t units = 0;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        // Only the first byte of a character is counted: "é" has two bytes and gives 1, an emoji
        // of four bytes gives 2.
        if (!isContinuation(c))
            units += byte >= 0xF0 ? 2 : 1; // four-byte characters are surrogate pairs
    }
    return units;
}

BodyChange changeBetweenBodies(std::string_view oldBody, std::string_view newBody) {
    const size_t shortest = std::min(oldBody.size(), newBody.size());
    size_t prefix = 0;
    // Equal bytes may end inside a character: "é" (C3 A9) and "è" (C3 A8) share C3, so the prefix
    // steps back from 1 to 0.
    while (prefix < shortest && oldBody[prefix] == newBody[prefix])
        ++prefix;
    // Both ends stop at a character boundary, so each side is whole UTF-16 units.
    while (prefix > 0 && ((prefix < oldBody.size() && isContinuation(oldBody[prefix])) ||
                          (prefix < newBody.size() && isContinuation(newBody[prefix]))))
        --prefix;
    // The suffix may not reach into the prefix, or repeated text would be counted twice. From "aa"
    // to "aaa" the prefix is 2, which leaves no room for a suffix, and the middle is "a".
    size_t suffix = 0;
    while (suffix < shortest - prefix &&
           oldBody[oldBody.size() - 1 - suffix] == newBody[newBody.size() - 1 - suffix])
        ++suffix;
    while (suffix > 0 && isContinuation(newBody[newBody.size() - suffix]))
        --suffix;
    // From "<p>cat</p>" to "<p>cut</p>": prefix 4, suffix 5, old length 10 and middle "u".
    BodyChange change;
    change.prefix = utf16Length(newBody.substr(0, prefix));
    change.suffix = utf16Length(newBody.substr(newBody.size() - suffix));
    change.oldLength = change.prefix + utf16Length(oldBody.substr(prefix));
    change.middle = std::string(newBody.substr(prefix, newBody.size() - suffix - prefix));
    return change;
}

std::string changeScript(const BodyChange& change, const PreviewFlags& flags, uint64_t base, uint64_t version) {
    std::string script = "try { " + flagsStatement(flags) +
                         "(window.Preview && Preview.view && typeof Preview.view.change === 'function' && "
                         "Preview.view.change(" +
                         std::to_string(base) + ", " + std::to_string(version) + ", " +
                         std::to_string(change.prefix) + ", " + std::to_string(change.suffix) + ", " +
                         std::to_string(change.oldLength) + ", \"";
    script += escapeForJavaScriptString(change.middle);
    // A missing change function and a falsy answer from it both end as false, which asks for the
    // whole body.
    script += "\")) ? null : false; } catch (e) { String(e); }";
    return script;
}

} // namespace preview

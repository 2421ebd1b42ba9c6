// SPDX-License-Identifier: MIT
#include "platform/web_guard.h"

#include <QByteArray>
#include <QCryptographicHash>

#include <cctype>

namespace platform {
namespace {

// Keeps web content from acting for the user. One half works on markup as text: inlineScriptsOf
// walks the tags and gathers inline script bodies and handler values, scriptHashSource turns each
// into a policy source, and withContentSecurityPolicy puts the finished policy ahead of the page.
// Joining the hashes into a policy is left to the caller. The other half judges links by scheme
// and supplies the script that cancels clicks no user made. The functions share no state; the
// helpers here return views into the caller's markup, so that text must outlive them.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// The values of the quoted event-handler attributes ("on" and letters) of start tag `tag`.
std::vector<std::string_view> handlersOf(std::string_view tag) {
    std::vector<std::string_view> values;
    // Starts at 1 because the character before the name is read; that space test keeps names that
    // merely contain "on", such as "button=", from matching.
    for (size_t at = 1; at + 3 < tag.size(); ++at) {
        if (!isSpace(tag[at - 1]) || (tag[at] != 'o' && tag[at] != 'O') ||
            (tag[at + 1] != 'n' && tag[at + 1] != 'N'))
            continue;
        size_t end = at + 2;
        while (end < tag.size() && std::isalpha(static_cast<unsigned char>(tag[end])))
            ++end;
        if (end == at + 2 || end + 1 >= tag.size() || tag[end] != '=' ||
            (tag[end + 1] != '"' && tag[end + 1] != '\''))
            continue;
        // The value ends at the same kind of quote that opened it, so onclick="f('a')" yields
        // f('a').
        const size_t close = tag.find(tag[end + 1], end + 2);
        if (close == std::string_view::npos) break;
        values.push_back(tag.substr(end + 2, close - end - 2));
        // Resumes after the value, so text inside a handler is not read as another attribute.
        at = close;
    }
    return values;
}

bool hasSource(std::string_view tag) {
    // The space test passes over "data-src=", which does not make a script external.
    for (size_t at = tag.find("src="); at != std::string_view::npos; at = tag.find("src=", at + 1))
        if (at > 0 && isSpace(tag[at - 1])) return true;
    return false;
}

} // namespace

std::vector<std::string> inlineScriptsOf(std::string_view markup) {
    std::vector<std::string> scripts;
    for (size_t at = markup.find('<'); at != std::string_view::npos;
         at = markup.find('<', at + 1)) {
        const size_t end = markup.find('>', at);
        if (end == std::string_view::npos) break;
        const std::string_view tag = markup.substr(at, end - at);
        // A tag's handlers go in before its body, which keeps the result in document order.
        for (std::string_view handler : handlersOf(tag))
            scripts.emplace_back(handler);
        if (tag.substr(0, 7) != "<script" || hasSource(tag)) continue;
        const size_t close = markup.find("</script>", end + 1);
        if (close == std::string_view::npos) break;
        scripts.emplace_back(markup.substr(end + 1, close - end - 1));
        // Continues from the closing tag, so a '<' in the script body, as in "a<b", is not taken
        // for a tag.
        at = close;
    }
    return scripts;
}

std::string scriptHashSource(std::string_view script) {
    // The browser hashes the exact text between the tags, so the bytes go in untrimmed; one
    // changed space gives another hash.
    const QByteArray digest = QCryptographicHash::hash(
        QByteArrayView(script.data(), qsizetype(script.size())), QCryptographicHash::Sha256);
    // The 32 digest bytes become 44 base64 characters.
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

std::string withContentSecurityPolicy(std::string_view page, std::string_view policy) {
    // A doctype inside `page` comes too late to count, so this leading one is what keeps the
    // document out of quirks mode.
    std::string out = "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += policy;
    out += "\">";
    out += page;
    return out;
}

bool mayOpenOutside(const QUrl& url) {
    // A relative address has an empty scheme, matches none of these and is refused even when the
    // URL is valid.
    const QString scheme = url.scheme().toLower();
    return url.isValid() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
            scheme == QLatin1String("mailto") || scheme == QLatin1String("x-zephnote"));
}

// Both listeners sit on the window in the capture phase (the `true`), ahead of listeners on the
// target. The middle button raises auxclick rather than click, hence the second one.
QString untrustedClickGuardScript() {
    // Nothing of ours makes clicks, so every click a script made is cancelled, wherever
    // its target is (also inside a shadow tree, where a listener up here cannot see it).
    return QStringLiteral("(function () { var guard = function (event) { if (!event.isTrusted) "
                          "event.preventDefault(); };"
                          " window.addEventListener('click', guard, true); "
                          "window.addEventListener('auxclick', guard, true); })();");
}

} // namespace platform

// SPDX-License-Identifier: MIT
#include "preview/preview_security.h"

#include "preview/preview_scheme.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QSet>

#include <optional>

namespace preview {
namespace {

using Type = QWebEngineUrlRequestInfo::ResourceType;

// What a page shows: the only kinds of request that may reach a file or leave the
// machine.
bool isShownResource(Type type) {
    return type == Type::ResourceTypeImage || type == Type::ResourceTypeStylesheet ||
           type == Type::ResourceTypeFontResource || type == Type::ResourceTypeMedia;
}

std::string previewOrigin() { return std::string(kPreviewScheme) + "://" + kPreviewHost; }

// The value of attribute `name` in the start tag `tag`, when it has one in quotes.
std::optional<std::string_view> attribute(std::string_view tag, std::string_view name) {
    for (size_t at = tag.find(name); at != std::string_view::npos; at = tag.find(name, at + 1)) {
        const bool starts = at > 0 && (tag[at - 1] == ' ' || tag[at - 1] == '\t' || tag[at - 1] == '\n');
        const size_t eq = at + name.size();
        if (!starts || eq + 1 >= tag.size() || tag[eq] != '=' || (tag[eq + 1] != '"' && tag[eq + 1] != '\''))
            continue;
        const size_t close = tag.find(tag[eq + 1], eq + 2);
        if (close == std::string_view::npos)
            return std::nullopt;
        return tag.substr(eq + 2, close - eq - 2);
    }
    return std::nullopt;
}

} // namespace

std::vector<std::string> inlineScriptsOf(std::string_view markup) {
    std::vector<std::string> scripts;
    for (size_t at = markup.find('<'); at != std::string_view::npos; at = markup.find('<', at + 1)) {
        const size_t end = markup.find('>', at);
        if (end == std::string_view::npos)
            break;
        const std::string_view tag = markup.substr(at, end - at);
        if (const std::optional<std::string_view> onload = attribute(tag, "onload"))
            scripts.emplace_back(*onload);
        if (tag.substr(0, 7) != "<script" || attribute(tag, "src"))
            continue;
        const size_t close = markup.find("</script>", end + 1);
        if (close == std::string_view::npos)
            break;
        scripts.emplace_back(markup.substr(end + 1, close - end - 1));
        at = close;
    }
    return scripts;
}

std::string scriptHashSource(std::string_view script) {
    const QByteArray digest =
        QCryptographicHash::hash(QByteArrayView(script.data(), qsizetype(script.size())), QCryptographicHash::Sha256);
    return "'sha256-" + digest.toBase64().toStdString() + "'";
}

std::string contentSecurityPolicy(const PageSecurity& security, const std::vector<std::string>& ownScripts) {
    const std::string origin = previewOrigin();
    std::string scripts = origin + "/lib/";
    if (security.allowNoteScripts) {
        // A hash in the list would switch 'unsafe-inline' off.
        scripts += " " + origin + "/files/ 'unsafe-inline' 'unsafe-eval'";
    } else {
        QSet<QString> seen;
        for (const std::string& script : ownScripts)
            if (const std::string source = scriptHashSource(script); !seen.contains(QString::fromStdString(source))) {
                seen.insert(QString::fromStdString(source));
                scripts += " " + source;
            }
        // Our own onload attributes are matched by hash too.
        if (!ownScripts.empty())
            scripts += " 'unsafe-hashes'";
    }
    const std::string remote = security.allowRemoteContent ? " http: https:" : "";
    return "default-src 'none'; script-src " + scripts + "; style-src " + origin + " 'unsafe-inline'" + remote +
           "; img-src " + origin + " data:" + remote + "; font-src " + origin + " data:" + remote + "; media-src " +
           origin + " data:" + remote +
           "; connect-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; object-src 'none'; "
           "manifest-src 'none'; form-action 'none'; base-uri 'none'";
}

std::string withContentSecurityPolicy(std::string_view page, std::string_view policy) {
    // Outside `policy` nothing here comes from a note; the policy holds no quotes.
    std::string out = "<!DOCTYPE html><meta http-equiv=\"Content-Security-Policy\" content=\"";
    out += policy;
    out += "\">";
    out += page;
    return out;
}

bool isPageResourceFile(const QString& path, bool scripts) {
    static const QSet<QString> shown = {
        // pictures
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("svg"), QStringLiteral("bmp"), QStringLiteral("ico"),
        QStringLiteral("avif"),
        // style sheets and fonts
        QStringLiteral("css"), QStringLiteral("woff"), QStringLiteral("woff2"), QStringLiteral("ttf"),
        QStringLiteral("otf"), QStringLiteral("eot"),
        // media and their subtitles
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("webm"), QStringLiteral("ogv"),
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("flac"), QStringLiteral("vtt")};
    const QString suffix = QFileInfo(path).suffix().toLower();
    return shown.contains(suffix) || (scripts && (suffix == QLatin1String("js") || suffix == QLatin1String("mjs")));
}

bool mayRequest(const QUrl& url, Type type, const PageSecurity& security) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kPreviewScheme)) {
        if (url.host() != QLatin1String(kPreviewHost))
            return false;
        if (type == Type::ResourceTypeMainFrame || isShownResource(type))
            return true;
        if (type == Type::ResourceTypeScript)
            return url.path().startsWith(QLatin1String("/lib/")) ||
                   (security.allowNoteScripts && url.path().startsWith(QLatin1String("/files/")));
        return false;
    }
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return isShownResource(type);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return security.allowRemoteContent && isShownResource(type);
    return false;
}

void PreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    const PageSecurity security{allowRemote_.load(), allowScripts_.load()};
    if (!mayRequest(info.requestUrl(), info.resourceType(), security))
        info.block(true);
}

} // namespace preview

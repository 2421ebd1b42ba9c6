// SPDX-License-Identifier: MIT
#include "preview/preview_security.h"

#include "platform/web_guard.h"
#include "preview/preview_scheme.h"

#include <QFileInfo>
#include <QSet>

#include <set>

namespace preview {
namespace {

using Type = QWebEngineUrlRequestInfo::ResourceType;

// What a page shows: the only kinds of request that may reach a file or leave the
// machine.
bool isShownResource(Type type) {
    // Scripts, frames and fetches are not in this list; mayRequest settles main-frame and script
    // requests itself and refuses the other kinds.
    return type == Type::ResourceTypeImage || type == Type::ResourceTypeStylesheet ||
           type == Type::ResourceTypeFontResource || type == Type::ResourceTypeMedia;
}

std::string previewOrigin() {
    return std::string(kPreviewScheme) + "://" + kPreviewHost;
}

} // namespace

std::string contentSecurityPolicy(const PageSecurity& security,
                                  const std::vector<std::string>& ownScripts) {
    const std::string origin = previewOrigin();
    std::string scripts = origin + "/lib/";
    if (security.allowNoteScripts) {
        // A hash in the list would switch 'unsafe-inline' off.
        scripts += " " + origin + "/files/ 'unsafe-inline' 'unsafe-eval'";
    } else {
        // Two identical scripts give the same hash source, so the set keeps each source in the
        // list once.
        std::set<std::string> seen;
        for (const std::string& script : ownScripts)
            if (std::string source = platform::scriptHashSource(script); seen.insert(source).second)
                scripts += " " + source;
        // Our own handler attributes (KaTeX's onload) are matched by hash too.
        if (!ownScripts.empty()) scripts += " 'unsafe-hashes'";
    }
    // The leading space belongs to the value: it is appended straight after the last source of a
    // list, and adds nothing when remote content is off.
    const std::string remote = security.allowRemoteContent ? " http: https:" : "";
    return "default-src 'none'; script-src " + scripts + "; style-src " + origin +
           " 'unsafe-inline'" + remote + "; img-src " + origin + " data:" + remote + "; font-src " +
           origin + " data:" + remote + "; media-src " + origin + " data:" + remote +
           "; connect-src 'none'; frame-src 'none'; child-src 'none'; worker-src 'none'; "
           "object-src 'none'; "
           "manifest-src 'none'; form-action 'none'; base-uri 'none'";
}

bool isPageResourceFile(const QString& path, bool scripts) {
    static const QSet<QString> shown = {
        // pictures
        QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("svg"), QStringLiteral("bmp"), QStringLiteral("ico"),
        QStringLiteral("avif"),
        // style sheets and fonts
        QStringLiteral("css"), QStringLiteral("woff"), QStringLiteral("woff2"),
        QStringLiteral("ttf"), QStringLiteral("otf"), QStringLiteral("eot"),
        // media and their subtitles
        QStringLiteral("mp4"), QStringLiteral("m4v"), QStringLiteral("webm"), QStringLiteral("ogv"),
        QStringLiteral("ogg"), QStringLiteral("oga"), QStringLiteral("opus"), QStringLiteral("mp3"),
        QStringLiteral("m4a"), QStringLiteral("wav"), QStringLiteral("flac"),
        QStringLiteral("vtt")};
    // Only the last suffix counts, in lower case: "photo.PNG" gives "png" and is served,
    // "app.min.js" gives "js" and needs `scripts`, and "note.md" or a name without a dot is
    // refused.
    const QString suffix = QFileInfo(path).suffix().toLower();
    return shown.contains(suffix) ||
           (scripts && (suffix == QLatin1String("js") || suffix == QLatin1String("mjs")));
}

// Decides by scheme first, then by kind of request; a scheme not named here falls through to the
// refusal at the end. For example, a script under /files/ passes only with allowNoteScripts, while
// one under /lib/ passes either way.
bool mayRequest(const QUrl& url, Type type, const PageSecurity& security) {
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String(kPreviewScheme)) {
        if (url.host() != QLatin1String(kPreviewHost)) return false;
        if (type == Type::ResourceTypeMainFrame || isShownResource(type)) return true;
        if (type == Type::ResourceTypeScript)
            return url.path().startsWith(QLatin1String("/lib/")) ||
                   (security.allowNoteScripts && url.path().startsWith(QLatin1String("/files/")));
        return false;
    }
    // These addresses carry their content themselves, so the remote content setting does not
    // matter, only the kind of resource.
    if (scheme == QLatin1String("data") || scheme == QLatin1String("blob"))
        return isShownResource(type);
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https"))
        return security.allowRemoteContent && isShownResource(type);
    return false;
}

void PreviewRequestInterceptor::interceptRequest(QWebEngineUrlRequestInfo& info) {
    // Both switches are read once into a plain copy, and the decision rests on that copy. A
    // permitted request is left untouched.
    const PageSecurity security{allowRemote_.load(), allowScripts_.load()};
    if (!mayRequest(info.requestUrl(), info.resourceType(), security)) info.block(true);
}

} // namespace preview

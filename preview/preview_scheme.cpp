// SPDX-License-Identifier: MIT
#include "preview/preview_scheme.h"

#include "preview/preview_security.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

namespace preview {
namespace {

// Serves the preview page and the files it loads under the preview's own URL scheme.
// pageURLForNote places the page at the note's path below "/files", so relative links in a note
// resolve to paths that readableFileForPath can map back to disk; "/lib/" paths go to the packaged
// libraries instead. requestStarted tries the page set by setPage, then a library file, then a
// file in one of the allowed folders, and fails the job when none fits. The scheme must be
// registered before the web engine starts.
constexpr QLatin1StringView kFilesPrefix("/files/");
constexpr QLatin1StringView kLibPrefix("/lib/");

bool isPreviewURL(const QUrl& url) {
    return url.scheme() == QLatin1String(kPreviewScheme) && url.host() == QLatin1String(kPreviewHost);
}

// "/a/./b/../c" → "/a/c"; nothing when ".." would climb above the root.
std::optional<QString> cleanAbsolutePath(const QString& path) {
    if (!path.startsWith(u'/'))
        return std::nullopt;
    const QString clean = QDir::cleanPath(path);
    if (clean.startsWith(QLatin1String("/..")))
        return std::nullopt;
    return clean;
}

// An empty folder must be refused, because its base would become "/" and hold every absolute path.
// The added slash keeps "/a/notes-old/x.png" out of "/a/notes".
bool isInside(const QString& path, const QString& folder) {
    if (folder.isEmpty())
        return false;
    const QString base = folder.endsWith(u'/') ? folder : folder + u'/';
    return path.startsWith(base);
}

QByteArray contentType(const QString& path) {
    static const QHash<QString, QByteArray> known = {
        {QStringLiteral("js"), "text/javascript"}, {QStringLiteral("css"), "text/css"},
        {QStringLiteral("woff2"), "font/woff2"},   {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("ttf"), "font/ttf"},       {QStringLiteral("otf"), "font/otf"},
        {QStringLiteral("svg"), "image/svg+xml"},  {QStringLiteral("html"), "text/html"},
    };
    // The suffix is lower-cased, so "A.JS" finds "js". The table is asked first, which keeps these
    // types independent of the system's MIME database; other files are matched by name, without
    // reading their contents.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (auto it = known.find(suffix); it != known.end())
        return it.value();
    return QMimeDatabase().mimeTypeForFile(path, QMimeDatabase::MatchExtension).name().toLatin1();
}

} // namespace

void registerPreviewScheme() {
    QWebEngineUrlScheme scheme(kPreviewScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Not a secure scheme: a note may show pictures from plain http addresses.
    QWebEngineUrlScheme::registerScheme(scheme);
}

std::string libraryBase() { return std::string(kPreviewScheme) + "://" + kPreviewHost + "/lib/"; }

QUrl pageURLForNote(const QUrl& noteFileURL) {
    QUrl url;
    url.setScheme(QLatin1String(kPreviewScheme));
    url.setHost(QLatin1String(kPreviewHost));
    // "/home/a/n.md" becomes "/files/home/a/n.md", and a picture "p.png" in that note becomes
    // "/files/home/a/p.png". A note without a local file gets the fixed path.
    const QString path = noteFileURL.isLocalFile() ? noteFileURL.toLocalFile() : QString();
    url.setPath(path.startsWith(u'/') ? QLatin1String("/files") + path : QStringLiteral("/preview.html"));
    return url;
}

std::optional<QUrl> fileURLForPreviewURL(const QUrl& url) {
    if (!isPreviewURL(url) || !url.path().startsWith(kFilesPrefix))
        return std::nullopt;
    // Stepping back one character keeps the prefix's last slash as the start of the path:
    // "/files/a/b.png" gives "/a/b.png". This only translates; whether the file exists or may be
    // read is not checked here.
    const std::optional<QString> path = cleanAbsolutePath(url.path().mid(kFilesPrefix.size() - 1));
    if (!path)
        return std::nullopt;
    QUrl file = QUrl::fromLocalFile(*path);
    file.setFragment(url.fragment());
    return file;
}

std::optional<QString> packagedFileForPath(const QString& urlPath) {
    if (!urlPath.startsWith(kLibPrefix))
        return std::nullopt;
    // The path is cleaned before its library is looked up, so ".." cannot start in a listed
    // library and end in another folder.
    const std::optional<QString> rest = cleanAbsolutePath(urlPath.mid(kLibPrefix.size() - 1));
    if (!rest)
        return std::nullopt;
    for (const char* library : kPackagedLibraries) {
        // The package's own links (KaTeX's fonts) are followed: the package is trusted.
        if (isInside(*rest, u'/' + QLatin1String(library)))
            return QLatin1String(kPackagedScriptsFolder) + *rest;
    }
    return std::nullopt;
}

std::optional<QString> readableFileForPath(const QString& urlPath, const QStringList& folders) {
    if (!urlPath.startsWith(kFilesPrefix))
        return std::nullopt;
    const std::optional<QString> path = cleanAbsolutePath(urlPath.mid(kFilesPrefix.size() - 1));
    if (!path)
        return std::nullopt;
    // Compared after links on disk are resolved, so a link inside the folder cannot
    // lead a page out of it.
    const QString real = QFileInfo(*path).canonicalFilePath();
    // The canonical path of a missing file is empty, and a folder is no answer either.
    if (real.isEmpty() || !QFileInfo(real).isFile())
        return std::nullopt;
    for (const QString& folder : folders) {
        // The folder is resolved too, or a folder reached through a link would not match its own
        // files. One that no longer exists resolves to nothing and matches no file.
        const QString realFolder = QFileInfo(folder).canonicalFilePath();
        if (isInside(real, realFolder))
            return real;
    }
    return std::nullopt;
}

void PreviewSchemeHandler::setPage(const QUrl& url, QByteArray html) {
    // requestStarted compares without fragment and query, so the stored address has no fragment,
    // and the given one must have no query.
    pageURL_ = url.adjusted(QUrl::RemoveFragment);
    page_ = std::move(html);
}

void PreviewSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
    const QUrl url = job->requestUrl();
    if (job->requestMethod() != "GET" || !isPreviewURL(url)) {
        job->fail(QWebEngineUrlRequestJob::RequestDenied);
        return;
    }
    // This comes before the file lookup because the page's address is also the note's own path;
    // the answer is the HTML made from it, not the file.
    if (!pageURL_.isEmpty() && url.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery) == pageURL_) {
        // The job owns the buffer, which keeps its own copy of the data, so a later setPage does
        // not change a reply under way.
        auto* buffer = new QBuffer(job);
        buffer->setData(page_);
        job->reply("text/html;charset=utf-8", buffer);
        return;
    }
    std::optional<QString> file = packagedFileForPath(url.path());
    // Beside the note only what a page shows: never a note's text or any other file.
    if (!file) {
        file = readableFileForPath(url.path(), folders_);
        if (file && !isPageResourceFile(*file, servesScripts_))
            file.reset();
    }
    if (!file) {
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    auto* device = new QFile(*file, job);
    // A packaged path has not been checked on disk until now, and a note's file may have gone or
    // be unreadable, so opening can still fail.
    if (!device->open(QIODevice::ReadOnly)) {
        delete device;
        job->fail(QWebEngineUrlRequestJob::UrlNotFound);
        return;
    }
    job->reply(contentType(*file), device);
}

} // namespace preview

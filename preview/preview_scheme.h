// SPDX-License-Identifier: MIT
// The preview's own URL scheme. Pages are served from memory (no size limit, unlike a
// page handed over as a string), and beside them only what a page may read:
//   zpreview://app/files/<absolute path>  the note's page at the note's own path, and
//                                         files under the folders it may read, of the
//                                         kinds a page shows (pictures beside the note);
//   zpreview://app/lib/<package>/<file>   KaTeX, MathJax and highlight.js from Debian's
//                                         packages, so math and code render offline.
// Everything else is refused. Main thread only.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QStringList>
#include <QUrl>
#include <QWebEngineUrlSchemeHandler>

#include <optional>

namespace preview {

inline constexpr const char* kPreviewScheme = "zpreview";
inline constexpr const char* kPreviewHost = "app";
// Where the packaged scripts live, and the packages a page may load from.
inline constexpr const char* kPackagedScriptsFolder = "/usr/share/javascript";
inline constexpr const char* kPackagedLibraries[] = {"katex", "mathjax", "highlight.js"};

// Registers the scheme with Qt WebEngine. The program calls it in main(), before the
// application object exists, as Qt WebEngine requires.
void registerPreviewScheme();

// The base of the packaged scripts for page headers ("zpreview://app/lib/").
std::string libraryBase();
// The page address of a note: its path under "files"; a fixed page without a note.
QUrl pageURLForNote(const QUrl& noteFileURL);
// The file a "files" address stands for (for links opened outside); nothing else.
std::optional<QUrl> fileURLForPreviewURL(const QUrl& url);
// The packaged file a "lib" path names ("/lib/katex/katex.min.js"), when it is one.
std::optional<QString> packagedFileForPath(const QString& urlPath);
// The file a "files" path names when it lies inside one of `folders` (after resolving
// "..", and links on disk), else nothing.
std::optional<QString> readableFileForPath(const QString& urlPath, const QStringList& folders);

class PreviewSchemeHandler : public QWebEngineUrlSchemeHandler {
    Q_OBJECT
  public:
    explicit PreviewSchemeHandler(QObject* parent = nullptr) : QWebEngineUrlSchemeHandler(parent) {}

    // The page served at `url` (its fragment ignored) until the next page.
    void setPage(const QUrl& url, QByteArray html);
    // The folders whose files pages may read.
    void setReadableFolders(QStringList folders) { folders_ = std::move(folders); }
    const QStringList& readableFolders() const { return folders_; }
    // Whether script files beside the note are served (the user lets notes' scripts run).
    void setServesScripts(bool serves) { servesScripts_ = serves; }

    void requestStarted(QWebEngineUrlRequestJob* job) override;

  private:
    QUrl pageURL_;
    QByteArray page_;
    QStringList folders_;
    bool servesScripts_ = false;
};

} // namespace preview

// SPDX-License-Identifier: MIT
// What a preview page may do. A note is untrusted content: its HTML is shown, but its
// scripts do not run, nothing it holds can read a file or reach the network, and it
// cannot open anything outside the application. Three guards hold that together:
//   - a Content-Security-Policy put in front of every page, which lets only our own
//     scripts run (the inline ones by their SHA-256 hash, the packaged libraries by
//     their address) and refuses every fetch, frame, form and plugin;
//   - a request filter on the profile that refuses every scheme but the preview's own
//     and, while "GWPreviewAllowRemoteContent" is on, remote pictures, style sheets,
//     fonts and media over http and https;
//   - a click guard in the application's own script world that cancels every click
//     the user did not make, so a script cannot open a link outside
//     (platform/web_guard.h, shared with the application's other web pages).
// The user may let a note's own scripts run ("GWPreviewAllowNoteScripts", off by
// default); they still cannot fetch, frame, read files other than pictures, style
// sheets, fonts, media and scripts beside the note, or open links.
#pragma once

#include <QString>
#include <QUrl>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <string>
#include <string_view>
#include <vector>

namespace preview {

inline constexpr const char* kAllowRemoteContentKey = "GWPreviewAllowRemoteContent";
inline constexpr const char* kAllowNoteScriptsKey = "GWPreviewAllowNoteScripts";

struct PageSecurity {
    bool allowRemoteContent = false; // remote pictures, style sheets, fonts and media
    bool allowNoteScripts = false;   // the note's own inline scripts and script files
};

// The policy of a preview page: our inline scripts `ownScripts` by hash (see
// platform/web_guard.h), the packaged libraries by address, and what `security` allows
// besides.
std::string contentSecurityPolicy(const PageSecurity& security,
                                  const std::vector<std::string>& ownScripts);

// Whether the preview's scheme may serve the file at `path` to a page: pictures, style
// sheets, fonts and media, and script files only when `scripts`; never a note's text.
bool isPageResourceFile(const QString& path, bool scripts);

// Whether a page of the preview may make the request.
bool mayRequest(const QUrl& url, QWebEngineUrlRequestInfo::ResourceType type,
                const PageSecurity& security);

// The profile's filter: refuses what `mayRequest` refuses.
class PreviewRequestInterceptor : public QWebEngineUrlRequestInterceptor {
  public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void setAllowRemoteContent(bool allow) { allowRemote_ = allow; }
    void setAllowNoteScripts(bool allow) { allowScripts_ = allow; }
    void interceptRequest(QWebEngineUrlRequestInfo& info) override;

  private:
    std::atomic<bool> allowRemote_{false}, allowScripts_{false};
};

} // namespace preview

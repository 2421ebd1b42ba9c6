// SPDX-License-Identifier: MIT
#include "platform/web_guard.h"

namespace platform {

bool mayOpenOutside(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https") ||
                             scheme == QLatin1String("mailto") || scheme == QLatin1String("x-zephnote"));
}

QString untrustedClickGuardScript() {
    // Nothing of ours makes clicks, so every click a script made is cancelled, wherever
    // its target is (also inside a shadow tree, where a listener up here cannot see it).
    return QStringLiteral(
        "(function () { var guard = function (event) { if (!event.isTrusted) event.preventDefault(); };"
        " window.addEventListener('click', guard, true); window.addEventListener('auxclick', guard, true); })();");
}

} // namespace platform

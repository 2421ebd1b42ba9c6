// SPDX-License-Identifier: MIT
// What every web page of the application shares in keeping its content from acting
// for the user: which links may be handed to the desktop, and a script that cancels
// every click a page's script made (so a script cannot follow a link as if clicked).
#pragma once

#include <QString>
#include <QUrl>

namespace platform {

// http, https, mailto and the application's own x-zephnote: the links the desktop may
// open for a page. Anything else (files, other programs' schemes) stays closed.
bool mayOpenOutside(const QUrl& url);

// Cancels the default action of every click, and middle click, that no user made. Run
// at document creation in the application's own script world: it runs before any
// script of the page, which can neither remove it nor stop the event before it.
QString untrustedClickGuardScript();

} // namespace platform

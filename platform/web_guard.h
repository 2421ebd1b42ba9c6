// SPDX-License-Identifier: MIT
// What every web page of the application shares in keeping its content from acting
// for the user: a Content-Security-Policy put in front of a page, which lets only the
// scripts we wrote run (by their hash); which links may be handed to the desktop; and a
// script that cancels every click a page's script made (so a script cannot follow a
// link as if clicked).
#pragma once

#include <QString>
#include <QUrl>

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// The bodies of the inline scripts (script elements without "src") and the values of
// the event-handler attributes ("onload", "onclick", …) of markup we wrote ourselves,
// in order: what a policy allows by hash.
std::vector<std::string> inlineScriptsOf(std::string_view trustedMarkup);

// "'sha256-<base64>'", the policy's source expression for one inline script.
std::string scriptHashSource(std::string_view script);

// `page` behind a document-type declaration and a meta element carrying `policy`: the
// first thing the browser reads, so it holds before anything of the page. `policy`
// must hold no double quote.
std::string withContentSecurityPolicy(std::string_view page, std::string_view policy);

// http, https, mailto and the application's own x-zephnote: the links the desktop may
// open for a page. Anything else (files, other programs' schemes) stays closed.
bool mayOpenOutside(const QUrl& url);

// Cancels the default action of every click, and middle click, that no user made. Run
// at document creation in the application's own script world: it runs before any
// script of the page, which can neither remove it nor stop the event before it.
QString untrustedClickGuardScript();

} // namespace platform

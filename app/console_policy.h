// SPDX-License-Identifier: MIT
// What reaches the terminal in ordinary use: the program's own one-line notices and
// errors. Qt's warnings and chatter, and the web engine's log, only while debugging
// ("GWDebugLevel" not 0) or when the user asked for them through the libraries' own
// variables (QT_LOGGING_RULES, QTWEBENGINE_CHROMIUM_FLAGS). Process-wide: main() only,
// before the first web view exists.
#pragma once

void applyConsolePolicy(bool debugging);

// SPDX-License-Identifier: MIT
#include "app/console_policy.h"

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace {

// Chromium's own log: fatal messages only.
constexpr char kQuietWebEngineFlags[] = "--log-level=3";

// The handler before ours, set once by applyConsolePolicy before any thread runs.
QtMessageHandler qtHandler = nullptr;

void keepSeriousMessages(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type != QtCriticalMsg && type != QtFatalMsg) return;
  if (qtHandler)
    qtHandler(type, context, message);
  else
    std::fprintf(stderr, "%s\n", qUtf8Printable(message));
}

}  // namespace

void applyConsolePolicy(bool debugging) {
  if (debugging) return;
  if (!std::getenv("QTWEBENGINE_CHROMIUM_FLAGS")) ::setenv("QTWEBENGINE_CHROMIUM_FLAGS", kQuietWebEngineFlags, 0);
  if (!std::getenv("QT_LOGGING_RULES")) qtHandler = qInstallMessageHandler(keepSeriousMessages);
}

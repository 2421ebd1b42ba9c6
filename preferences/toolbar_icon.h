// SPDX-License-Identifier: MIT
// A pane's toolbar image: the desktop icon theme's icon of that name, else the
// style's own standard icon, so a desktop without an icon theme still shows one.
#pragma once

#include <QApplication>
#include <QIcon>
#include <QStyle>

namespace preferences {

inline QIcon toolbarIcon(const char* themeName, QStyle::StandardPixmap fallback) {
    return QIcon::fromTheme(QString::fromLatin1(themeName), QApplication::style()->standardIcon(fallback));
}

} // namespace preferences

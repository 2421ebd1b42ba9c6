// SPDX-License-Identifier: MIT
// What the pane tests share: a defaults store in memory with every pane's factory
// values registered as at start-up, and pane services over it.
#pragma once

#include "platform/user_defaults.h"
#include "preferences/pane_defaults.h"
#include "preferences/pane_services.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QWidget>

#include <vector>

namespace preferences::test {

class PaneTest : public ::testing::Test {
protected:
    PaneTest() {
        registerEveryPaneDefaults(defaults);
        defaults.registerDefaults({{"GWAllowWikiLinks", true}}); // the application's own default
    }

    PaneServices services() {
        PaneServices result{defaults};
        result.openURL = [this](const QUrl& url) { opened.push_back(url); };
        return result;
    }

    platform::UserDefaults defaults{std::filesystem::path()};
    std::vector<QUrl> opened;
};

// Every text the user can read in a widget tree: labels, button titles, pop-up items,
// field texts and tool tips.
inline QStringList visibleTexts(const QWidget& root) {
    QStringList texts;
    for (const QWidget* widget : root.findChildren<QWidget*>()) {
        if (!widget->toolTip().isEmpty()) texts << widget->toolTip();
        if (!widget->accessibleName().isEmpty()) texts << widget->accessibleName();
        if (auto* label = qobject_cast<const QLabel*>(widget)) texts << label->text();
        if (auto* button = qobject_cast<const QAbstractButton*>(widget)) texts << button->text();
        if (auto* menu = qobject_cast<const QComboBox*>(widget))
            for (int i = 0; i < menu->count(); ++i) texts << menu->itemText(i);
    }
    return texts;
}

} // namespace preferences::test

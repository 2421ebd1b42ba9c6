// SPDX-License-Identifier: MIT
#include "platform/klb_preferences_view_controller.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>

TEST(KLBPreferencesViewController, KeepsItsToolbarFaceAndClearsTheFocusWhenShown) {
    QWidget window;
    // The window owns the pane and the pane owns the field, so both are deleted with the window.
    // The layout is a local declared after the window and so goes before it.
    auto* pane = new QWidget(&window);
    auto* field = new QLineEdit(pane);
    QVBoxLayout layout(&window);
    layout.addWidget(pane);
    KLBPreferencesViewController controller("General", pane, "General", QIcon());
    EXPECT_EQ(controller.viewIdentifier(), "General");
    EXPECT_EQ(controller.toolbarItemLabel(), "General");
    EXPECT_EQ(controller.view(), pane);
    controller.setViewIdentifier("Editor");
    EXPECT_EQ(controller.viewIdentifier(), "Editor");

    window.show();
    window.activateWindow();
    field->setFocus();
    QApplication::processEvents();
    // focusWidget is the window's own record of its focus, so this precondition holds even where
    // the platform has not made the window active.
    ASSERT_EQ(window.focusWidget(), field);
    controller.viewDidAppear();
    EXPECT_FALSE(field->hasFocus());
}

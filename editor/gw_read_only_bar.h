// SPDX-License-Identifier: MIT
// The bar above the editor that says why the open note is read-only (its encoding was
// guessed, or its file allows no changes) and, for a guessed encoding, offers to edit
// the note as shown. Hidden while the note is editable.
#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class GWTextFileManager;

class GWReadOnlyBar final : public QFrame {
    Q_OBJECT
public:
    explicit GWReadOnlyBar(GWTextFileManager& manager, QWidget* parent = nullptr);

    QLabel* messageLabel() const { return message_; }
    QPushButton* editButton() const { return edit_; }

private:
    void update();

    GWTextFileManager& manager_;
    QLabel* message_;
    QPushButton* edit_;
};

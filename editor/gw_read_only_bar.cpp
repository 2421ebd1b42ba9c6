// SPDX-License-Identifier: MIT
#include "editor/gw_read_only_bar.h"

#include "editor/gw_text_file_manager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

// Mirrors the manager's read-only state in a message and an edit button: the manager's signal
// leads to update(), while a click goes the other way, to editAsShown(). The constructor calls
// update() itself because a signal sent before the connection is not received.
GWReadOnlyBar::GWReadOnlyBar(GWTextFileManager& manager, QWidget* parent)
    : QFrame(parent), manager_(manager), message_(new QLabel), edit_(new QPushButton(tr("Edit"))) {
    setObjectName(QStringLiteral("readOnlyBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::ToolTipBase);
    message_->setWordWrap(true);
    message_->setForegroundRole(QPalette::ToolTipText);
    edit_->setObjectName(QStringLiteral("editAsShownButton"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->addWidget(message_, 1);
    layout->addWidget(edit_);
    connect(edit_, &QPushButton::clicked, this, [this] { manager_.editAsShown(); });
    connect(&manager_, &GWTextFileManager::readOnlyReasonChanged, this, [this] { update(); });
    update();
}

// Reads the state afresh from the manager instead of caching it. The name hides QWidget::update(),
// so a call here refreshes the contents, not just the painting.
void GWReadOnlyBar::update() {
    const auto reason = manager_.readOnlyReason();
    message_->setText(manager_.readOnlyMessage());
    edit_->setVisible(reason == GWTextFileManager::ReadOnlyReason::GuessedEncoding);
    setVisible(reason != GWTextFileManager::ReadOnlyReason::None);
}

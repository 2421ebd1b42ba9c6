// SPDX-License-Identifier: MIT
#include "editor/qt_folder_panel.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

// Asks for a folder in a Qt dialog and waits until it closes. The first line of the message
// becomes the window title, and the whole message is added as a label. Accepting returns the
// selected paths as UTF-8 strings; dismissing the dialog returns nothing, which callers can tell
// from an empty list.
std::optional<std::vector<std::string>> QtFolderPanel::chooseFolders(const std::string& directory,
                                                                     const std::string& message) {
    QFileDialog dialog(parent_, QString::fromStdString(message).section(u'\n', 0, 0),
                       QString::fromStdString(directory));
    // Our own dialog: the message goes above the folders, and it runs headless too.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setLabelText(QFileDialog::Accept, QObject::tr("Open"));
    // The label needs the grid of Qt's own dialog; if the layout is of another kind, the dialog
    // still opens, without the label.
    if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout())) {
        auto* label = new QLabel(QString::fromStdString(message), &dialog);
        label->setObjectName(QStringLiteral("folderPanelMessage"));
        label->setWordWrap(true);
        grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
    }
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    std::vector<std::string> folders;
    for (const QString& folder : dialog.selectedFiles())
        folders.push_back(folder.toStdString());
    return folders;
}

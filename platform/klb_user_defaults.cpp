// SPDX-License-Identifier: MIT
#include "platform/klb_user_defaults.h"

#include "platform/file_operations.h"
#include "platform/klb_alert_manager.h"
#include "platform/property_list.h"

#include <QFileDialog>

// Exports stored preferences to a file the user picks. The dictionary is taken from the store
// first, whole or filtered by key, and handed to a save panel; only when a file is chosen is it
// turned into a property list and saved atomically. A failed save comes back as a status, which
// the panel's handler turns into an alert.
nlohmann::json KLBUserDefaults::applicationDefaults(const platform::UserDefaults& defaults) {
    return defaults.persistentDomain();
}

nlohmann::json KLBUserDefaults::cleanDefaultsMatching(const platform::UserDefaults& defaults,
                                                      const QStringList& substrings) {
    nlohmann::json clean = applicationDefaults(defaults);
    std::vector<std::string> texts;
    for (const QString& s : substrings) texts.push_back(s.toStdString());
    // erase returns the iterator after the removed entry, so the loop advances by itself only when
    // it keeps one. With the text "Window", the key "MainWindowFrame" goes and "window" stays.
    for (auto it = clean.begin(); it != clean.end();) {
        bool matches = false;
        for (const auto& text : texts) matches = matches || it.key().find(text) != std::string::npos;
        it = matches ? clean.erase(it) : std::next(it);
    }
    return clean;
}

platform::Status KLBUserDefaults::writeApplicationDefaults(const nlohmann::json& dictionary, const QString& path) {
    return platform::atomicSave(path.toStdString(), platform::propertyListXML(dictionary));
}

QFileDialog* KLBUserDefaults::saveApplicationDefaults(const nlohmann::json& dictionary, const QString& proposedName,
                                                      QWidget* parent) {
    auto* panel = new QFileDialog(parent);
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->setNameFilter(QObject::tr("Plain text (*.txt)"));
    panel->setDefaultSuffix(QStringLiteral("txt"));
    panel->selectFile(proposedName);
    // The dictionary is captured by value because the panel outlives this call. The panel is also
    // the connection's context, so the handler goes away with it.
    QObject::connect(panel, &QFileDialog::fileSelected, panel, [dictionary](const QString& path) {
        platform::Status written = writeApplicationDefaults(dictionary, path);
        if (!written)
            KLBAlertManager::alertWithMessage(QString::fromStdString(written.message()),
                                              QObject::tr("The preferences could not be saved."));
    });
    panel->open(); // non-modal: the application goes on while the panel shows
    return panel;
}

QFileDialog* KLBUserDefaults::saveApplicationDefaultsToFile(const platform::UserDefaults& defaults,
                                                            const QString& proposedName, QWidget* parent) {
    // The preferences are read now, before the panel opens: changes made while it shows do not
    // reach the file.
    return saveApplicationDefaults(applicationDefaults(defaults), proposedName, parent);
}

QFileDialog* KLBUserDefaults::saveApplicationDefaultsToFile(const platform::UserDefaults& defaults,
                                                            const QString& proposedName, const QStringList& filtering,
                                                            QWidget* parent) {
    return saveApplicationDefaults(cleanDefaultsMatching(defaults, filtering), proposedName, parent);
}

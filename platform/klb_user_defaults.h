// SPDX-License-Identifier: MIT
// The preferences export: the user's stored preferences (never the registered
// defaults), optionally without the keys containing given texts, written as a property
// list to a file the user picks. Unlike a silent failure, a failed write is reported:
// `writeApplicationDefaults` returns it, and the save panel's path shows it in an alert.
#pragma once

#include "platform/status.h"
#include "platform/user_defaults.h"

#include <QString>
#include <QStringList>

class QFileDialog;
class QWidget;

class KLBUserDefaults {
public:
    static nlohmann::json applicationDefaults(const platform::UserDefaults& defaults);
    // Without every key that contains any of the texts (case-sensitive); no texts: all.
    static nlohmann::json cleanDefaultsMatching(const platform::UserDefaults& defaults, const QStringList& substrings);

    // Writes the dictionary as a property list, atomically.
    static platform::Status writeApplicationDefaults(const nlohmann::json& dictionary, const QString& path);

    // Opens a non-modal save panel proposing `proposedName` (plain text, extension
    // shown); on OK the dictionary is written there, a failure shown in an alert;
    // Cancel writes nothing. Returns the panel (it deletes itself when closed).
    static QFileDialog* saveApplicationDefaults(const nlohmann::json& dictionary, const QString& proposedName,
                                                QWidget* parent = nullptr);
    static QFileDialog* saveApplicationDefaultsToFile(const platform::UserDefaults& defaults,
                                                      const QString& proposedName, QWidget* parent = nullptr);
    static QFileDialog* saveApplicationDefaultsToFile(const platform::UserDefaults& defaults,
                                                      const QString& proposedName, const QStringList& filtering,
                                                      QWidget* parent = nullptr);
};

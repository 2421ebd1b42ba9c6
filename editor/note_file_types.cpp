// SPDX-License-Identifier: MIT
#include "editor/note_file_types.h"

#include <QFileInfo>
#include <QMimeDatabase>
#include <QMimeType>

namespace {

// The match is exact and case-sensitive, so "TXT" does not match a listed "txt". A missing list,
// or a value that is not an array, matches nothing, and entries that are not strings are skipped.
bool listed(const std::optional<platform::UserDefaults::Value>& list, const std::string& item) {
    if (!list || !list->is_array()) return false;
    for (const auto& entry : *list)
        if (entry.is_string() && entry.get<std::string>() == item) return true;
    return false;
}

} // namespace

NoteFileType noteFileType(const QString& path, const platform::UserDefaults& defaults) {
    NoteFileType type;
    const QFileInfo info(path);
    // Checked before the MIME lookup, so a listed extension also wins over the blacklist. Only the
    // part after the last dot counts: "a.tar.gz" is looked up as "gz".
    if (listed(defaults.arrayForKey("GWTextFileExtensionWhitelist"), info.suffix().toStdString())) {
        type.isText = true;
        type.whitelisted = true;
        type.mimeType = QString::fromLatin1(kTextMimeType);
        return type;
    }
    const QMimeDatabase database;
    QMimeType mime = database.mimeTypeForFile(info);
    // An empty file has no content to judge by: an empty note is still a note.
    if (mime.name() == QLatin1String("application/x-zerosize"))
        mime = database.mimeTypeForName(QString::fromLatin1(kTextMimeType));
    type.mimeType = mime.name();
    // inherits() accepts the type itself as well as its descendants. On refusal `isText` keeps its
    // default, false.
    if (!mime.inherits(QString::fromLatin1(kTextMimeType))) {
        type.refusal = "File UTI '" + type.mimeType.toStdString() + "' does not conform to public.text.";
        return type;
    }
    if (const auto blacklist = defaults.arrayForKey("textFileUTIBlacklist"); blacklist && blacklist->is_array()) {
        for (const auto& entry : *blacklist) {
            if (!entry.is_string()) continue;
            // Entries match descendants too, so blacklisting "text/plain" refuses every file that
            // gets this far.
            if (mime.inherits(QString::fromStdString(entry.get<std::string>()))) {
                type.refusal = "File UTI '" + type.mimeType.toStdString() + "' is blackisted.";
                return type;
            }
        }
    }
    type.isText = true;
    return type;
}

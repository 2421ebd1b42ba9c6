// SPDX-License-Identifier: MIT
// Whether a file is a text note, by its MIME type (the stand-in for the platform's type
// identifiers): it must be a kind of "text/plain", and not of a type on the user's
// "textFileUTIBlacklist"; an extension on "GWTextFileExtensionWhitelist" is text
// without any check. The type is found from the name and, where that is unsure, the
// content.
#pragma once

#include "platform/user_defaults.h"

#include <QString>

#include <string>

// The MIME type every text note is a kind of ("public.text").
inline constexpr const char* kTextMimeType = "text/plain";

struct NoteFileType {
    bool isText = false;
    bool whitelisted = false;
    QString mimeType;    // the type found (kTextMimeType for a whitelisted extension)
    std::string refusal; // why it is not text, as the trace line says it
};

NoteFileType noteFileType(const QString& path, const platform::UserDefaults& defaults);

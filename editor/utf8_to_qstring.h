// SPDX-License-Identifier: MIT
// The engine's UTF-8 as a QString, unit for unit.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

#include <string_view>

// The bytes as UTF-16, every character kept. QString::fromUtf8 takes a U+FEFF that starts
// the bytes for a byte order mark and drops it; in a note it is a character (a zero-width
// no-break space) that the engine counts, and dropped from an edit's text, or from the
// front of the note, it would leave the document a unit short of the engine's positions.
inline QString qStringFromEngineText(std::string_view bytes) {
    constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
    const QByteArrayView view(bytes.data(), qsizetype(bytes.size()));
    if (!bytes.starts_with(kByteOrderMark)) return QString::fromUtf8(view);
    QStringDecoder decode(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return decode(view);
}

// SPDX-License-Identifier: MIT
// Printing of the editor view: a copy of the note highlighted for print, and page headers
// and footers with the note's metadata.
#include "editor/gw_text_view.h"

#include "editor/engine_queries.h"
#include "processor/d_string.h"
#include "processor/orvelle.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace {

// "%key": a percent sign not after another one, then everything up to white space or the
// next percent sign.
const QRegularExpression& metadataPlaceholder() {
    static const QRegularExpression pattern(QStringLiteral("(?<!%)%[^\\s%]+"),
                                            QRegularExpression::DotMatchesEverythingOption |
                                                QRegularExpression::MultilineOption);
    return pattern;
}

} // namespace

void GWTextView::MetadataEngineDeleter::operator()(orv_engine* e) const {
    orv_engine_free(e, true);
}

QString GWTextView::applyMetadataToAttributedString(const QString& text) const {
    std::vector<QRegularExpressionMatch> matches;
    for (auto it = metadataPlaceholder().globalMatch(text); it.hasNext();)
        matches.push_back(it.next());
    if (matches.empty()) return text;
    if (!metadataEngine_) metadataEngine_.reset(orv_engine_create_with_dstring(d_string_new(""), storage_.orvExtensions()));
    const std::string note = storage_.string().toStdString();
    QString filled = text;
    // From the last to the first, so the earlier matches keep their places.
    for (auto match = matches.rbegin(); match != matches.rend(); ++match) {
        const std::string key = match->captured(0).mid(1).toStdString();
        const std::optional<std::string> value =
            editor::metadataForKey(metadataEngine_.get(), storage_.orvExtensions(), key, note);
        filled.replace(match->capturedStart(0), match->capturedLength(0),
                       value ? QString::fromStdString(*value) : QString());
    }
    return filled;
}

QString GWTextView::pageHeader(const PrintPageInfo& page) const {
    return applyMetadataToAttributedString(KLBCustomTextView::pageHeader(page));
}

QString GWTextView::pageFooter(const PrintPageInfo& page) const {
    return applyMetadataToAttributedString(KLBCustomTextView::pageFooter(page));
}

QString GWTextView::printJobTitle() const {
    if (owningFileURL().isLocalFile()) return QFileInfo(owningFileURL().toLocalFile()).fileName();
    return KLBCustomTextView::printJobTitle();
}

bool GWTextView::printOperation(QPrinter& printer, const QString& date) {
    // The printed copy has a storage of its own at zoom 1.0, so the editor's zoom and
    // margins stay off the page.
    GWTextStorage copy(userDefaults());
    const QString theme = QString::fromStdString(userDefaults().stringForKey("GWPrintThemePath").value_or(""));
    if (!theme.isEmpty()) {
        copy.setOptions(storage_.getOptions());
        copy.loadThemeFromFilePath(theme);
    }
    copy.setIsTyping(false);
    copy.replaceCharactersInRange({0, 0}, storage_.string()); // highlights it
    return printDocument(printer, *copy.document(), date);
}

void GWTextView::toggleElasticTabstops() {
    userDefaults().setBool("useElasticTabstops", !storage_.useElasticTabstops());
}

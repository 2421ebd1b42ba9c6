// SPDX-License-Identifier: MIT
// What the editor view puts on the clipboard and takes from it: plain text for copies,
// the text with its shown styles for a rich copy, and pasted or dropped URLs and files
// made into Markdown links, images, wiki links or transclusions relative to the note.
#include "editor/gw_text_view.h"
#include "editor/gw_text_view_menu.h"
#include "editor/relative_paths.h"

#include <QClipboard>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>

#include <cstdio>
#include <memory>

namespace {

// The URL's title a browser puts beside it.
const QString kURLNameType = QStringLiteral("public.url-name");
// The characters a URL path keeps unencoded besides letters, digits and "-._~".
const QByteArray kPathAllowed = QByteArrayLiteral("/!$&'()*+,;=:@");

bool isLineSpace(QChar c) { return c.isSpace(); }

// The title a pasteboard gives a URL: its own entry, or the second line of the
// browsers' URL-and-title entry.
QString urlTitle(const QMimeData* pasteboard) {
    // An empty result means no title; insertURL then falls back to its rules for a bare address.
    if (!pasteboard) return {};
    // This entry wins whenever it is present, even if it trims to nothing; the browser entry below
    // is then not read.
    if (pasteboard->hasFormat(kURLNameType)) return QString::fromUtf8(pasteboard->data(kURLNameType)).trimmed();
    const QString mozURL = QStringLiteral("text/x-moz-url");
    if (pasteboard->hasFormat(mozURL)) {
        QStringDecoder utf16(QStringDecoder::Utf16);
        // The entry is UTF-16 text with the address on the first line and the title on the second,
        // so "address\nMy page" gives "My page". A single line carries no title.
        const QStringList lines = QString(utf16(pasteboard->data(mozURL))).split(u'\n');
        if (lines.size() > 1) return lines.at(1).trimmed();
    }
    return {};
}

enum class FileKind { Image, Page, Text, Other };

// The order of the tests decides. An SVG is XML text underneath but is caught by its image/ name,
// and HTML must be tested before plain text because Qt's MIME database has every text/ type
// inherit text/plain. PDFs count as images, so they are embedded and not linked.
FileKind kindOfFile(const QString& path) {
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.name().startsWith(u"image/") || type.inherits(QStringLiteral("application/pdf"))) return FileKind::Image;
    if (type.inherits(QStringLiteral("text/html"))) return FileKind::Page;
    if (type.inherits(QStringLiteral("text/plain"))) return FileKind::Text;
    return FileKind::Other;
}

} // namespace

// Clamps the range to the text: with 10 characters, {8, 5} gives the last 2. The location is
// checked first because size - location is unsigned and would wrap for a start past the end.
QString GWTextView::textOfRange(CharRange r) const {
    const QString s = string();
    const auto size = uint64_t(s.size());
    if (r.location > size) return {};
    return s.mid(qsizetype(r.location), qsizetype(std::min(r.length, size - r.location)));
}

QString GWTextView::stringFromPasteboard() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    if (!data) return {};
    if (data->hasText()) return data->text();
    // Reached only when Qt sees no plain text on the clipboard: the two charset-tagged types are
    // looked up by exact name, UTF-8 first, and decoded by hand.
    for (const char* type : {"text/plain;charset=utf-8", "text/plain;charset=utf-16"}) {
        const QString format = QString::fromLatin1(type);
        if (!data->hasFormat(format)) continue;
        QStringDecoder decode(format.endsWith(u"16") ? QStringDecoder::Utf16 : QStringDecoder::Utf8);
        return decode(data->data(format));
    }
    return {};
}

void GWTextView::stringToPasteboard(const QString& text) const {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        auto* data = new QMimeData;
        data->setText(text);
        // The clipboard takes ownership of the data, so it is not deleted here.
        clipboard->setMimeData(data);
    }
}

// The styles a view shows are layout formats over the text, not formats in it: the copy
// is a new document with them applied, written as HTML.
void GWTextView::attributedStringToPasteboard(CharRange r) const {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) return;
    QTextDocument copy;
    copy.setDefaultFont(document()->defaultFont());
    QTextCursor out(&copy);
    const auto first = int(r.location);
    const auto last = int(r.end());
    // The test is <= so that a range ending just after a line break still reaches the next block,
    // which adds an empty last line and keeps the break in the copy.
    for (QTextBlock block = document()->findBlock(first); block.isValid() && block.position() <= last;
         block = block.next()) {
        // Offsets within the block; length() counts the paragraph separator, hence the - 1. For
        // range 3 to 12 over a block at 0 of length 8, from is 3 and to is 7; the next block, at
        // 8, gives 0 and 4.
        const int from = std::max(first, block.position()) - block.position();
        const int to = std::min(last, block.position() + block.length() - 1) - block.position();
        if (block.position() > first) out.insertBlock();
        const QString text = block.text();
        int at = from;
        const QList<QTextLayout::FormatRange> formats = block.layout() ? block.layout()->formats() : QList<QTextLayout::FormatRange>{};
        // Each character takes the last format that covers it, as the layout draws them.
        while (at < to) {
            // Finds the longest run from `at` over which the same formats apply, cutting it where
            // a covering format ends or a later one starts. With formats over 0-6 and 4-8 in a
            // line of 10, the runs are 0-4, 4-6, 6-8 and 8-10. Each cut lies past `at`, so the
            // loop moves forward. Merging lets a later format override an earlier one property by
            // property.
            QTextCharFormat format;
            int end = to;
            for (const QTextLayout::FormatRange& f : formats) {
                if (f.start <= at && at < f.start + f.length) {
                    format.merge(f.format);
                    end = std::min(end, f.start + f.length);
                } else if (f.start > at) {
                    end = std::min(end, f.start);
                }
            }
            out.insertText(text.mid(at, end - at), format);
            at = end;
        }
    }
    auto* data = new QMimeData;
    data->setHtml(copy.toHtml());
    // Plain text goes along for receivers that take no HTML; stringFromPasteboard reads this part
    // when the copy is pasted back here.
    data->setText(copy.toPlainText());
    clipboard->setMimeData(data);
}

void GWTextView::copyAsPlainText() {
    const CharRange r = selectedRange();
    // Without a selection the whole note is copied, here and in copyAsRichText.
    stringToPasteboard(r.length > 0 ? textOfRange(r) : string());
}

void GWTextView::copyAsRichText() {
    const CharRange r = selectedRange();
    attributedStringToPasteboard(r.length > 0 ? r : CharRange{0, textLength()});
}

// A plain copy never carries styles.
void GWTextView::copy() { copyAsPlainText(); }

void GWTextView::pasteText(const QString& text) {
    // A true result means the link is already in the text and the change reported, so inserting
    // again would double it.
    if (didInsertStringAsURL(text)) return;
    // Empty text returns before replaceSelections, so pasting nothing does not delete the
    // selection.
    if (text.isEmpty()) return;
    replaceSelections(text);
    didChangeText();
}

void GWTextView::paste() {
    if (isReadOnly()) return;
    const QClipboard* clipboard = QGuiApplication::clipboard();
    const QMimeData* data = clipboard ? clipboard->mimeData() : nullptr;
    // The typing flag is set for the whole paste and cleared on the last line, which is why
    // missing data falls through the chain below and does not return early.
    storage_.setIsTyping(true);
    clearExtraRanges();
    if (!data) {
        // Nothing to paste.
    } else if (data->hasHtml() || data->hasFormat(QStringLiteral("text/rtf"))) {
        pasteText(stringFromPasteboard()); // rich text is pasted as plain text
    } else if (data->hasUrls() && !data->urls().isEmpty()) {
        // Only the first URL is used. This branch comes after the rich text one, so a link copied
        // together with HTML goes in by its text and without its title.
        insertURLFromPasteboard(data->urls().constFirst(), data);
    } else {
        pasteText(stringFromPasteboard());
    }
    storage_.setIsTyping(false);
}

// Returns false with the text untouched when the string is no URL or insertURL refuses the place;
// the caller then inserts it as ordinary text.
bool GWTextView::didInsertStringAsURL(const QString& text) {
    if (text.isEmpty() || !GWTextStorage::stringIsValidURL(text)) return false;
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    if (!url.isValid()) return false;
    return insertURL(url, QString());
}

// Replaces the selection with the URL in the form that suits the place. A false result means
// nothing was changed and the caller has to insert the address itself.
bool GWTextView::insertURL(const QUrl& url, const QString& title) {
    if (isReadOnly()) return false;
    const QString address = url.toString(QUrl::FullyEncoded);
    const CharRange selection = selectedRange();
    const auto replaceWith = [this, selection](const QString& text) {
        storage_.replaceCharactersInRange(selection, text);
        didChangeText();
        return true;
    };
    // A title settles the form at once: the selected text is replaced, not used as the link's
    // label, and the checks on the surroundings are skipped.
    if (!title.isEmpty()) return replaceWith(QStringLiteral("[%1](%2)").arg(title, address));
    const QString s = string();
    if (selection.location > 0) {
        // Only after white space, and never as a reference definition's target.
        auto at = qsizetype(std::min<uint64_t>(selection.location, uint64_t(s.size())));
        if (!isLineSpace(s[at - 1])) return false;
        // Skips back over all white space, line breaks included. For "[1]: " with the caret at 5,
        // `at` stops at 4, and the two characters before it are "]:", so the address is left to go
        // in bare.
        while (at > 0 && isLineSpace(s[at - 1]))
            --at;
        if (at >= 2 && s[at - 2] == u']' && s[at - 1] == u':') return false;
    }
    if (selection.length > 0) {
        const QString selected = textOfRange(selection);
        // A selected URL is to be swapped for the new one, not made into its label.
        if (GWTextStorage::stringIsValidURL(selected)) return false;
        // With "manual" selected the result is "[manual](address)".
        return replaceWith(QStringLiteral("[%1](%2)").arg(selected, address));
    }
    const bool wrap = userDefaults().boolForKey("GWWrapPastedURLs");
    return replaceWith(wrap ? QStringLiteral("<%1>").arg(address) : address);
}

QString GWTextView::relativePathTo(const QString& target, const QString& origin) const {
    if (target.isEmpty() || origin.isEmpty()) return {};
    const std::optional<std::string> path =
        editor::relativePathTo(target.toStdString(), origin.toStdString(), debugLogLevel());
    // An empty string stands for no relative path, and insertURLFromPasteboard then uses the full
    // one.
    return path ? QString::fromStdString(*path) : QString();
}

void GWTextView::insertURLFromPasteboard(const QUrl& url, const QMimeData* pasteboard) {
    if (isReadOnly()) return;
    if (!url.isLocalFile()) {
        // When insertURL refuses the place, the address still goes in as it is, so a paste or drop
        // is not lost.
        if (!insertURL(url, urlTitle(pasteboard))) {
            storage_.replaceCharactersInRange(selectedRange(), url.toString(QUrl::FullyEncoded));
            didChangeText();
        }
        return;
    }
    const QString file = url.toLocalFile();
    const QString origin = owningFileURL().isLocalFile() ? owningFileURL().toLocalFile() : QString();
    // A note without a file of its own has nothing to be relative to, so the link gets the
    // absolute path.
    QString linkPath = origin.isEmpty() ? file : relativePathTo(file, origin);
    if (linkPath.isEmpty()) linkPath = file;
    if (debugLogLevel() & 2) {
        std::fprintf(stderr, "Insert URL: '%s'\n", qPrintable(file));
        if (origin.isEmpty())
            std::fprintf(stderr, "Owning File not set\n");
        else
            std::fprintf(stderr, "Owning File URL: '%s'\n", qPrintable(origin));
    }
    // Encoded as a URL path, so "my pic.png" becomes "my%20pic.png" and the space cannot break the
    // Markdown link. The wiki link and transclusion below use the unencoded linkPath.
    const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(linkPath, kPathAllowed));
    const CharRange selection = selectedRange();
    const uint64_t at = selection.location;
    switch (kindOfFile(file)) {
    case FileKind::Image:
        storage_.replaceCharactersInRange(selection, QStringLiteral("![](%1)").arg(encoded));
        didChangeText();
        setSelectedRange({at + 2, 0}); // between the brackets, for the description
        break;
    case FileKind::Page:
        storage_.replaceCharactersInRange(selection, QStringLiteral("[](%1)").arg(encoded));
        // Puts the caret just after the "[", ready for the link's text.
        setSelectedRange({at + 1, 0});
        KLBCustomTextView::didChangeText();
        break;
    case FileKind::Text: {
        // "./a.txt" becomes "[[a.txt]]" or "{{a.txt}}", depending on the preference.
        if (linkPath.startsWith(u"./")) linkPath.remove(0, 2);
        const bool wiki = userDefaults().boolForKey("dropTextFilesAsWikiLinks");
        storage_.replaceCharactersInRange(selection, (wiki ? QStringLiteral("[[%1]]") : QStringLiteral("{{%1}}")).arg(linkPath));
        didChangeText();
        break;
    }
    case FileKind::Other:
        storage_.replaceCharactersInRange(selection, encoded);
        didChangeText();
        break;
    }
}

// MARK: drops

void GWTextView::insertFromMimeData(const QMimeData* source) {
    if (source && source->hasText()) insertText(source->text());
}

bool GWTextView::canInsertFromMimeData(const QMimeData* source) const {
    return source && (source->hasText() || source->hasUrls());
}

void GWTextView::dragEnterEvent(QDragEnterEvent* event) {
    if (!isReadOnly() && canInsertFromMimeData(event->mimeData())) return event->acceptProposedAction();
    KLBCustomTextView::dragEnterEvent(event);
}

void GWTextView::dragMoveEvent(QDragMoveEvent* event) {
    KLBCustomTextView::dragMoveEvent(event);
    // Runs after the base class so that its answer for URLs is overridden.
    if (!isReadOnly() && event->mimeData() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

// Takes one of three routes: an outside URL or file is linked, outside text that is a URL goes
// through insertURL, and everything else, including drags within the view, goes to
// concludeDragOperation as text.
void GWTextView::dropEvent(QDropEvent* event) {
    const QMimeData* data = event->mimeData();
    if (isReadOnly() || !data || !(data->hasText() || data->hasUrls())) {
        event->ignore();
        return;
    }
    const uint64_t at = std::min(uint64_t(cursorForPosition(event->position().toPoint()).position()), textLength());
    const bool internal = event->source() == this || event->source() == viewport();
    if (!internal && data->hasUrls() && !data->urls().isEmpty()) {
        // A dropped URL or file is linked at the drop point; the text edit's drop is not run.
        clearExtraRanges();
        // The insertion replaces the selection, so an empty one at the drop point keeps text
        // selected elsewhere from being overwritten.
        setSelectedRange({at, 0});
        storage_.setIsTyping(true);
        insertURLFromPasteboard(data->urls().constFirst(), data);
        storage_.setIsTyping(false);
        // Reported as a copy, so that the drag's source does not remove its original.
        event->setDropAction(Qt::CopyAction);
        event->accept();
        return;
    }
    if (!internal && data->hasText()) {
        clearExtraRanges();
        // didInsertStringAsURL works at the selection, which therefore moves to the drop point for
        // the attempt and is put back if no link was made.
        const CharRange before = selectedRange();
        setSelectedRange({at, 0});
        storage_.setIsTyping(true);
        const bool linked = didInsertStringAsURL(data->text());
        storage_.setIsTyping(false);
        if (linked) {
            event->setDropAction(Qt::CopyAction);
            event->accept();
            return;
        }
        setSelectedRange(before);
    }
    if (!data->hasText()) return event->ignore();
    // Only a drag that began in this view may move text; from elsewhere it is a copy, whatever
    // action was proposed.
    const bool moved = concludeDragOperation(data->text(), at, internal && event->dropAction() == Qt::MoveAction);
    event->setDropAction(moved ? Qt::MoveAction : Qt::CopyAction);
    event->accept();
}

// MARK: context menu

QMenu* GWTextView::defaultMenu() {
    auto* menu = new QMenu(this);
    // The menu's items keep this function, so it holds a guarded pointer that turns null if the
    // view is destroyed first.
    const auto start = [v = QPointer<QWidget>(this)]() -> QWidget* { return v.data(); };
    GWTextViewMenu::addItem(menu, "menu.item.Undo", "undo", QKeySequence::Undo, start);
    GWTextViewMenu::addItem(menu, "menu.item.Redo", "redo", QKeySequence::Redo, start);
    menu->addSeparator();
    GWTextViewMenu::addItem(menu, "menu.item.Cut", "cut", QKeySequence::Cut, start);
    GWTextViewMenu::addItem(menu, "menu.item.Copy", "copy", QKeySequence::Copy, start);
    GWTextViewMenu::addItem(menu, "menu.item.Paste", "paste", QKeySequence::Paste, start);
    menu->addSeparator();
    GWTextViewMenu::addItem(menu, "menu.item.Select All", "selectAll", QKeySequence::SelectAll, start);
    GWTextViewMenu::validateOnShow(menu, start);
    // The editing items are added only when the window has a menu builder; otherwise the menu
    // keeps just the standard items.
    if (QWidget* w = window())
        if (auto* builder = w->findChild<GWTextViewMenu*>()) builder->updateMenu(menu, this);
    return menu;
}

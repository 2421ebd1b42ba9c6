// SPDX-License-Identifier: MIT
// The editor theme: a base theme from the Appearance preferences, the loaded theme file
// over it, the formats of its style slots, and the appearance of the views.
#include "editor/gw_text_storage.h"

#include "editor/line_spacing_layout.h"

#include <QFile>
#include <QFontDatabase>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QScrollBar>
#include <QTextDocument>
#include <QTextOption>
#include <QUrl>

#include <algorithm>

namespace {

// Inset around the text without a theme, in device-independent pixels.
constexpr double kDefaultInset = 5.0;

// A Qt font is sized either in pixels or in points, and the one in use is scaled. Pixel sizes are
// rounded and kept at 1 or more: 13 pixels at 1.5 is 19.5 and becomes 20.
QFont zoomed(QFont font, double zoom) {
    if (zoom == 1.0) return font;
    if (font.pixelSize() > 0)
        font.setPixelSize(std::max(1, int(font.pixelSize() * zoom + 0.5)));
    else if (font.pointSizeF() > 0)
        font.setPointSizeF(font.pointSizeF() * zoom);
    return font;
}

Qt::Alignment alignment_from_code(int64_t code) {
    switch (code) {
    case 1: return Qt::AlignLeft;
    case 2: return Qt::AlignRight;
    case 3: return Qt::AlignJustify;
    case 4: return Qt::AlignHCenter;
    default: return Qt::AlignLeading;
    }
}

// Other codes leave the direction to Qt, which takes it from the text.
Qt::LayoutDirection direction_from_code(int64_t code) {
    switch (code) {
    case 1: return Qt::LeftToRight;
    case 2: return Qt::RightToLeft;
    default: return Qt::LayoutDirectionAuto;
    }
}

// The fixed-width system font, used without a theme and for a theme that names no font.
QFont user_font() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

} // namespace

QColor GWTextStorage::colorFromColor(uint32_t packed) {
    const color c = color_unpack(packed);
    return QColor(c.red, c.green, c.blue, c.alpha);
}

// Only the first word of the trimmed text is judged. It needs a scheme, and a host too unless the
// scheme is mailto or message.
bool GWTextStorage::stringIsValidURL(const QString& text) {
    auto valid = [](const QString& candidate) {
        const QUrl url(candidate, QUrl::StrictMode);
        if (!url.isValid() || url.scheme().isEmpty()) return false;
        return !url.host().isEmpty() || url.scheme() == QLatin1String("mailto") ||
               url.scheme() == QLatin1String("message");
    };
    QString trimmed = text.trimmed();
    const qsizetype space = trimmed.indexOf(QRegularExpression(QStringLiteral("\\s")));
    if (space >= 0) trimmed.truncate(space);
    if (valid(trimmed)) return true;
    return valid(trimmed.replace(QLatin1String(":///"), QLatin1String("://")));
}

// Turns the preferences into a small theme, which becomes the base under the loaded one. A custom
// alignment or direction takes the place of the preference; otherwise the preference is copied
// into the member, so the member holds the value in use either way.
void GWTextStorage::loadDefaultsFromPreferences() {
    int16_t alignment;
    if (useCustomTextAlignment_) {
        alignment = int16_t(textAlignment_);
    } else {
        alignment = int16_t(defaults_.integerForKey("defaultTextAlignment"));
        // Widening through int64_t keeps the sign: -1 becomes a value with all bits set, and
        // narrowing it to int16_t gives -1 again.
        textAlignment_ = uint64_t(int64_t(alignment));
    }
    int16_t direction;
    if (useCustomWritingDirection_) {
        direction = int16_t(writingDirection_);
    } else {
        direction = int16_t(defaults_.integerForKey("defaultWritingDirection"));
        writingDirection_ = uint64_t(int64_t(direction));
    }
    const QString text = QString::asprintf(
        "{ \"lineHeight\" : %f, \"textAlignment\" : %d, \"writingDirection\" : %d, \"fontName\" : \"%s\", "
        "\"fontSize\" : %f, \"horizontalPadding\" : %f, \"verticalPadding\" : %f }",
        defaults_.doubleForKey("defaultLineSpacing"), int(alignment), int(direction),
        defaults_.stringForKey("defaultFontName").value_or("").c_str(), defaults_.doubleForKey("defaultFontSize"),
        defaults_.doubleForKey("defaultHorizontalPadding"), defaults_.doubleForKey("defaultVerticalPadding"));
    loadDefaultsFromString(text);
}

// The loaded theme was parsed over the old base, so its kept text is parsed again over the new
// one. With no theme text, the new base waits for the next load and the appearance stays as it is.
void GWTextStorage::loadDefaultsFromString(const QString& json) {
    defaultsTheme_.reset(orv_theme_from_string(json.toUtf8().constData(), nullptr));
    if (hasRawTheme_) loadThemeFromString(rawTheme_);
}

// An unreadable file leaves the current base in place, whereas loadThemeFromFilePath drops the
// current theme in that case.
void GWTextStorage::loadDefaultsFromFilePath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return;
    loadDefaultsFromString(QString::fromUtf8(file.readAll()));
}

// Choosing the same value as the preference clears the custom flag, so the text follows later
// changes of the preference again. Flag and value are set before the reload, which reads both.
void GWTextStorage::setTextAlignment(uint64_t code) {
    useCustomTextAlignment_ = int64_t(code) != defaults_.integerForKey("defaultTextAlignment");
    textAlignment_ = code;
    loadDefaultsFromPreferences();
}

// Follows the rule of setTextAlignment but does not reload: loadThemeFromString calls this, and a
// reload from here would lead back into it without end.
void GWTextStorage::setWritingDirection(uint64_t code) {
    useCustomWritingDirection_ = int64_t(code) != defaults_.integerForKey("defaultWritingDirection");
    writingDirection_ = code;
}

void GWTextStorage::loadThemeFromFilePath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        theme_.reset();
        hasRawTheme_ = false;
        loadThemeFromString(QString()); // no theme: the plain appearance
        return;
    }
    loadThemeFromString(QString::fromUtf8(file.readAll()));
}

// A null string means no theme, and the plain colours, font and inset apply. They also apply when
// parsing yields no theme, but the text is then still kept and tried again when the base changes.
void GWTextStorage::loadThemeFromString(const QString& json) {
    theme_.reset();
    rawTheme_ = json;
    hasRawTheme_ = !json.isNull();
    if (hasRawTheme_) theme_.reset(orv_theme_from_string(json.toUtf8().constData(), defaultsTheme_.get()));
    if (theme_) {
        backgroundColor_ = colorFromColor(theme_backgroundColor(theme_.get(), 0));
        foregroundColor_ = colorFromColor(theme_foregroundColor(theme_.get(), 0));
        const QString name = QString::fromUtf8(theme_fontName(theme_.get(), 0));
        const double size = theme_fontSize(theme_.get(), 0);
        QFont font = user_font();
        if (!name.isEmpty()) {
            font = name == QLatin1String("SF Pro Text") ? QFontDatabase::systemFont(QFontDatabase::GeneralFont)
                                                        : QFont(name);
        }
        // Rounded to whole pixels, so 13.5 becomes 14. A size of 0 keeps the size the font came
        // with.
        if (size > 0) font.setPixelSize(int(size + 0.5));
        defaultFont_ = font;
        setWritingDirection(uint64_t(int64_t(theme_writingDirection(theme_.get(), 0))));
        inset_ = QSizeF(theme_horizontalPadding(theme_.get()), theme_verticalPadding(theme_.get()));
        // A line height of 0 counts as not set and becomes 1.0.
        lineHeight_ = theme_line_height(theme_.get()) != 0 ? theme_line_height(theme_.get()) : 1.0;
    } else {
        backgroundColor_ = Qt::white;
        foregroundColor_ = Qt::black;
        defaultFont_ = user_font();
        inset_ = QSizeF(kDefaultInset, kDefaultInset);
        lineHeight_ = 1.0;
    }
    // defaultFont_ itself stays unzoomed. rebuildSlotFormats multiplies by zoom_ on its own, so
    // storing the zoomed font would apply the factor twice.
    document_->setDefaultFont(zoomed(defaultFont_, zoom_));
    if (theme_) {
        QTextOption option = document_->defaultTextOption();
        option.setAlignment(alignment_from_code(theme_textAlignment(theme_.get(), 0)));
        option.setTextDirection(direction_from_code(theme_writingDirection(theme_.get(), 0)));
        document_->setDefaultTextOption(option);
    }
    // Has to follow the choice of defaultFont_, from which slots take a missing family or size,
    // and precede the highlighting at the end, so that the text is not styled with the previous
    // theme's formats.
    rebuildSlotFormats();
    // A new line height moves the lines of the whole document, so everything is marked dirty, but
    // only if the value really changed. Another kind of layout gives a null cast and is left
    // alone.
    if (auto* layout = qobject_cast<LineSpacingLayout*>(document_->documentLayout());
        layout && layout->lineHeightMultiple() != lineHeight_) {
        layout->setLineHeightMultiple(lineHeight_);
        document_->markContentsDirty(0, document_->characterCount());
    }
    for (QObject* view : views_)
        if (auto* editor = qobject_cast<QPlainTextEdit*>(view)) applyThemeToTextView(editor);
    applyHighlighting();
}

// Formats are cleared before the theme is looked at, so nothing of an earlier theme survives, even
// when there is no theme now.
void GWTextStorage::rebuildSlotFormats() {
    slotUsed_.fill(false);
    for (QTextCharFormat& f : slotFormats_)
        f = QTextCharFormat();
    const double defaultSize = defaultFont_.pixelSize() > 0 ? defaultFont_.pixelSize() : defaultFont_.pointSizeF();
    baseNeedsSpan_ = false;
    if (!theme_) return;
    const theme* t = theme_.get();
    for (int slot = 0; slot < kThemeSlotCount; ++slot) {
        // Slot 0, the base style, is always filled in; another slot only if the theme modified it.
        if (!theme_modified(t, slot) && slot != 0) continue;
        slotUsed_[size_t(slot)] = true;
        QTextCharFormat& f = slotFormats_[size_t(slot)];
        const QString name = QString::fromUtf8(theme_fontName(t, slot));
        const double size = theme_fontSize(t, slot);
        const double scale = theme_fontScale(t, slot);
        // A slot that sets just colours or traits gets no font properties here. An explicit size
        // wins over a scale: with a default of 14, scale 1.5 and zoom 2, the result is 14 * 1.5 *
        // 2 = 42 pixels.
        if (slot == 0 || !name.isEmpty() || size != 0 || scale != 0) {
            // A slot's font replaces the whole font, traits included, as a new font does.
            const double pixels = (size != 0 ? size : (scale != 0 ? defaultSize * scale : defaultSize)) * zoom_;
            QString family = name.isEmpty() ? defaultFont_.family() : name;
            if (family == QLatin1String("SF Pro Text")) family = QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
            f.setFontFamilies({family});
            f.setProperty(QTextFormat::FontPixelSize, int(pixels + 0.5));
            f.setFontWeight(QFont::Normal);
            f.setFontItalic(false);
        }
        // The base background is painted by the view's palette, set in applyThemeToTextView, so
        // slot 0 carries none.
        if (slot != 0 && color_is_set(theme_backgroundColor(t, slot)))
            f.setBackground(colorFromColor(theme_backgroundColor(t, slot)));
        if (color_is_set(theme_foregroundColor(t, slot))) f.setForeground(colorFromColor(theme_foregroundColor(t, slot)));
        // Bold and italic come after the font block, which resets weight and slant and would
        // otherwise undo them.
        if (theme_bold(t, slot)) f.setFontWeight(QFont::Bold);
        if (theme_italic(t, slot)) f.setFontItalic(true);
        if (theme_underline(t, slot) != 0) f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        // Only the sign counts: above 0 raises the text, below 0 lowers it.
        if (theme_superscript(t, slot) > 0) f.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
        if (theme_superscript(t, slot) < 0) f.setVerticalAlignment(QTextCharFormat::AlignSubScript);
        if (slot == 0) {
            // Font and colours of the base style are the document's and the views'
            // defaults; traits, underline and shifts must be carried by every block.
            baseNeedsSpan_ = theme_bold(t, 0) || theme_italic(t, 0) || theme_underline(t, 0) != 0 ||
                             theme_superscript(t, 0) != 0;
        }
    }
}

// Zero, negative and unchanged factors are ignored. The theme need not be parsed again, but the
// slot formats hold zoomed pixel sizes and must be rebuilt before the text is styled.
void GWTextStorage::setZoomFactor(double zoom) {
    if (zoom <= 0 || zoom == zoom_) return;
    zoom_ = zoom;
    document_->setDefaultFont(zoomed(defaultFont_, zoom_));
    rebuildSlotFormats();
    applyHighlighting();
}

// The first call for a view also registers it, so later theme loads reach it; further calls just
// refresh its look.
void GWTextStorage::applyThemeToTextView(QPlainTextEdit* view) {
    if (!view) return;
    // Without this check, each theme load would connect the signals once more.
    if (!views_.contains(view)) {
        views_.push_back(view);
        // views_ holds plain pointers, so a view must leave the list when it is destroyed. By then
        // it is no longer a QPlainTextEdit, and the pointer serves only for comparison.
        connect(view, &QObject::destroyed, this, [this](QObject* gone) { views_.removeAll(gone); });
        // Deferred styles the view scrolls to are settled before it paints them; queued,
        // since a change being copied into the document may move the scroll bar.
        connect(view->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { settleDeferredRestyleShown(); },
                Qt::QueuedConnection);
    }
    QPalette palette = view->palette();
    palette.setColor(QPalette::Base, backgroundColor_);
    palette.setColor(QPalette::Text, foregroundColor_);
    view->setPalette(palette);
    // Asking the meta-object first limits this to views that declare the property; setProperty on
    // others would add a dynamic property. The line height and inset below are handled the same
    // way.
    if (theme_ && view->metaObject()->indexOfProperty("lineNumberColor") >= 0)
        view->setProperty("lineNumberColor", colorFromColor(theme_lineNumberColor(theme_.get())));
    view->setFont(defaultFont_);
    if (theme_) setWritingDirection(uint64_t(int64_t(theme_writingDirection(theme_.get(), 0))));
    if (view->metaObject()->indexOfProperty("lineHeight") >= 0) view->setProperty("lineHeight", lineHeight_);
    if (view->metaObject()->indexOfProperty("textContainerInset") >= 0)
        view->setProperty("textContainerInset", inset_);
    else if (view->document() == document_)
        document_->setDocumentMargin(inset_.width()); // a plain view: the document's one margin
}

// SPDX-License-Identifier: MIT
// The Markdown editor view: a KLBCustomTextView over a GWTextStorage. Every path that
// changes the text — keys, input-method commits, paste, cut, drop, undo — goes through
// the storage, which edits its text object and copies the change into the document this
// view shows; nothing here writes characters into the document. Keys are read through
// the key table (Tab indents at a line start, Backspace after a leading Tab outdents,
// several insertion points type at once), and a change over several ranges is one undo
// step.
//
// Main thread only.
#pragma once

#include "editor/gw_text_storage.h"
#include "editor/klb_custom_text_view.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <vector>

struct orv_engine;

class GWTextView : public KLBCustomTextView {
    Q_OBJECT
    Q_PROPERTY(bool trackingChanges READ trackingChanges WRITE setTrackingChanges NOTIFY trackingChangesChanged)
    Q_PROPERTY(QColor lineNumberColor READ lineNumberColor WRITE setLineNumberColor)
public:
    // The storage must outlive the view; the view shows its document and takes its theme.
    GWTextView(GWTextStorage& storage, platform::UserDefaults& defaults, QWidget* parent = nullptr);
    ~GWTextView() override;

    GWTextStorage& customTextStorage() const { return storage_; }
    QString string() const override { return storage_.string(); }

    // The storage's key bindings (editing commands); given the key and the selected range,
    // true when a binding consumed the key and already edited the text.
    using KeyBindingHandler = std::function<bool(const KeyInput&, CharRange)>;
    void setKeyBindingHandler(KeyBindingHandler handler) { keyBindingHandler_ = std::move(handler); }

    // Edits, all through the storage.
    void insertText(const QString& text); // typed text: the typing flag is on
    void multipleInsertText(const QString& text);
    bool shouldChangeTextInRanges(const std::vector<CharRange>& ranges, const QStringList& strings);
    void replaceCharactersInRange(CharRange range, const QString& text);
    void deleteBackward();
    void deleteForward();
    void undo();
    void redo();
    void cut();
    void paste();
    void pasteAsPlainText();
    void shiftLeft();
    void shiftRight();
    // Drops `text` at `at`; with `moveSelection` the selection's text moves there (one
    // change). True when text moved.
    bool concludeDragOperation(const QString& text, uint64_t at, bool moveSelection);

    void didChangeText() override;
    // After loading, reloading and tag edits: tells observers without moving the selection.
    void didChangeTextWithoutChangingSelectedRange();
    void updateSelectedRange();
    void updateSelections();

    // Page headers and footers with the note's metadata: "%key" becomes the value of the
    // note's metadata key (nothing when it has none); a "%" after a "%" starts nothing.
    QString pageHeader(const PrintPageInfo& page) const override;
    QString pageFooter(const PrintPageInfo& page) const override;
    QString applyMetadataToAttributedString(const QString& text) const;
    // The note's file name, when the view has one.
    QString printJobTitle() const override;

    // Elastic tabstops follow the default "useElasticTabstops" in every editor.
    bool useElasticTabstops() const { return storage_.useElasticTabstops(); }

    bool trackingChanges() const { return trackingChanges_; }
    void setTrackingChanges(bool on);
    QUrl owningFileURL() const { return owningFileURL_; }
    void setOwningFileURL(const QUrl& url) { owningFileURL_ = url; }
    int64_t pendingChanges() const { return int64_t(pendingChanges_); }

    // Colours given by the theme; the ruler and the info bar follow them.
    QColor textColor() const;
    void setTextColor(const QColor& color);
    QColor backgroundColor() const;
    void setBackgroundColor(const QColor& color);
    QColor lineNumberColor() const { return lineNumberColor_; }
    void setLineNumberColor(const QColor& color);
    void addRulerViewToEnclosingScrollView() override;

public slots:
    void toggleElasticTabstops();

signals:
    void trackingChangesChanged(bool on);
    void textColorChanged(const QColor& color);

protected:
    // Prints a copy of the note highlighted by a storage of its own, with the print theme
    // ("GWPrintThemePath") when one is set.
    bool printOperation(QPrinter& printer, const QString& date) override;
    void zoomText(double zoom) override;
    void keyDown(const KeyInput& key, QKeyEvent* event) override;
    void insertNewline() override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void insertFromMimeData(const QMimeData* source) override;
    bool canInsertFromMimeData(const QMimeData* source) const override;
    void dropEvent(QDropEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The view's own handling of a key the table hands on: navigation goes to the text
    // edit, every edit to the storage.
    void baseKeyDown(const KeyInput& key, QKeyEvent* event);
    void platformKey(QKeyEvent* event);
    void singleSelectionTyping(const KeyInput& key, QKeyEvent* event);
    void deleteAtSelections(bool backwards);
    void replaceSelections(const QString& text);
    void runSelectionCommand(void (*command)(struct _Glyphwork*));
    bool isComposing() const;
    QString linePrefix() const;

    GWTextStorage& storage_;
    KeyBindingHandler keyBindingHandler_;
    uint64_t pendingChanges_ = 0;
    const void* undoStackPointer_ = nullptr;
    bool trackingChanges_ = false;
    QUrl owningFileURL_;
    QColor lineNumberColor_; // invalid until a theme gives one
    struct MetadataEngineDeleter {
        void operator()(orv_engine* e) const;
    };
    // Reads metadata for page headers; made on first use.
    mutable std::unique_ptr<orv_engine, MetadataEngineDeleter> metadataEngine_;
};

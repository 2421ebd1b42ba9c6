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

#include "editor/completion_ranges.h"
#include "editor/gw_text_storage.h"
#include "editor/klb_custom_text_view.h"

#include <QStringList>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

struct orv_engine;
class QAction;
class QCompleter;
class QMenu;
class QMimeData;
class QStringListModel;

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

    // Menu actions. Each is found by name from a menu item (see GWTextViewMenu), so they
    // are invokable; undo, redo, cut, copy and paste hide the text edit's own.
    Q_INVOKABLE void undo();
    Q_INVOKABLE void redo();
    Q_INVOKABLE void resetUndoStack();
    Q_INVOKABLE void cut();
    Q_INVOKABLE void copy();
    Q_INVOKABLE void paste();
    Q_INVOKABLE void pasteAsPlainText();
    Q_INVOKABLE void copyAsPlainText();
    Q_INVOKABLE void copyAsRichText();
    Q_INVOKABLE void lowerCase();
    Q_INVOKABLE void sentenceCase();
    Q_INVOKABLE void titleCase();
    Q_INVOKABLE void upperCase();
    Q_INVOKABLE void applyCriticMarkupAddition();
    Q_INVOKABLE void applyCriticMarkupComment();
    Q_INVOKABLE void applyCriticMarkupDeletion();
    Q_INVOKABLE void applyCriticMarkupHighlight();
    Q_INVOKABLE void applyCriticMarkupSubstitution();
    Q_INVOKABLE void acceptCriticMarkupChange();
    Q_INVOKABLE void rejectCriticMarkupChange();
    Q_INVOKABLE void selectNextCriticMarkupChange();
    Q_INVOKABLE void selectPreviousCriticMarkupChange();
    Q_INVOKABLE void shiftLeft();
    Q_INVOKABLE void shiftRight();
    Q_INVOKABLE void shiftUp();
    Q_INVOKABLE void shiftDown();
    Q_INVOKABLE void addEmphasis();
    Q_INVOKABLE void addStrong();
    Q_INVOKABLE void makeLink();
    Q_INVOKABLE void cleanupFull();
    Q_INVOKABLE void cleanupHTMLEntities();
    Q_INVOKABLE void cleanupLists();
    Q_INVOKABLE void cleanupMetadata();
    Q_INVOKABLE void cleanupParagraphs();
    Q_INVOKABLE void cleanupSmartTypography();
    Q_INVOKABLE void cleanupTables();
    Q_INVOKABLE void convertRangeToATX();
    Q_INVOKABLE void convertRangeToBlockquote();
    Q_INVOKABLE void convertRangeToBulletedList();
    Q_INVOKABLE void convertRangeToEnumeratedList();
    Q_INVOKABLE void convertRangeToFencedBlock();
    Q_INVOKABLE void convertRangeToPlainText();
    Q_INVOKABLE void decreaseATXLevel();
    Q_INVOKABLE void increaseATXLevel();
    Q_INVOKABLE void pasteasBlockquoteInRange();
    Q_INVOKABLE void pasteasBulletedListInRange();
    Q_INVOKABLE void pasteasEnumeratedListInRange();
    Q_INVOKABLE void pasteasTableInRange();
    Q_INVOKABLE void pasteasTableRowsInRange();
    Q_INVOKABLE void toggleListType();
    Q_INVOKABLE void convertListIndentToSpace();
    Q_INVOKABLE void convertListIndentToTab();
    Q_INVOKABLE void decreaseSelection();
    Q_INVOKABLE void increaseSelection();
    Q_INVOKABLE void selectNextParagraph();
    Q_INVOKABLE void selectPreviousParagraph();
    Q_INVOKABLE void toggleChangeTracking();
    Q_INVOKABLE void toggleSyntaxHighlighting();
    Q_INVOKABLE void orvExportRangetoHTML();
    Q_INVOKABLE void orvExportRangetoLaTeX();
    Q_INVOKABLE void selectPreviousHeader();
    Q_INVOKABLE void selectNextHeader();
    // The text alignment named by a menu item's title (1 left, 2 right, 3 justified,
    // 4 centred, 5 anything else), and setting it.
    uint64_t textAlignmentFromMenuItem(const QAction* item) const;
    Q_INVOKABLE void selectTextAlignment(QAction* item);
    // The editor's zoom, for the View menu's Zoom items.
    Q_INVOKABLE void zoomEditorIn() { zoomIn(); }
    Q_INVOKABLE void zoomEditorOut() { zoomOut(); }
    Q_INVOKABLE void zoomEditorDefault() { zoomDefault(); }
    // Enabling and check mark of a menu item sent to this view, by its action name.
    Q_INVOKABLE bool validateUserInterfaceItem(QAction* item) override;
    // The context menu: the text edit's items, then the editing menus' copies.
    QMenu* defaultMenu();

    // Pasteboard.
    QString stringFromPasteboard() const;
    void stringToPasteboard(const QString& text) const;
    // The text of `r` with the styles it is shown with, as HTML beside the plain text.
    void attributedStringToPasteboard(CharRange r) const;
    // A pasted or dropped string that is a URL, made a link; false when it is not one.
    bool didInsertStringAsURL(const QString& text);
    // A URL in place of the selection, as a Markdown link when the context asks for one;
    // false when the caller should insert it unchanged.
    bool insertURL(const QUrl& url, const QString& title);
    // A URL from a pasteboard: web addresses become links (titled when the pasteboard
    // names them), files become image, page or note links relative to the owning note.
    void insertURLFromPasteboard(const QUrl& url, const QMimeData* pasteboard);
    // `target` relative to the note file `origin`; empty when either is empty.
    QString relativePathTo(const QString& target, const QString& origin) const;

    // Completion: labels offer the note's link targets, transclusions and wiki links note
    // names, anything else words from the storage's lists.
    enum class TextMovement {
        Other = 0, Return = 16, Tab = 17, Backtab = 18, Left = 19, Right = 20, Up = 21, Down = 22, Cancel = 23
    };
    Q_INVOKABLE void complete();
    Q_INVOKABLE void cancelOperation();
    // The word characters just before the caret (the partial word completion starts from).
    CharRange partialWordRange() const;
    CharRange completionRangeForPartialWordRange(CharRange partial);
    // Nothing when no list should show (the only candidate is the word as typed).
    std::optional<QStringList> completionsForPartialWordRange(CharRange partial);
    void insertCompletion(const QString& word, CharRange partial, TextMovement movement, bool isFinal);
    // Note names for a wiki link or transclusion; the notebook's editor answers them.
    virtual QStringList wikiCompletionsForString(const QString& text);
    completion::ContextOptions completionOptions() const;
    bool performingCompletion() const { return performingCompletion_; }
    QString pendingCompletion() const { return pendingCompletion_; }
    QCompleter* completer() const { return completer_; }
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
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;

private:
    // The view's own handling of a key the table hands on: navigation goes to the text
    // edit, every edit to the storage.
    void baseKeyDown(const KeyInput& key, QKeyEvent* event);
    void platformKey(QKeyEvent* event);
    void singleSelectionTyping(const KeyInput& key, QKeyEvent* event);
    void deleteAtSelections(bool backwards);
    void replaceSelections(const QString& text);
    void forwardRanges(void (GWTextStorage::*command)(const std::vector<CharRange>&));
    void forwardRange(void (GWTextStorage::*command)(CharRange));
    void forwardSelectionMove(void (GWTextStorage::*command)(CharRange));
    void forwardPasteAs(void (GWTextStorage::*command)(const QString&, CharRange));
    void pasteText(const QString& text);
    QString textOfRange(CharRange r) const;
    // After a typed key: opens or refreshes the completion list inside labels,
    // transclusions and wiki links.
    void startCompletionAfterKey(const KeyInput& key);
    // The note's link targets after re-reading the text; true when they changed.
    bool extractReferencesForAutocompletionFromString();
    // Runs `read` on a processor engine that has just parsed the note.
    void withParsedNote(const std::function<void(orv_engine*)>& read) const;
    // The start of the heading before (after) `location`; nothing when there is none.
    std::optional<uint64_t> headingStart(uint64_t location, bool after) const;
    void showCompletionList(const QStringList& words, CharRange partial);
    bool isComposing() const;
    QString linePrefix() const;

    GWTextStorage& storage_;
    KeyBindingHandler keyBindingHandler_;
    uint64_t pendingChanges_ = 0;
    const void* undoStackPointer_ = nullptr;
    bool trackingChanges_ = false;
    QUrl owningFileURL_;
    QColor lineNumberColor_; // invalid until a theme gives one
    // Completion in progress, and the text typed since its list opened.
    bool performingCompletion_ = false;
    QString pendingCompletion_;
    QCompleter* completer_ = nullptr;
    QStringListModel* completionModel_ = nullptr;
    CharRange completionPartial_;
    std::vector<std::string> references_; // the note's link targets, as last read
    struct MetadataEngineDeleter {
        void operator()(orv_engine* e) const;
    };
    // Reads metadata for page headers; made on first use.
    mutable std::unique_ptr<orv_engine, MetadataEngineDeleter> metadataEngine_;
};

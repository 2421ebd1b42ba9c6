// SPDX-License-Identifier: MIT
// A text storage over in-memory user defaults, with helpers to load and type text.
#pragma once

#include "editor/gw_text_storage.h"
#include "platform/user_defaults.h"

#include <QString>
#include <QTextDocument>

#include <memory>

struct StorageFixture {
    platform::UserDefaults defaults{""};
    std::unique_ptr<GWTextStorage> storage;

    // The preferences register highlighting on; so do these tests.
    StorageFixture() { defaults.registerDefaults({{"GWUseSyntaxHighlighting", true}}); }

    void create(platform::SerialQueue* queue = nullptr) {
        storage = std::make_unique<GWTextStorage>(defaults, queue);
    }
    // Loads a note as the file manager does: not typing, then a fresh history.
    void load(const QString& text) {
        storage->setIsTyping(false);
        storage->replaceCharactersInRange({0, uint64_t(storage->document()->characterCount() - 1)}, text);
        storage->resetUndoStack();
        storage->setClean();
    }
    void type(uint64_t at, const QString& text, uint64_t replacing = 0) {
        storage->setIsTyping(true);
        storage->replaceCharactersInRange({at, replacing}, text);
        storage->setIsTyping(false);
    }
    QString shown() const {
        return storage->document()->toPlainText();
    }
};

// SPDX-License-Identifier: MIT
#include "editor/key_input.h"

#include <QKeyEvent>

namespace {

// Returns 0 for a key that is not a function key, which keyInputFromEvent takes as "try the next
// kind".
char16_t functionKeyCharacter(int key) {
    switch (key) {
    case Qt::Key_Up: return key_char::UpArrow;
    case Qt::Key_Down: return key_char::DownArrow;
    case Qt::Key_Left: return key_char::LeftArrow;
    case Qt::Key_Right: return key_char::RightArrow;
    case Qt::Key_Insert: return key_char::Insert;
    // The forward delete key; Backspace is the one that becomes key_char::Delete, in
    // controlKeyCharacter.
    case Qt::Key_Delete: return key_char::DeleteForward;
    case Qt::Key_Home: return key_char::Home;
    case Qt::Key_End: return key_char::End;
    case Qt::Key_PageUp: return key_char::PageUp;
    case Qt::Key_PageDown: return key_char::PageDown;
    default: break;
    }
    // Both ranges run in step, so F5 is key_char::F1 + 4.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35) return char16_t(key_char::F1 + (key - Qt::Key_F1));
    return 0;
}

// Keys whose character is a control code.
char16_t controlKeyCharacter(int key) {
    switch (key) {
    case Qt::Key_Backspace: return key_char::Delete;
    case Qt::Key_Tab: return key_char::Tab;
    case Qt::Key_Backtab: return key_char::Backtab;
    case Qt::Key_Return: return key_char::Return;
    case Qt::Key_Enter: return key_char::Enter;
    case Qt::Key_Escape: return key_char::Escape;
    default: return 0;
    }
}

} // namespace

KeyInput keyInputFromEvent(const QKeyEvent& event) {
    KeyInput input;
    const Qt::KeyboardModifiers mods = event.modifiers();
    if (mods & Qt::ShiftModifier) input.modifierFlags |= kShiftKeyMask;
    // Qt's Control stands for Command and its Meta for Control, the mapping Qt uses on a Mac.
    if (mods & Qt::ControlModifier) input.modifierFlags |= kCommandKeyMask;
    if (mods & Qt::MetaModifier) input.modifierFlags |= kControlKeyMask;
    if (mods & Qt::AltModifier) input.modifierFlags |= kAlternateKeyMask;
    if (mods & Qt::KeypadModifier) input.modifierFlags |= kNumericPadKeyMask;

    const int key = event.key();
    // These keys return with `characters` left unset: they type no text.
    if (char16_t fn = functionKeyCharacter(key)) {
        input.character = fn;
        input.modifierFlags |= kFunctionKeyMask;
        return input;
    }
    // Taken from the key and not from the event's text, so modifiers do not change the character.
    if (char16_t control = controlKeyCharacter(key)) {
        input.character = control;
        input.characters = QString(QChar(control));
        return input;
    }
    input.characters = event.text();
    // Ctrl and Meta turn letters into control codes in the event's text, Alt may give
    // another letter; the character "ignoring modifiers" is the key's own, with Shift
    // still applied.
    const bool textIsPlain = !input.characters.isEmpty() && input.characters.at(0).unicode() >= 0x20 &&
                             input.characters.at(0).unicode() != 0x7F;
    if (textIsPlain && !(mods & (Qt::ControlModifier | Qt::MetaModifier | Qt::AltModifier))) {
        input.character = input.characters.at(0).unicode();
    } else if (key >= 0x20 && key < 0x7F) {
        const QChar c{char16_t(key)}; // Qt reports letters upper case
        // Ctrl+A arrives with the text 0x01 and gives "a", with Shift "A". Unprintable text is
        // replaced by that character, while a letter made by Alt stays in `characters`.
        input.character = (mods & Qt::ShiftModifier) ? c.toUpper().unicode() : c.toLower().unicode();
        if (input.characters.isEmpty() || !textIsPlain) input.characters = QString(QChar(input.character));
    } else if (textIsPlain) {
        // A modified key outside ASCII: the printable text is the best source left.
        input.character = input.characters.at(0).unicode();
    } else if (key > 0x7F && key < 0x10000 && key < Qt::Key_Escape) {
        // Qt codes such letter keys by their Unicode value and special keys from Key_Escape up, so
        // the value fits one char16_t.
        input.character = char16_t(key);
    }
    return input;
}

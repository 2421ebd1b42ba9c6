// SPDX-License-Identifier: MIT
// The edits of an editing command are not typing. While a command runs, gw_replace leaves
// out the typing hooks (expansion, smart pairs and period, placeholders, smart Tab and
// Enter), which would otherwise take a one-byte replacement for a keystroke and rewrite
// it, and takes a replacement that equals the bytes it replaces for no edit at all:
// nothing recorded, tracked or marked dirty. Scopes nest; the outermost ends the command.
#pragma once

#include "textengine/glyphwork.h"

class CommandEdits {
  public:
    explicit CommandEdits(_Glyphwork* gw) : gw_(gw), was_(gw ? gw->in_command : 0) {
        if (gw_) gw_->in_command = 1;
    }
    ~CommandEdits() {
        if (gw_) gw_->in_command = was_;
    }
    CommandEdits(const CommandEdits&) = delete;
    CommandEdits& operator=(const CommandEdits&) = delete;

  private:
    _Glyphwork* gw_;
    uint8_t was_;
};

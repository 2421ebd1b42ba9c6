// SPDX-License-Identifier: MIT
// Seam: text expansions are not built yet; typing never expands.
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

range replace_expansion(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}

void ext_init_clipboard(_Glyphwork* gw) {
    gw->get_clipboard = nullptr;
    gw->set_clipboard = nullptr;
}

void ext_cleanup_expansion(_Glyphwork*) {}

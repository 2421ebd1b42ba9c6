// SPDX-License-Identifier: MIT
// Seam: completion word lists are not built yet; an object never holds a word tree.
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

void ext_cleanup_completion(_Glyphwork*) {}

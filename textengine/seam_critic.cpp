// SPDX-License-Identifier: MIT
// Seam: change tracking is not built yet; the gate allows every edit and the tracking
// hook leaves it alone.
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

void ext_init_critic(_Glyphwork*) {}
void ext_cleanup_critic(_Glyphwork*) {}
bool ext_allow_edit_critic(_Glyphwork*, uint64_t, uint64_t, const char*, uint64_t) {
    return true;
}
range ext_replace_critic(_Glyphwork*, range*, DString*) {
    return RANGE_NOT_FOUND;
}
void critic_update_map(_Glyphwork*) {}

// Seam: the undo history is not built yet; nothing is recorded and no entry exists.
#include "textengine/glyphwork.h"
#include "textengine/hooks.h"

void gw_reset_undo_stack(_Glyphwork*) {}
void undo_record_change(_Glyphwork*, range, DString*, uint64_t, range, range) {}
void patch_group_free(patch_group*) {}

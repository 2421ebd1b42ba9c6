// SPDX-License-Identifier: MIT
// The processor engine that a command parses a text with: the object's extensions and
// language, never a foreign source (the text is the note's own Markdown, not OPML or
// ITMZ, whatever the object was opened from).
#pragma once

#include "processor/orvelle.h"
#include "textengine/glyphwork.h"

// The same for the object's extensions and language as they were read earlier (a parse
// made ahead on another thread, which must not read the object).
inline OrvEnginePtr command_engine(uint64_t orv_extensions, int16_t orv_language, DString* text) {
    const uint64_t extensions =
        orv_extensions & ~static_cast<uint64_t>(EXT_SOURCE_OPML | EXT_SOURCE_ITMZ);
    OrvEnginePtr engine(orv_engine_create_with_dstring(text, extensions));
    if (engine) orv_engine_set_language(engine.get(), static_cast<unsigned short>(orv_language));
    return engine;
}

inline OrvEnginePtr command_engine(const _Glyphwork* gw, DString* text) {
    return command_engine(gw->orv_extensions, gw->orv_language, text);
}

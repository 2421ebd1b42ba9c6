// Dispatch to the code of other formats. No writer, packager, reader or
// transclusion is part of the processor yet: every request for one fails with a
// message instead of producing output that would look like a success.
#include "processor/engine_dispatch.h"

#include "processor/stack.h"

#include <cstdio>

bool export_tree(DString*, orv_engine*, unsigned short format) {
    fprintf(stderr, "No writer for output format %d\n", format);
    return false;
}

bool package_export(DString**, orv_engine*, unsigned short format, const char*) {
    switch (format) {
    case EXPORT_EPUB:
    case EXPORT_FODT:
    case EXPORT_ODT:
    case EXPORT_TEXTBUNDLE:
    case EXPORT_TEXTBUNDLE_ZIP:
    case EXPORT_ITMZ:
        fprintf(stderr, "No packager for output format %d\n", format);
        return false;
    default:
        return true;
    }
}

bool write_package_file(DString*, orv_engine*, unsigned short format, const char*, const char*) {
    fprintf(stderr, "No packager for output format %d\n", format);
    return false;
}

bool read_foreign_source(orv_engine* e, size_t, size_t) {
    fprintf(stderr, "No reader for %s sources\n",
            (e->extensions & EXT_SOURCE_OPML) ? "OPML" : "ITMZ");
    return false;
}

void free_export_records(orv_engine* e) {
    // Only exports fill these stacks, and no export exists yet.
    for (stack* s : {e->abbreviation_stack, e->citation_stack, e->footnote_stack, e->glossary_stack,
                     e->link_stack})
        if (s) s->size = 0;
    e->asset_hash = nullptr;
}

stack* transclusion_manifest(orv_engine*, const char*, const char*) {
    fprintf(stderr, "Transclusion is not available\n");
    return nullptr;
}

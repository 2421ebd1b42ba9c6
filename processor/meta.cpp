// SPDX-License-Identifier: MIT
#include "processor/meta.h"

#include "processor/label.h"

#include <cstdlib>
#include <cstring>
#include <string>

// Creates, fills and frees heap-allocated metadata entries that own their key and value strings.
meta* meta_new(const char* source, size_t start, size_t len) {
    if (!source) return nullptr;
    // The copy supplies the terminating NUL that the source range itself need not have.
    const std::string key_text(source + start, strnlen(source + start, len));
    auto* m = static_cast<meta*>(malloc(sizeof(meta)));
    if (!m) return nullptr;
    m->key = label_from_string(key_text.c_str());
    // malloc leaves this unset; null lets the first meta_set_value, or meta_free, pass it to free.
    m->value = nullptr;
    m->start = start;
    if (!m->key) {
        free(m);
        return nullptr;
    }
    return m;
}

void meta_set_value(meta* m, const char* value) {
    if (!m || !value) return;
    free(m->value);
    m->value = clean_string(value, false, false);
}

void meta_free(meta* m) {
    if (!m) return;
    free(m->key);
    free(m->value);
    free(m);
}

// SPDX-License-Identifier: MIT
#include "processor/stack.h"

#include <cstdio>
#include <cstdlib>

namespace {
constexpr size_t kDefaultCapacity = 64;
}

stack* stack_new(int startingSize) {
    size_t capacity = startingSize <= 0 ? kDefaultCapacity : static_cast<size_t>(startingSize);
    stack* s = static_cast<stack*>(malloc(sizeof(stack)));
    if (!s) return nullptr;
    s->item = static_cast<void**>(malloc(capacity * sizeof(void*)));
    if (!s->item) {
        free(s);
        return nullptr;
    }
    s->size = 0;
    s->capacity = capacity;
    return s;
}

void stack_free(stack* s) {
    if (!s) return;
    free(s->item);
    free(s);
}

void stack_push(stack* s, void* element) {
    if (!s) return;
    if (s->size == s->capacity) {
        size_t capacity = s->capacity ? s->capacity * 2 : kDefaultCapacity;
        void** grown = static_cast<void**>(realloc(s->item, capacity * sizeof(void*)));
        if (!grown) {
            // Like the string buffer: an out-of-memory stack cannot keep its contract.
            fprintf(stderr, "Error reallocating memory for stack. Current capacity %lu.\n",
                    static_cast<unsigned long>(s->capacity));
            exit(1);
        }
        s->item = grown;
        s->capacity = capacity;
    }
    s->item[s->size++] = element;
}

void* stack_pop(stack* s) {
    if (!s || s->size == 0) return nullptr;
    return s->item[--s->size];
}

void* stack_peek(stack* s) {
    if (!s || s->size == 0) return nullptr;
    return s->item[s->size - 1];
}

void* stack_peek_index(stack* s, size_t index) {
    if (!s || index >= s->size) return nullptr;
    return s->item[index];
}

void stack_sort(stack* s, int (*compare)(const void*, const void*)) {
    if (!s || !compare || s->size < 2) return;
    qsort(s->item, s->size, sizeof(void*), compare);
}

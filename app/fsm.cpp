// SPDX-License-Identifier: MIT
#include "app/fsm.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// The record's mutex is held for a whole event; the step into the target state takes it
// a second time, as actions may feed further events to their own record.
class RecordLock {
 public:
  explicit RecordLock(fsm* record) : mutex_(&record->mutex) { pthread_mutex_lock(mutex_); }
  ~RecordLock() { pthread_mutex_unlock(mutex_); }
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;

 private:
  pthread_mutex_t* mutex_;
};

// Steps shared by fsm_event and fsm_state once the target is known (lock held by caller).
int32_t enterTarget(fsm* record, unsigned target, void* payload) {
  RecordLock second(record);
  if (target >= FSM_SIZE) return FSM_RESULT_INVALID;  // the payload stays with the caller
  int32_t result = FSM_RESULT_ACCEPTED;
  fsm_guard_condition guard = record->guard_condition[target];
  if (guard && !guard(record, payload)) {
    result = FSM_RESULT_REFUSED;
  } else {
    if (target != record->state) {
      // A record in the fault state has no actions of its own to run on leaving it.
      if (record->state < FSM_SIZE && record->exit_action[record->state])
        record->exit_action[record->state](record);
      if (record->entry_action[target]) record->entry_action[target](record, payload);
      record->state = static_cast<uint8_t>(target);
    }
    if (record->state_action[target]) result = record->state_action[target](record, payload);
  }
  free(payload);
  return result;
}

}  // namespace

void fsm_initialize(fsm* record, const char* name, void* object) {
  if (!record) return;
  record->name = name ? strdup(name) : nullptr;
  record->state = 0;
  record->object = object;
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&record->mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
  for (int i = 0; i < FSM_SIZE; ++i) {
    record->state_action[i] = nullptr;
    record->guard_condition[i] = nullptr;
    record->entry_action[i] = nullptr;
    record->exit_action[i] = nullptr;
  }
}

fsm* fsm_new(const char* name, void* object) {
  auto* record = static_cast<fsm*>(malloc(sizeof(fsm)));
  fsm_initialize(record, name, object);
  return record;
}

void fsm_clean(fsm* record) {
  if (!record) return;
  pthread_mutex_lock(&record->mutex);  // waits for a running event
  free(record->name);
  record->name = nullptr;
  pthread_mutex_unlock(&record->mutex);
  pthread_mutex_destroy(&record->mutex);
}

void fsm_free(fsm* record) {
  if (!record) return;
  fsm_clean(record);
  free(record);
}

int32_t fsm_event(fsm* record, int event, void* payload, const uint8_t* table) {
  if (!record || !table) return FSM_RESULT_INVALID;
  RecordLock first(record);
  if (event < 0 || event >= FSM_SIZE) return FSM_RESULT_INVALID;
  // The fault state has no row in any table: it stays a fault until the owner moves
  // the record with fsm_state.
  uint8_t cell = record->state < FSM_SIZE ? table[record->state * FSM_SIZE + event] : FSM_FAULT;
  if (cell == FSM_FAULT) {
    record->state = FSM_FAULT;
    free(payload);
    return FSM_RESULT_FAULT;
  }
  if (cell == FSM_IGNORE) {
    free(payload);
    return FSM_RESULT_IGNORED;
  }
  return enterTarget(record, cell, payload);
}

int32_t fsm_state(fsm* record, uint8_t target, void* payload) {
  if (!record) return FSM_RESULT_INVALID;
  RecordLock first(record);
  return enterTarget(record, target, payload);
}

void fsm_map_clear(uint8_t* table) {
  if (table) memset(table, FSM_IGNORE, FSM_SIZE * FSM_SIZE);
}

void fsm_graphviz(const char* label, const uint8_t* table, const char* const state_names[FSM_SIZE],
                  const char* const event_names[FSM_SIZE]) {
  printf("digraph FSM {\nlabel = \"%s\";\n\nrankdir = LR;\n\n//node [shape = circle];\n\n", label ? label : "");
  printf("\n%d [label = \"FAULT\"];\n", FSM_FAULT);
  for (int state = 0; state < FSM_SIZE; ++state) {
    if (!state_names[state]) continue;
    printf("\n%d [label = \"%s\"];\n", state, state_names[state]);
    for (int event = 0; event < FSM_SIZE; ++event) {
      uint8_t cell = table[state * FSM_SIZE + event];
      if (cell == FSM_IGNORE) continue;
      const char* eventName = event_names[event] ? event_names[event] : "";
      printf("%d -> %d [label = \"%s\"];\n", state, cell, eventName);
    }
  }
  printf("\n}\n");
}

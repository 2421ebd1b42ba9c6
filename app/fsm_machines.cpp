// SPDX-License-Identifier: MIT
#include "app/fsm_machines.h"

#include <array>

namespace {

using Table = std::array<uint8_t, FSM_SIZE * FSM_SIZE>;

struct Transition {
  uint8_t from;
  int event;
  uint8_t to;
};

// N must equal the number of rows given: missing ones would be filled with {0, 0, 0}, and in the
// list table that would overwrite {0, 0, 1}.
template <size_t N>
Table buildTable(const Transition (&transitions)[N]) {
  Table table;
  fsm_map_clear(table.data());
  // {1, 0, 2} writes 2 at 1 * 16 + 0 = 16; of two rows for one pair the later wins, and pairs
  // without a row stay FSM_IGNORE.
  for (const Transition& t : transitions) table[t.from * FSM_SIZE + t.event] = t.to;
  return table;
}

// Each table is built once, on first use, and only read afterwards.
const Table& appTable() {
  // Activation takes two events: 2 leads from state 0 to 3, then 3 leads to 1. Event 3 straight
  // from state 0 has no row and is ignored.
  static const Table table = buildTable<10>({
      {0, 0, 0}, {0, 1, 0}, {0, 2, 3},
      {1, 0, 2}, {1, 2, 1}, {1, 3, 1},
      {2, 0, 2}, {2, 1, 0},
      {3, 2, 3}, {3, 3, 1},
  });
  return table;
}

const Table& listTable() {
  // {1, 0, 1} lets a move from one row to another run listOne again with the new key; the state
  // stays the same, so listLeave is skipped.
  static const Table table = buildTable<14>({
      {0, 0, 1},
      {1, 0, 1}, {1, 1, 2}, {1, 2, 0}, {1, 5, 5}, {1, 6, 6}, {1, 7, 3}, {1, 8, 4},
      {2, 0, 1}, {2, 1, 2}, {2, 2, 0}, {2, 5, 5}, {2, 6, 6}, {2, 7, 3},
  });
  return table;
}

const Table& searchTable() {
  // State 1 has no row for event 2, so losing the selection leaves a typed query in place.
  static const Table table = buildTable<13>({
      {0, 0, 2}, {0, 1, 2}, {0, 3, 1},
      {1, 0, 2}, {1, 1, 2}, {1, 3, 1}, {1, 4, 0},
      {2, 0, 2}, {2, 1, 2}, {2, 2, 2}, {2, 3, 1}, {2, 4, 0}, {2, 7, 0},
  });
  return table;
}

const Table& editorTable() {
  // A second EVENT_EDIT_BEGIN while editing is ignored, so the first key stays until
  // EVENT_EDIT_END.
  static const Table table = buildTable<2>({{0, EVENT_EDIT_BEGIN, 1}, {1, EVENT_EDIT_END, 0}});
  return table;
}

// Copies the text, because enterTarget frees the payload after the action. NULL gives no value,
// while an empty string is still a value.
std::optional<std::string> payloadText(void* payload) {
  if (!payload) return std::nullopt;
  return std::string(static_cast<const char*>(payload));
}

// The cast from void* is valid only if exactly this base pointer was stored, which the
// initializers' typed parameters ensure.
FsmAppOwner* appOwner(fsm* record) { return static_cast<FsmAppOwner*>(record->object); }
FsmNotebookOwner* notebook(fsm* record) { return static_cast<FsmNotebookOwner*>(record->object); }

void nothing(fsm*, void*) {}
void nothingOnExit(fsm*) {}

void appDidAppear(fsm* record, void*) {
  if (auto* owner = appOwner(record)) owner->fsmAppDidAppear();
}
void appWillDisappear(fsm* record) {
  if (auto* owner = appOwner(record)) owner->fsmAppWillDisappear();
}

int32_t listOne(fsm* record, void* payload) {
  if (auto* owner = notebook(record)) owner->setListFileKey(payloadText(payload));
  return 0;
}
int32_t listSeveral(fsm* record, void*) {
  if (auto* owner = notebook(record)) owner->setListFileKey(std::nullopt);
  return 0;
}
// Runs before the next state's action. On the way to state 0, which has no actions, this alone
// clears the key.
void listLeave(fsm* record) {
  if (auto* owner = notebook(record)) owner->setListFileKey(std::nullopt);
}

int32_t searchEmpty(fsm* record, void*) {
  if (auto* owner = notebook(record)) owner->setSearchQuery(std::nullopt);
  return 0;
}
int32_t searchQuery(fsm* record, void* payload) {
  if (auto* owner = notebook(record)) owner->setSearchQuery(payloadText(payload));
  return 0;
}
// The state is entered even when the text is not shown, and the owner's search query is left as it
// was.
int32_t searchSelection(fsm* record, void* payload) {
  auto* owner = notebook(record);
  if (owner && payload && !owner->isIgnoringSelectionChanges())
    owner->showSelectionInSearchField(static_cast<const char*>(payload));
  return 0;
}

int32_t editorIdle(fsm* record, void*) {
  if (auto* owner = notebook(record)) owner->setEditorFileKey(std::nullopt);
  return 0;
}
int32_t editorEditing(fsm* record, void* payload) {
  if (auto* owner = notebook(record)) owner->setEditorFileKey(payloadText(payload));
  return 0;
}

}  // namespace

void fsm_app_map_clear() { appTable(); }
void fsm_list_map_clear() { listTable(); }
void fsm_search_map_clear() { searchTable(); }
void fsm_editor_map_clear() { editorTable(); }

const uint8_t* fsm_app_table() { return appTable().data(); }
const uint8_t* fsm_list_table() { return listTable().data(); }
const uint8_t* fsm_search_table() { return searchTable().data(); }
const uint8_t* fsm_editor_table() { return editorTable().data(); }

// A payload must come from malloc. It is freed here except on FSM_RESULT_INVALID (no record, or an
// event outside 0..15), when the caller still owns it.
int32_t fsm_app_event(fsm* record, int event, void* payload) {
  return fsm_event(record, event, payload, fsm_app_table());
}
int32_t fsm_list_event(fsm* record, int event, void* payload) {
  return fsm_event(record, event, payload, fsm_list_table());
}
int32_t fsm_search_event(fsm* record, int event, void* payload) {
  return fsm_event(record, event, payload, fsm_search_table());
}
int32_t fsm_editor_event(fsm* record, int event, void* payload) {
  return fsm_event(record, event, payload, fsm_editor_table());
}

void fsm_app_initialize(fsm* record, const char* name, FsmAppOwner* object) {
  fsm_initialize(record, name, object);
  if (!record) return;
  // Entry and exit slots are skipped when the state stays the same, so event 2 or 3 in state 1
  // does not call fsmAppDidAppear again.
  record->entry_action[STATE_APP_HIDDEN] = nothing;
  record->exit_action[STATE_APP_HIDDEN] = nothingOnExit;
  record->entry_action[STATE_APP_ACTIVATED] = appDidAppear;
  record->exit_action[STATE_APP_ACTIVATED] = appWillDisappear;
}

void fsm_list_initialize(fsm* record, const char* name, FsmNotebookOwner* object) {
  fsm_initialize(record, name, object);
  if (!record) return;
  record->state_action[STATE_LIST_ONE] = listOne;
  record->state_action[STATE_LIST_SEVERAL] = listSeveral;
  record->exit_action[STATE_LIST_ONE] = listLeave;
  record->exit_action[STATE_LIST_SEVERAL] = listLeave;
}

void fsm_search_initialize(fsm* record, const char* name, FsmNotebookOwner* object) {
  fsm_initialize(record, name, object);
  if (!record) return;
  record->state_action[STATE_SEARCH_EMPTY] = searchEmpty;
  record->state_action[STATE_SEARCH_QUERY] = searchQuery;
  record->state_action[STATE_SEARCH_SELECTION] = searchSelection;
}

void fsm_editor_initialize(fsm* record, const char* name, FsmNotebookOwner* object) {
  // Empties every slot, so the actions must be set after it; state 0 is set without running
  // editorIdle.
  fsm_initialize(record, name, object);
  if (!record) return;
  record->state_action[STATE_EDITOR_IDLE] = editorIdle;
  record->state_action[STATE_EDITOR_EDITING] = editorEditing;
}

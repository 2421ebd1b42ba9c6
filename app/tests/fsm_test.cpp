// SPDX-License-Identifier: MIT
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/fsm.h"
#include "app/fsm_machines.h"

namespace {

// Payloads are handed over as malloc'ed blocks; the sanitizer build's leak check and
// double-free detection verify who frees them.
char* dup(const char* text) { return strdup(text); }

// Writes each call down as "name=key", in order, so that a test can compare a machine's whole
// effect on its owner with one vector. The test sets ignoring itself to play an owner that is
// changing the selection.
struct RecordingNotebook : FsmNotebookOwner {
  std::vector<std::string> calls;
  bool ignoring = false;
  static std::string show(const std::optional<std::string>& v) { return v ? *v : "nil"; }
  void setListFileKey(std::optional<std::string> key) override { calls.push_back("list=" + show(key)); }
  void setSearchQuery(std::optional<std::string> query) override { calls.push_back("query=" + show(query)); }
  void setEditorFileKey(std::optional<std::string> key) override { calls.push_back("editor=" + show(key)); }
  void showSelectionInSearchField(const std::string& key) override { calls.push_back("show=" + key); }
  bool isIgnoringSelectionChanges() const override { return ignoring; }
};

// Pairs fsm_initialize with fsm_clean, so the record is cleaned however the test's scope is left.
struct Record {
  fsm record;
  Record() { fsm_initialize(&record, nullptr, nullptr); }
  ~Record() { fsm_clean(&record); }
};

// The actions are plain function pointers and cannot capture anything, so they share this log. It
// outlives a single step, and a test clears it before each sequence it wants to compare.
std::vector<std::string> log;
// 7 differs from FSM_RESULT_ACCEPTED, so a 7 from fsm_event shows that the state action's own
// result was passed on.
int32_t stateAction7(fsm*, void* payload) {
  log.push_back(std::string("state:") + (payload ? static_cast<char*>(payload) : "-"));
  return 7;
}
bool refuse(fsm*, void*) { return false; }
void entry(fsm*, void* payload) { log.push_back(std::string("entry:") + (payload ? static_cast<char*>(payload) : "-")); }
void leave(fsm*) { log.push_back("exit"); }

// One record is led through every result code in turn. Each step starts from the state the one
// before it left, so the steps cannot be reordered freely.
TEST(Fsm, ResultCodesOfTheTransitionStep) {
  uint8_t table[256];
  // Cells left as the clear sets them mean that the event is ignored. A cell's index is state * 16
  // + event, and its value is the next state.
  fsm_map_clear(table);
  table[0 * 16 + 0] = 1;      // to state 1
  table[0 * 16 + 1] = 2;      // to state 2, whose guard refuses
  table[0 * 16 + 2] = FSM_FAULT;
  table[0 * 16 + 3] = 16;     // not a state
  table[1 * 16 + 0] = 1;      // into the current state

  Record r;
  fsm* m = &r.record;
  EXPECT_EQ(m->state, 0);
  EXPECT_EQ(m->name, nullptr);

  // A fresh record with no actions moves and answers 0.
  EXPECT_EQ(fsm_event(m, 0, dup("a"), table), FSM_RESULT_ACCEPTED);
  EXPECT_EQ(m->state, 1);
  // Back to state 0 by hand, so that event 0 can make the same move again, this time with actions
  // installed.
  fsm_state(m, 0, nullptr);

  log.clear();
  m->state_action[1] = stateAction7;
  m->entry_action[1] = entry;
  m->exit_action[0] = leave;
  m->exit_action[1] = leave;
  m->guard_condition[2] = refuse;
  // State 2 gets actions although its guard lets nobody in: an empty log after the refusal then
  // proves that they were skipped.
  m->state_action[2] = stateAction7;
  m->entry_action[2] = entry;

  EXPECT_EQ(fsm_event(m, 0, dup("k1"), table), 7);
  // State 0's exit runs first and is given no payload; state 1's entry and state actions then both
  // see "k1".
  EXPECT_EQ(log, (std::vector<std::string>{"exit", "entry:k1", "state:k1"}));
  log.clear();
  // Into the current state: only the state action, with the new payload.
  EXPECT_EQ(fsm_event(m, 0, dup("k2"), table), 7);
  // State 1 has an exit and an entry action as well, so their absence here shows that they were
  // passed over.
  EXPECT_EQ(log, (std::vector<std::string>{"state:k2"}));
  log.clear();

  // Ignored: payload freed, nothing run.
  EXPECT_EQ(fsm_event(m, 5, dup("x"), table), FSM_RESULT_IGNORED);
  EXPECT_EQ(m->state, 1);
  EXPECT_TRUE(log.empty());

  fsm_state(m, 0, nullptr);
  // The way back to state 0 leaves state 1, whose exit action writes to the log.
  log.clear();
  // Refused by the guard: no action, state unchanged, payload freed.
  EXPECT_EQ(fsm_event(m, 1, dup("y"), table), FSM_RESULT_REFUSED);
  EXPECT_EQ(m->state, 0);
  EXPECT_TRUE(log.empty());

  // Invalid: the payload stays with the caller and nothing changes.
  for (int event : {16, -1, 3}) {
    // 16 and -1 lie outside the events 0 to 15. Unchecked, event 16 in state 0 would read cell 16,
    // which belongs to state 1, and move there. Event 3 is in range, but its cell holds 16, which
    // is no state.
    char* payload = dup("mine");
    EXPECT_EQ(fsm_event(m, event, payload, table), FSM_RESULT_INVALID) << event;
    EXPECT_STREQ(payload, "mine");
    free(payload);
  }
  EXPECT_EQ(m->state, 0);
  // One block serves both invalid calls and is freed once afterwards, which is only right because
  // neither call takes it.
  char* kept = dup("kept");
  EXPECT_EQ(fsm_event(nullptr, 0, kept, table), FSM_RESULT_INVALID);
  EXPECT_EQ(fsm_state(m, 16, kept), FSM_RESULT_INVALID);
  free(kept);
  EXPECT_TRUE(log.empty());

  // Fault: the state becomes 255 and the payload is freed; further events stay faults.
  EXPECT_EQ(fsm_event(m, 2, dup("z"), table), FSM_RESULT_FAULT);
  EXPECT_EQ(m->state, FSM_FAULT);
  // State 255 has no row in the table: its cell would be 4080 of 256. The fault has to be answered
  // without a lookup.
  EXPECT_EQ(fsm_event(m, 0, dup("z"), table), FSM_RESULT_FAULT);
  EXPECT_TRUE(log.empty());
  // fsm_state leads out of it.
  EXPECT_EQ(fsm_state(m, 1, dup("back")), 7);
  // No "exit" comes first, as the fault state has no exit action to run.
  EXPECT_EQ(log, (std::vector<std::string>{"entry:back", "state:back"}));
  // The guard holds for fsm_state too, not just for events.
  EXPECT_EQ(fsm_state(m, 2, dup("no")), FSM_RESULT_REFUSED);
}

// Runs as the action of state 1 while the outer fsm_event is still under way. The inner event
// moves the record on to state 0, which has no action and so answers 0; that becomes 11 here.
int32_t reenter(fsm* m, void*) {
  // An action may feed a further event to its own record on the same thread.
  static uint8_t table[256];
  fsm_map_clear(table);
  table[1 * 16 + 4] = 0;
  return fsm_event(m, 4, nullptr, table) == 0 ? 11 : -1;
}

TEST(Fsm, NewFreeAndReentrantEvents) {
  FsmPtr m(fsm_new("machine", nullptr));
  ASSERT_TRUE(m);
  EXPECT_STREQ(m->name, "machine");
  uint8_t table[256];
  fsm_map_clear(table);
  table[0] = 1;
  m->state_action[1] = reenter;
  EXPECT_EQ(fsm_event(m.get(), 0, nullptr, table), 11);
  // The inner move stands: the outer event does not put state 1 back once the action returns.
  EXPECT_EQ(m->state, 0);
}

// A row's key reaches the owner as the list's key; several rows or none reach it as nil.
TEST(FsmMachines, ListMachine) {
  RecordingNotebook view;
  fsm m;
  fsm_list_initialize(&m, nullptr, &view);
  EXPECT_EQ(fsm_list_event(&m, EVENT_SEVERAL_ROWS, nullptr), FSM_RESULT_IGNORED);
  EXPECT_EQ(m.state, STATE_LIST_NONE);
  EXPECT_EQ(fsm_list_event(&m, EVENT_ONE_ROW, dup("a.md")), 0);
  EXPECT_EQ(fsm_list_event(&m, EVENT_ONE_ROW, dup("b.md")), 0);
  EXPECT_EQ(fsm_list_event(&m, EVENT_SEVERAL_ROWS, nullptr), 0);
  EXPECT_EQ(m.state, STATE_LIST_SEVERAL);
  EXPECT_EQ(fsm_list_event(&m, EVENT_NO_ROW, nullptr), 0);
  EXPECT_EQ(m.state, STATE_LIST_NONE);
  // Four accepted events make five calls, with nil three times in a row, so an owner has to cope
  // with being told the same thing again.
  EXPECT_EQ(view.calls, (std::vector<std::string>{"list=a.md", "list=b.md", "list=nil", "list=nil", "list=nil"}));
  // These events belong to the other notebook machines, which share one set of event numbers with
  // this one.
  for (int event : {EVENT_QUERY, EVENT_QUERY_EMPTY, EVENT_EDIT_BEGIN, EVENT_EDIT_END})
    EXPECT_EQ(fsm_list_event(&m, event, nullptr), FSM_RESULT_IGNORED);
  fsm_clean(&m);
}

TEST(FsmMachines, SearchMachine) {
  RecordingNotebook view;
  fsm m;
  fsm_search_initialize(&m, nullptr, &view);
  EXPECT_EQ(fsm_search_event(&m, EVENT_QUERY, dup("pla")), 0);
  EXPECT_EQ(m.state, STATE_SEARCH_QUERY);
  EXPECT_EQ(fsm_search_event(&m, EVENT_ONE_ROW, dup("Plan.md")), 0);
  EXPECT_EQ(m.state, STATE_SEARCH_SELECTION);
  // No row while showing the selection: stays, and without a payload does nothing.
  EXPECT_EQ(fsm_search_event(&m, EVENT_NO_ROW, nullptr), 0);
  EXPECT_EQ(m.state, STATE_SEARCH_SELECTION);
  // While the owner ignores selection changes, a row is still accepted but not shown, so
  // "Other.md" is missing from the calls below. Emptying the query gets through all the same.
  view.ignoring = true;
  EXPECT_EQ(fsm_search_event(&m, EVENT_ONE_ROW, dup("Other.md")), 0);
  EXPECT_EQ(fsm_search_event(&m, EVENT_QUERY_EMPTY, nullptr), 0);
  EXPECT_EQ(m.state, STATE_SEARCH_EMPTY);
  EXPECT_EQ(fsm_search_event(&m, EVENT_QUERY_EMPTY, nullptr), FSM_RESULT_IGNORED);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"query=pla", "show=Plan.md", "query=nil"}));
  fsm_clean(&m);
}

// A second begin is ignored while a note is being edited, so "b.md" never reaches the owner. Going
// from one note to another takes an end first, then a begin.
TEST(FsmMachines, EditorMachine) {
  RecordingNotebook view;
  fsm m;
  fsm_editor_initialize(&m, nullptr, &view);
  EXPECT_EQ(fsm_editor_event(&m, EVENT_EDIT_END, nullptr), FSM_RESULT_IGNORED);
  EXPECT_EQ(fsm_editor_event(&m, EVENT_EDIT_BEGIN, dup("a.md")), 0);
  EXPECT_EQ(fsm_editor_event(&m, EVENT_EDIT_BEGIN, dup("b.md")), FSM_RESULT_IGNORED);
  EXPECT_EQ(fsm_editor_event(&m, EVENT_EDIT_END, nullptr), 0);
  EXPECT_EQ(view.calls, (std::vector<std::string>{"editor=a.md", "editor=nil"}));
  fsm_clean(&m);
}

struct RecordingApp : FsmAppOwner {
  std::vector<std::string> calls;
  void fsmAppDidAppear() override { calls.push_back("appear"); }
  void fsmAppWillDisappear() override { calls.push_back("disappear"); }
};

// The steps are accepted only in their order: a did-activate with no will-activate before it is
// ignored. Four moves give the owner just two calls.
TEST(FsmMachines, AppMachine) {
  RecordingApp app;
  fsm m;
  fsm_app_initialize(&m, "app", &app);
  EXPECT_EQ(fsm_app_event(&m, EVENT_APP_DID_ACTIVATE, nullptr), FSM_RESULT_IGNORED);
  struct Step {
    int event;
    uint8_t state;
  };
  for (Step step : {Step{EVENT_APP_WILL_ACTIVATE, STATE_APP_ACTIVATING}, Step{EVENT_APP_DID_ACTIVATE, STATE_APP_ACTIVATED},
                    Step{EVENT_APP_WILL_RESIGN, STATE_APP_HIDING}, Step{EVENT_APP_DID_RESIGN, STATE_APP_HIDDEN}}) {
    EXPECT_EQ(fsm_app_event(&m, step.event, nullptr), 0);
    EXPECT_EQ(m.state, step.state);
  }
  EXPECT_EQ(app.calls, (std::vector<std::string>{"appear", "disappear"}));
  fsm_clean(&m);
}

TEST(FsmMachines, GraphvizLeavesOutUnnamedStates) {
  // The names not listed are null. State 1 therefore gets no node and no outgoing edges, though
  // edges from named states still point to it by number.
  const char* states[16] = {"NONE", nullptr, "SEVERAL"};
  const char* events[16] = {"ONE", "SEVERAL", "NO"};
  testing::internal::CaptureStdout();
  fsm_graphviz("list", fsm_list_table(), states, events);
  std::string out = testing::internal::GetCapturedStdout();
  // rfind with position 0 can match only at the start, so this checks how the output begins.
  EXPECT_EQ(out.rfind("digraph FSM {\nlabel = \"list\";\n\nrankdir = LR;\n\n//node [shape = circle];\n\n\n255 [label = \"FAULT\"];\n", 0), 0u);
  EXPECT_NE(out.find("\n0 [label = \"NONE\"];\n0 -> 1 [label = \"ONE\"];\n"), std::string::npos);
  EXPECT_EQ(out.find("\n1 [label"), std::string::npos);
  EXPECT_EQ(out.find("\n1 -> "), std::string::npos);
  // An event without a name keeps its edge and gets an empty label, as 2 -> 5 shows.
  EXPECT_NE(out.find("2 -> 1 [label = \"ONE\"];\n2 -> 2 [label = \"SEVERAL\"];\n2 -> 0 [label = \"NO\"];\n2 -> 5 [label = \"\"];"), std::string::npos);
  EXPECT_EQ(out.substr(out.size() - 3), "\n}\n");
}

}  // namespace

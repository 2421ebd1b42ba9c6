// SPDX-License-Identifier: MIT
// The block parser's stack holds the deepest stack its automaton can build: read from
// the generator's report of the automaton (every state and the state each shift goes
// to) and from the size the generated parser declares. A shift that ends in a reduction
// takes an entry for a moment; a chain of shifts that came back to a state it passed
// would let the stack grow without end.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string read_generated(const std::string& name) {
    std::ifstream in(std::string(ZEPHNOTE_PARSER_GENERATED_DIR) + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Shift {
    bool reduces; // a shift-reduce: its entry goes again at once
    int to;
};

// The shifts of each state, on terminals and on nonterminals alike.
std::map<int, std::vector<Shift>> automaton(const std::string& report) {
    std::map<int, std::vector<Shift>> states;
    const std::regex state_line(R"(^State (\d+):)");
    const std::regex shift_line(R"(^\s+\S+ shift(-reduce)?\s+(\d+))");
    std::istringstream lines(report);
    int state = -1;
    std::smatch m;
    for (std::string line; std::getline(lines, line);) {
        if (std::regex_search(line, m, state_line)) {
            state = std::stoi(m[1]);
            states[state];
        } else if (state >= 0 && std::regex_search(line, m, shift_line)) {
            states[state].push_back({m[1].matched, std::stoi(m[2])});
        }
    }
    return states;
}

// Entries on the stack at most from `state` on (its own included); -1 on a cycle.
int deepest(const std::map<int, std::vector<Shift>>& states, int state, std::set<int>& open,
            std::map<int, int>& known) {
    if (auto it = known.find(state); it != known.end()) return it->second;
    if (!open.insert(state).second) return -1;
    int most = 1;
    const auto it = states.find(state);
    for (const Shift& s : it == states.end() ? std::vector<Shift>{} : it->second) {
        const int after = s.reduces ? 1 : deepest(states, s.to, open, known);
        if (after < 0) return -1;
        most = std::max(most, 1 + after);
    }
    open.erase(state);
    return known[state] = most;
}

TEST(BlockParserStack, HoldsTheDeepestStackOfTheAutomaton) {
    const auto states = automaton(read_generated("parser.out"));
    ASSERT_GT(states.size(), 10u);
    std::set<int> open;
    std::map<int, int> known;
    const int most = deepest(states, 0, open, known);
    ASSERT_GT(most, 0) << "a chain of shifts comes back to a state";

    std::smatch m;
    const std::string parser = read_generated("parser.cpp");
    ASSERT_TRUE(std::regex_search(parser, m, std::regex(R"(#define YYSTACKDEPTH (\d+))")));
    EXPECT_LE(most, std::stoi(m[1]));
}

} // namespace

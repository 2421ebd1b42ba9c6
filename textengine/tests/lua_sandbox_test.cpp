// SPDX-License-Identifier: MIT
#include "textengine/lua_sandbox.h"

#include "textengine/expansion.h"

#include "textengine/tests/gw_fixture.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// Scripts that should finish get a deadline no loaded machine reaches; the runaways in
// time get a short one, to keep them quick.
constexpr lua_limits kTestLimits{8u << 20, 20000};
// The first field caps the script's heap in bytes (8 << 20 is 8 MiB) and the second is the
// deadline in milliseconds. The 300 also stands in the message that the deadline test expects, so
// the two change together.
constexpr lua_limits kShortDeadline{8u << 20, 300};

// Takes ownership of the text and releases it with free. A null result turns into "(null)", so
// tables can list "no result" as an ordinary expected string.
std::string take(char* text) {
    std::string s(text ? text : "(null)");
    free(text);
    return s;
}

// The location and length become _GW_REPLACE_OFFSET and _GW_REPLACE_LEN inside the script. Errors
// come back as text through the same return value as results, so callers compare both the same
// way.
std::string run(_Glyphwork* gw, const char* script, uint64_t location = 0, uint64_t length = 0) {
    return take(gw_run_lua_limited(gw, script, location, length, kTestLimits));
}

// Each call hands out a new heap copy from strdup, and the length 7 leaves out the terminating
// zero.
bool clipboard_text(char** text, uint64_t* length) {
    *text = strdup("clipped");
    *length = 7;
    return true;
}

TEST(LuaSandbox, ResultsOfScripts) {
    GwPtr gw = make_gw("hello btw world", 0);
    gw_set_selection(gw.get(), 2, 3);
    gw->selection = range{2, 3};
    // Only strings and numbers become text; nil, tables, booleans and functions give a null
    // result. When a script returns several values the last one counts: gw_get_selection gives 2
    // and 3, so returning it directly yields "3", while assigning it to one local keeps the 2. For
    // the same reason the pcall case yields "inner" and not its leading true.
    struct Case {
        const char* script;
        const char* expected;
    } cases[] = {
        {"return \"x\" .. 1", "x1"},
        {"return 42", "42"},
        {"local a = 1", "(null)"},
        {"return nil", "(null)"},
        {"return {}", "(null)"},
        {"return true", "(null)"},
        {"return gw_retrieve_text(_GW_REPLACE_OFFSET, _GW_REPLACE_LEN)", "btw"},
        {"return gw_get_selection()", "3"},
        {"local l = gw_get_selection() return l", "2"},
        {"return gw_length()", "15"},
        {"return gw_retrieve_text(6, -1)", "btw world"},
        {"return gw_retrieve_text(15, 0)", ""},
        {"return gw_retrieve_text(2.0, 3)", "llo"},
        {"return gw_get_clipboard()", ""},
        {"return string.upper(gw_retrieve_text(0, 5)) .. (\"!\"):rep(2)", "HELLO!!"},
        {"local t = {} for w in string.gmatch(\"a b c\", \"%a\") do table.insert(t, w) end "
         "return #t",
         "3"},
        {"return select", "(null)"},
        {"return _GW", "(null)"},
        {"return os.time() > 0 and \"yes\"", "yes"},
        {"local co = coroutine.wrap(function() return 1 end) return co()", "1"},
        {"return coroutine.yield", "(null)"}, // not among the sandbox's functions
        {"return pcall(function() return \"inner\" end)", "inner"},
    };
    // Bytes 6 to 8 of "hello btw world" are "btw", which is what the case using the two
    // replacement globals reads back.
    for (const Case& c : cases)
        EXPECT_EQ(run(gw.get(), c.script, 6, 3), c.expected) << c.script;
    // The callback is set only after the table has run, because one of its cases expects an empty
    // string while no clipboard function is assigned.
    gw_assign_get_clipboard(gw.get(), clipboard_text);
    EXPECT_EQ(run(gw.get(), "return gw_get_clipboard()"), "clipped");
    // A missing editor or script gives null rather than an error message, so these two calls
    // compare the pointer directly and have nothing to free.
    EXPECT_EQ(gw_run_lua(nullptr, "return 1", 0, 0), nullptr);
    EXPECT_EQ(gw_run_lua(gw.get(), nullptr, 0, 0), nullptr);
    EXPECT_EQ(gw_text(gw.get()), "hello btw world");
}

// The cases follow the order in which an argument can fail: wrong count, not a number, not a whole
// number, and finally a range outside the text. Lua itself would convert the string "1" to a
// number, but here it is refused. The text has ten bytes, so offset 11 fails even with length 0,
// and 5 + 6 = 11 runs one byte past the end. The largest and smallest integers check that adding
// offset and length cannot wrap into a valid range.
TEST(LuaSandbox, WrongCallsAndCheckedNumbers) {
    GwPtr gw = make_gw("0123456789", 0);
    struct Case {
        const char* script;
        const char* message;
    } cases[] = {
        {"return gw_length(1)", "Incorrect number of arguments to `gw_length`"},
        {"return gw_get_selection(1)", "Incorrect number of arguments to `gw_get_selection`"},
        {"return gw_get_clipboard(1)", "Incorrect number of arguments to `gw_get_clipboard`"},
        {"return gw_retrieve_text(1)", "Incorrect number of arguments to `gw_retrieve_text`"},
        {"return gw_retrieve_text(\"1\", 2)",
         "Error: `offset` argument to `gw_retrieve_text` is not a number."},
        {"return gw_retrieve_text(1, \"2\")",
         "Error: `length` argument to `gw_retrieve_text` is not a number."},
        {"return gw_retrieve_text(1.5, 2)",
         "Error: `offset` argument to `gw_retrieve_text` is not an integer."},
        {"return gw_retrieve_text(1, 1e300)",
         "Error: `length` argument to `gw_retrieve_text` is not an integer."},
        {"return gw_retrieve_text(1, 0/0)",
         "Error: `length` argument to `gw_retrieve_text` is not an integer."},
        {"return gw_retrieve_text(-1, 2)", "`gw_retrieve_text` failed to retrieve text."},
        {"return gw_retrieve_text(11, 0)", "`gw_retrieve_text` failed to retrieve text."},
        {"return gw_retrieve_text(5, 6)", "`gw_retrieve_text` failed to retrieve text."},
        {"return gw_retrieve_text(5, -2)", "`gw_retrieve_text` failed to retrieve text."},
        {"return gw_retrieve_text(1, 9223372036854775807)",
         "`gw_retrieve_text` failed to retrieve text."},
        {"return gw_retrieve_text(-9223372036854775807 - 1, -1)",
         "`gw_retrieve_text` failed to retrieve text."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(run(gw.get(), c.script), c.message) << c.script;
    // A length of -1 means "up to the end", so offset 7 gives the last three bytes; other negative
    // lengths, such as -2 above, fail.
    EXPECT_EQ(run(gw.get(), "return gw_retrieve_text(7, -1)"), "789");
}

TEST(LuaSandbox, OnlyTheSandboxIsReachable) {
    GwPtr gw = make_gw("text", 0);
    // Lua says "nil value" when a script calls or indexes something that does not exist. Looking
    // for those words tells an absent function from one that is present but fails for another
    // reason, such as a file that cannot be opened. The string cases also try the way through a
    // string's methods, which needs no global name.
    for (const char* script :
         {"return io.open(\"/etc/passwd\")", "return os.execute(\"true\")", "return load(\"x=1\")",
          "return require(\"os\")", "return debug.getinfo(1)", "print(1)",
          "return dofile(\"/dev/null\")", "return setmetatable({}, {})",
          "return getmetatable(\"\").__index", "return rawget(_G, \"io\")",
          "return (\"\").dump(print)", "return string.dump(function() end)",
          "return os.getenv(\"HOME\")", "return os.exit(0)", "return collectgarbage()"})
        EXPECT_NE(run(gw.get(), script).find("nil value"), std::string::npos) << script;
    // Precompiled chunks are refused; a syntax error is the message.
    EXPECT_NE(run(gw.get(), "\x1bLua").find("binary"), std::string::npos);
    // The chunk is named "snippet" and the 1 is the line of the syntax error.
    EXPECT_NE(run(gw.get(), "return +").find("snippet:1:"), std::string::npos);
}

// The pcall and coroutine loops swallow ordinary errors and start again, so a deadline raised once
// as a catchable error would not end them. The function that returns f() makes a tail call, which
// uses no further stack, so only time can stop it.
TEST(LuaSandbox, HostileScriptsEndWithinTheDeadline) {
    GwPtr gw = make_gw("the note", 0);
    // Runaways in time: stopped by the interpreter's deadline, or by killing the child
    // when it is stuck inside one library call.
    for (const char* script : {
             "while true do end",
             "while true do pcall(function() while true do end end) end",
             "local co = coroutine.create(function() while true do end end) "
             "while true do coroutine.resume(co) end",
             "local f = coroutine.wrap(function() while true do end end) while true do pcall(f) "
             "end",
             "local function f() return f() end return f()",
             // Backtracking that never ends inside one library call.
             "return string.find(string.rep(\"a\", 3000), string.rep(\"a*\", 40) .. \"b\")",
             "return (\"a\"):rep(3000):match(string.rep(\"a-\", 40) .. \"b\")",
         }) {
        // A steady clock is used because a change of the system time during the run would distort
        // the measured duration.
        const auto start = std::chrono::steady_clock::now();
        const std::string result = take(gw_run_lua_limited(gw.get(), script, 0, 0, kShortDeadline));
        const auto took = std::chrono::steady_clock::now() - start;
        // The message is the same whether the interpreter noticed the deadline or the child had to
        // be killed.
        EXPECT_EQ(result, "Error: the script ran longer than 300 ms and was stopped.") << script;
        // The deadline plus the grace before a kill, with room for a loaded machine.
        EXPECT_LT(took, std::chrono::milliseconds(3000)) << script;
    }
    EXPECT_EQ(gw_text(gw.get()), "the note");
}

TEST(LuaSandbox, HostileScriptsEndAtTheMemoryCap) {
    GwPtr gw = make_gw("the note", 0);
    // A small heap and a deadline far away, so that the cap is what stops them.
    constexpr lua_limits kSmallHeap{2u << 20, 20000};
    // The cases reach the cap in different ways: one string that doubles, the same inside a pcall
    // that catches the failure and tries again, many small tables, and a single request for 1 GiB.
    // Hiding the error in pcall must not let the second one run on.
    for (const char* script : {
             "local s = \"x\" while true do s = s .. s end",
             "while true do pcall(function() local s = \"x\" while true do s = s .. s end end) end",
             "local t = {} while true do t[#t + 1] = {} end",
             "return (\"x\"):rep(1 << 30)",
         }) {
        const std::string result = take(gw_run_lua_limited(gw.get(), script, 0, 0, kSmallHeap));
        EXPECT_NE(result.find("not enough memory"), std::string::npos)
            << script << " -> " << result;
    }
    // Deep recursion ends on the stack's limit or the memory cap, whichever comes first.
    const std::string deep = take(gw_run_lua_limited(
        gw.get(), "local function f() return 1 + f() end return f()", 0, 0, kSmallHeap));
    // Adding 1 after the call returns means that this is no tail call, so each level keeps its
    // stack frame, unlike the endless f() in the deadline test.
    EXPECT_TRUE(deep.find("stack overflow") != std::string::npos ||
                deep.find("not enough memory") != std::string::npos)
        << deep;
    EXPECT_EQ(gw_text(gw.get()), "the note");
    // Five MiB of spaces would be a valid script with no result, and it is smaller than the 8 MiB
    // heap of kTestLimits. The refusal therefore comes from a limit on the script's length and not
    // from the memory cap.
    const std::string too_long(5u << 20, ' ');
    EXPECT_EQ(run(gw.get(), too_long.c_str()), "Error: the script is too long.");
}

// Goes through gw_run_lua, which takes no limits, to pin the default deadline of 1000 ms. The 4000
// ms bound leaves room for starting and stopping the script on a busy machine.
TEST(LuaSandbox, DefaultLimitsStopARunaway) {
    GwPtr gw = make_gw("", 0);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NE(take(gw_run_lua(gw.get(), "while true do end", 0, 0)).find("ran longer than 1000 ms"),
              std::string::npos);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));
}

} // namespace

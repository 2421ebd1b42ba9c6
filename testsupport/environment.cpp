// SPDX-License-Identifier: MIT
// Linked into every test program: the same environment whether a test runs under
// CTest or by hand. Values already set by the caller win.
#include <cstdlib>
#include <ctime>

namespace {

struct TestEnvironment {
    TestEnvironment() {
        setenv("TZ", "UTC", 0);
        tzset();
        setenv("ZEPHNOTE_CORPUS", ZEPHNOTE_DEFAULT_CORPUS, 0);
    }
};

const TestEnvironment environment;

} // namespace

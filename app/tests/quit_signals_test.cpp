// SPDX-License-Identifier: MIT
// The program ends on SIGHUP (the terminal closed, the session ending) and SIGTERM as
// on quitting: the window closes, so the open note is saved and the notebook's index is
// written to the cache, and the exit is a normal one.
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Whether the process has a handler for `signal` (its "SigCgt" mask).
bool catches(pid_t pid, int signal) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("SigCgt:")) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
  return false;
}

TEST(QuitSignals, SighupAndSigtermQuitAsTheUserWould) {
  for (const int signal : {SIGHUP, SIGTERM}) {
    SCOPED_TRACE(signal);
    const fs::path root = fs::temp_directory_path() / ("quit-signal-" + std::to_string(::getpid()) + "-" + std::to_string(signal));
    fs::remove_all(root);
    const fs::path notebook = root / "notebook";
    fs::create_directories(notebook);
    std::ofstream(notebook / "note.md") << "A note\n";

    std::vector<std::string> settings;
    for (char** e = environ; *e; ++e)
      if (!std::string(*e).starts_with("XDG_") && !std::string(*e).starts_with("ASAN_OPTIONS=")) settings.emplace_back(*e);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME"})
      settings.push_back(std::string(name) + "=" + (root / name).string());
    settings.push_back("XDG_RUNTIME_DIR=" + (root / "run").string());
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    settings.push_back("QT_QPA_PLATFORM=offscreen");
    settings.push_back("QTWEBENGINE_DISABLE_SANDBOX=1");
    // A sanitized build's program reports what Qt WebEngine keeps past exit (see
    // testsupport/web_asan_options.cpp), which would make its exit status 1.
    settings.push_back("ASAN_OPTIONS=detect_leaks=0:new_delete_type_mismatch=0");
    std::vector<char*> env;
    for (auto& s : settings) env.push_back(s.data());
    env.push_back(nullptr);
    std::string program = ZEPHNOTE_PROGRAM, folder = notebook.string();
    char* argv[] = {program.data(), folder.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, env.data()), 0);

    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!catches(pid, signal) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(catches(pid, signal));
    ::kill(pid, signal);
    int status = 0;
    pid_t done = 0;
    while ((done = ::waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(10ms);
    if (done == 0) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      FAIL() << "the program did not end";
    }
    EXPECT_TRUE(WIFEXITED(status)) << "ended by signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    if (WIFEXITED(status)) EXPECT_EQ(WEXITSTATUS(status), 0);
    // The index written as closing the window writes it.
    const fs::path indexes = root / "XDG_CACHE_HOME" / "Zephnote-Indexes" / fs::canonical(notebook).relative_path();
    EXPECT_TRUE(fs::is_regular_file(indexes / "ZephnoteIndex1")) << indexes;
    EXPECT_TRUE(fs::is_regular_file(indexes / "ZephnoteIndex2")) << indexes;
    fs::remove_all(root);
  }
}

}  // namespace

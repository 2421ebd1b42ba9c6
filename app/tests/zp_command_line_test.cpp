// SPDX-License-Identifier: MIT
#include "app/zp_command_line.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/tests/temp_folder.h"

namespace zephnote::app {
namespace {

namespace fs = std::filesystem;
using Action = CommandLine::Action;

// Relative arguments are resolved against the temp folder passed as the working folder, so the
// outcome does not depend on where the tests run. The folder and note are real because a path that
// does not exist ends in Action::Usage, as the "no such folder" case shows.
TEST(CommandLine, ReadsFoldersNotesURLsAndOptions) {
  TempFolder temp;
  const fs::path root = temp.path();
  fs::create_directories(root / "My Notes");
  std::ofstream(root / "My Notes/Plan.md") << "# Plan\n";
  const std::string notes = (root / "My Notes").string();

  struct Case {
    std::vector<std::string> arguments;
    Action action;
    // Compared only for Open, Toggle and NewWindow; the empty lists beside Version, Help and Usage
    // are placeholders.
    std::vector<std::string> forwarded;
  };
  // Folders and notes are forwarded as absolute plain paths: "My Notes/" loses its slash, and
  // "My%20Notes" in a file URL becomes "My Notes". An x-zephnote URL goes through unchanged.
  const Case cases[] = {
      {{notes}, Action::Open, {notes}},
      {{"My Notes/"}, Action::Open, {notes}},  // relative to the working folder
      {{"My Notes/Plan.md"}, Action::Open, {notes + "/Plan.md"}},
      {{"file://" + root.string() + "/My%20Notes/Plan.md"}, Action::Open, {notes + "/Plan.md"}},
      {{"x-zephnote://find?txt=a", notes}, Action::Open, {"x-zephnote://find?txt=a", notes}},
      {{}, Action::Open, {}},
      {{"--toggle"}, Action::Toggle, {"--toggle"}},
      {{"--new-window"}, Action::NewWindow, {"--new-window"}},
      {{notes, "--version"}, Action::Version, {}},
      {{"--help"}, Action::Help, {}},
      {{"--frobnicate"}, Action::Usage, {}},
      {{"no such folder"}, Action::Usage, {}},
      {{"file://otherhost/x"}, Action::Usage, {}},
  };
  for (const Case& c : cases) {
    const CommandLine line = parseCommandLine(c.arguments, root.string());
    EXPECT_EQ(line.action, c.action) << (c.arguments.empty() ? "" : c.arguments[0]);
    // A usage error has to carry a message for the user and has nothing to forward.
    if (line.action == Action::Usage) {
      EXPECT_FALSE(line.error.empty());
      continue;
    }
    if (line.action == Action::Open || line.action == Action::Toggle || line.action == Action::NewWindow)
      EXPECT_EQ(forwardedArguments(line), c.forwarded) << (c.arguments.empty() ? "" : c.arguments[0]);
  }
  // A note names the notebook of its folder, and its own name to type.
  const CommandLine note = parseCommandLine({"My Notes/Plan.md"}, root.string());
  // Fatal on a wrong count, since the lines below index the first target.
  ASSERT_EQ(note.targets.size(), 1u);
  EXPECT_EQ(std::get<OpenNotebook>(note.targets[0]).folder, notes);
  EXPECT_EQ(std::get<OpenNotebook>(note.targets[0]).note, "Plan.md");
}

}  // namespace
}  // namespace zephnote::app

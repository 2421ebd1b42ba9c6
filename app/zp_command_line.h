// SPDX-License-Identifier: MIT
// What the zephnote command line asks for: help, the version, showing or hiding the
// windows (--toggle, for desktops whose own shortcut settings run it), a new window,
// or notebooks to open: folders, note files (the notebook of their folder, the note
// typed into its search field), file URLs as the desktop's launchers pass them, and
// x-zephnote URLs. A later run hands everything but help and the version to the
// running instance.
#pragma once

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace zephnote::app {

struct OpenNotebook {
  std::string folder;  // absolute, standard
  std::string note;    // a note's file name to type into the search field, or empty
};
struct OpenURL {
  std::string url;  // an x-zephnote URL, handled by the running instance
};
using CommandTarget = std::variant<OpenNotebook, OpenURL>;

struct CommandLine {
  enum class Action { Open, Help, Version, Toggle, NewWindow, Usage };
  Action action = Action::Open;
  std::vector<CommandTarget> targets;
  std::string error;  // why the command line is wrong (Usage), or an argument names nothing
};

inline constexpr char kCommandLineUsage[] =
    "Usage: zephnote [FOLDER | NOTE | URL]...\n"
    "       zephnote --toggle | --new-window\n";

// Reads the arguments after the program's name; relative paths are taken from `cwd`.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::string_view cwd);

// The arguments a later run sends the running instance for a command line (paths made
// absolute, so the instance need not know the sender's working folder), and back.
std::vector<std::string> forwardedArguments(const CommandLine& commandLine);

}  // namespace zephnote::app

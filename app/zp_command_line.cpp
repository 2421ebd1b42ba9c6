// SPDX-License-Identifier: MIT
#include "app/zp_command_line.h"

#include <filesystem>
#include <optional>

#include "app/zp_url_scheme.h"

namespace zephnote::app {
namespace {

namespace fs = std::filesystem;

// A local path from a file URL: "file://" and an absolute path, or "file:" and one.
std::optional<std::string> localPathOfFileURL(std::string_view url) {
  // Turns command-line arguments into one action with its targets, and a parsed line back into
  // arguments for the running instance. parseCommandLine looks for help and version first, then
  // the options that stand alone, then reads the rest as URLs or paths, stopping at the first it
  // cannot use. File URLs pass through this helper and then follow the route of plain paths.
  if (url.substr(0, 7) == "file://") url.remove_prefix(7);
  else if (url.substr(0, 5) == "file:") url.remove_prefix(5);
  else return std::nullopt;
  if (url.substr(0, 9) == "localhost") url.remove_prefix(9);
  if (url.empty() || url.front() != '/') return std::nullopt;
  return percentDecoded(url);
}

}  // namespace

CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::string_view cwd) {
  CommandLine line;
  // A pass of its own, so help or version wins wherever it stands, even after an unknown option.
  for (const std::string& argument : arguments) {
    if (argument == "--help" || argument == "-h") {
      line.action = CommandLine::Action::Help;
      return line;
    }
    if (argument == "--version") {
      line.action = CommandLine::Action::Version;
      return line;
    }
  }
  // Counts only when alone; beside another argument it ends up as an unknown option below.
  if (arguments.size() == 1 && arguments[0] == "--toggle") {
    line.action = CommandLine::Action::Toggle;
    return line;
  }
  if (arguments.size() == 1 && arguments[0] == "--new-window") {
    line.action = CommandLine::Action::NewWindow;
    return line;
  }
  for (const std::string& argument : arguments) {
    // A lone "-" is taken as a path.
    if (argument.size() > 1 && argument.front() == '-') {
      line.action = CommandLine::Action::Usage;
      line.error = "unknown option " + argument;
      return line;
    }
    if (argument.compare(0, kURLScheme.size() + 1, std::string(kURLScheme) + ":") == 0) {
      line.targets.push_back(OpenURL{argument});
      continue;
    }
    std::string local = argument;
    if (argument.compare(0, 5, "file:") == 0) {
      std::optional<std::string> path = localPathOfFileURL(argument);
      if (!path) {
        line.action = CommandLine::Action::Usage;
        line.error = argument + " is not a local file";
        return line;
      }
      local = *path;
    }
    fs::path path = fs::path(local);
    if (path.is_relative()) path = fs::path(cwd) / path;
    path = path.lexically_normal();
    // "/srv/notes/" keeps its slash when normalized and so has no file name; its parent is
    // "/srv/notes". The root must stay as it is.
    if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
    std::error_code error;
    // With an error code these checks return false instead of throwing.
    if (fs::is_directory(path, error)) {
      line.targets.push_back(OpenNotebook{path.string(), {}});
    } else if (fs::is_regular_file(path, error)) {
      line.targets.push_back(OpenNotebook{path.parent_path().string(), path.filename().string()});
    } else {
      line.action = CommandLine::Action::Usage;
      line.error = argument + " is neither a folder nor a note";
      return line;
    }
  }
  return line;
}

std::vector<std::string> forwardedArguments(const CommandLine& commandLine) {
  switch (commandLine.action) {
    case CommandLine::Action::Toggle: return {"--toggle"};
    case CommandLine::Action::NewWindow: return {"--new-window"};
    // Help and version carry no targets, so they would yield an empty list.
    default: break;
  }
  std::vector<std::string> arguments;
  for (const CommandTarget& target : commandLine.targets) {
    if (const auto* url = std::get_if<OpenURL>(&target)) {
      arguments.push_back(url->url);
    } else {
      const auto& notebook = std::get<OpenNotebook>(target);
      // Joined into one path, which parseCommandLine splits again into folder and note.
      arguments.push_back(notebook.note.empty() ? notebook.folder
                                                : (fs::path(notebook.folder) / notebook.note).string());
    }
  }
  return arguments;
}

}  // namespace zephnote::app

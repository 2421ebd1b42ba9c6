// SPDX-License-Identifier: MIT
// The inotify watches of one folder tree: one watch per folder, each known by the
// folder's path relative to the root ("" for the root itself). Folders are found by
// walking the tree without recursion and without following symbolic links.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <unordered_map>

class FolderWatchTree {
  public:
    // What a walk found under the folder it started from: a path relative to the root,
    // whether it is a folder, and for a folder that could not be watched the error.
    using Found = std::function<void(const std::string& relative, bool is_folder, int error)>;

    // `fd` is an inotify instance, not owned; `root` the watched folder's path.
    FolderWatchTree(int fd, std::string root) : fd_(fd), root_(std::move(root)) {}

    // Watches the folder `relative` and every folder under it (a folder already watched
    // keeps its watch). `found` (optional) hears of every item under it. Returns 0, or
    // the error of watching `relative` itself.
    int watch(const std::string& relative, const Found& found);
    // Removes the watches of `relative` and of every folder under it.
    void unwatch(const std::string& relative);
    // The folder of a watch, or null when it is not (or no longer) ours.
    const std::string* folderOf(int wd) const;
    // The kernel dropped the watch (its folder went away).
    void forget(int wd);
    // Absolute path of an item relative to the root.
    std::string absolute(const std::string& relative) const;
    size_t size() const { return folders_.size(); }

  private:
    int add(const std::string& relative);

    int fd_;
    std::string root_;
    std::unordered_map<int, std::string> folders_; // watch -> folder
    std::map<std::string, int> watches_;           // folder -> watch, sorted for subtrees
};

// Joins a folder relative to the root and a name in it.
std::string folder_watch_join(const std::string& folder, const std::string& name);

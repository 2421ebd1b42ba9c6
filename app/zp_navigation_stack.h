// SPDX-License-Identifier: MIT
// The back/forward history of a notebook window: the notes opened, oldest first, and
// the position of the current one. Adding a note drops whatever lay after the current
// entry, as a browser's history does.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class ZPNavigationStack {
 public:
  // The history never grows beyond this many entries: the oldest are dropped, so a
  // window left open for weeks does not keep every note it ever showed.
  static constexpr std::size_t kStackSize = 100;

  // Nothing when the path is empty or equals the current entry.
  void addURLToStack(const std::string& path);
  std::optional<std::string> currentURL() const;
  std::optional<std::string> topURL() const;
  std::optional<std::string> URLAtIndex(std::size_t index) const;
  bool canNavigateBackwards() const { return position_ >= 1; }
  bool canNavigateForwards() const {
    return position_ != -1 && position_ < static_cast<int64_t>(urls_.size()) - 1;
  }
  // Moves one step and answers the entry reached; nothing when no step is possible.
  std::optional<std::string> navigateBackwards();
  std::optional<std::string> navigateForwards();

  std::size_t stackSize() const { return kStackSize; }
  std::size_t count() const { return urls_.size(); }
  int64_t position() const { return position_; }

 private:
  std::vector<std::string> urls_;
  int64_t position_ = -1;
};

// SPDX-License-Identifier: MIT
#include "app/zp_navigation_stack.h"

// Keeps the history as one list with a position into it: adding cuts the list after the position
// and appends, while moving back or forward shifts the position alone. With 5 entries and position
// 2, adding leaves 4 entries and position 3. Position -1 means nothing has been added yet.
void ZPNavigationStack::addURLToStack(const std::string& path) {
  if (path.empty() || currentURL() == path) return;
  if (position_ >= 0) urls_.resize(static_cast<std::size_t>(position_) + 1);
  urls_.push_back(path);
  // The position is set after this trim, because dropping entries from the front shifts every
  // index.
  if (urls_.size() > kStackSize) urls_.erase(urls_.begin(), urls_.end() - kStackSize);
  position_ = static_cast<int64_t>(urls_.size()) - 1;
}

std::optional<std::string> ZPNavigationStack::currentURL() const {
  if (position_ < 0) return std::nullopt;
  return urls_[static_cast<std::size_t>(position_)];
}

std::optional<std::string> ZPNavigationStack::topURL() const {
  if (urls_.empty()) return std::nullopt;
  return urls_.back();
}

std::optional<std::string> ZPNavigationStack::URLAtIndex(std::size_t index) const {
  if (index >= urls_.size()) return std::nullopt;
  return urls_[index];
}

std::optional<std::string> ZPNavigationStack::navigateBackwards() {
  if (!canNavigateBackwards()) return std::nullopt;
  --position_;
  return currentURL();
}

std::optional<std::string> ZPNavigationStack::navigateForwards() {
  if (!canNavigateForwards()) return std::nullopt;
  ++position_;
  return currentURL();
}

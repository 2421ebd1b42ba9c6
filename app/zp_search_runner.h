// SPDX-License-Identifier: MIT
// Runs the notebook's searches off the main thread, so typing never waits for one. Only
// the newest search text is kept: a text handed in while a search runs replaces any
// text still waiting, and the texts in between are never searched (superseded, not
// queued). After its search, a text waits, polling every 10 ms, until no index pass is
// running, then `finished` is called with it on the runner's thread, unless a newer
// text arrived meanwhile.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace zephnote::search {
class KLBFolderIndexer;
}

class ZPSearchRunner {
 public:
  // How often a finished search asks whether the index pass it waits for has ended.
  static constexpr std::chrono::milliseconds kIdlePoll{10};

  using Finished = std::function<void(const std::string& query)>;
  // The indexer must outlive the runner.
  ZPSearchRunner(zephnote::search::KLBFolderIndexer& indexer, Finished finished);
  // Waits for the search in progress, drops the waiting text.
  ~ZPSearchRunner();
  ZPSearchRunner(const ZPSearchRunner&) = delete;
  ZPSearchRunner& operator=(const ZPSearchRunner&) = delete;

  void search(std::string query);
  // Searches handed in so far and skipped because a newer text came first.
  uint64_t supersededCount() const;

 private:
  void run();

  zephnote::search::KLBFolderIndexer& indexer_;
  Finished finished_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::optional<std::string> pending_;
  uint64_t superseded_ = 0;
  bool stop_ = false;
  std::thread worker_;
};

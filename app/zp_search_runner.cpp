// SPDX-License-Identifier: MIT
#include "app/zp_search_runner.h"

#include "search/folder_indexer.h"

ZPSearchRunner::ZPSearchRunner(zephnote::search::KLBFolderIndexer& indexer, Finished finished)
    : indexer_(indexer), finished_(std::move(finished)), worker_([this] { run(); }) {}

ZPSearchRunner::~ZPSearchRunner() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void ZPSearchRunner::search(std::string query) {
  {
    std::lock_guard lock(mutex_);
    if (pending_) ++superseded_;
    pending_ = std::move(query);
  }
  wake_.notify_all();
}

uint64_t ZPSearchRunner::supersededCount() const {
  std::lock_guard lock(mutex_);
  return superseded_;
}

void ZPSearchRunner::run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || pending_; });
    if (stop_) return;
    std::string query = std::move(*pending_);
    pending_.reset();
    lock.unlock();
    indexer_.setActiveQuery(query);
    lock.lock();
    // While a pass runs, the pass searches with the new text itself; the note named by
    // the text can be selected only once the rows are final.
    while (!stop_ && !pending_ && indexer_.isIndexing()) wake_.wait_for(lock, kIdlePoll);
    if (stop_) return;
    if (pending_) {
      ++superseded_;
      continue;
    }
    lock.unlock();
    finished_(query);
    lock.lock();
  }
}

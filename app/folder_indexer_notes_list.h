// SPDX-License-Identifier: MIT
// The notebook's folder indexer as the notes list sees it.
#pragma once

#include "app/zp_notes_table_view.h"
#include "search/folder_indexer.h"

class ZPFolderIndexerNotesList : public ZPNotesListIndexer {
 public:
  // The indexer must outlive this view of it.
  explicit ZPFolderIndexerNotesList(const zephnote::search::KLBFolderIndexer& indexer) : indexer_(indexer) {}

  bool fileKeyIsPinned(std::string_view key) const override { return indexer_.fileKeyIsPinned(key); }
  std::optional<std::string> canonicalRelativePathForRelativePath(std::string_view key) const override {
    return indexer_.canonicalRelativePathForRelativePath(key);
  }
  std::optional<std::string> activeFileKey() const override { return indexer_.activeFileKey(); }
  std::optional<std::string> activeQuery() const override { return indexer_.activeQuery(); }

 private:
  const zephnote::search::KLBFolderIndexer& indexer_;
};

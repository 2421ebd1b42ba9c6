// SPDX-License-Identifier: MIT
// Access to folders outside a notebook, kept across launches in the user defaults
// under "access folder - <path>". There is no sandbox here: a grant is a record that
// the user chose the folder, and it holds while the folder still exists and can be
// read. A request for a folder is met by a grant of it or of any folder above it;
// otherwise the user is asked with a folder panel that starts in it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {
class UserDefaults;
}

namespace editor {

// The folder panel (a file dialog in the Qt layer, which runs it on the main thread).
class FolderPanel {
  public:
    virtual ~FolderPanel() = default;
    // The folders the user chose (several allowed), or nothing when cancelled.
    virtual std::optional<std::vector<std::string>> chooseFolders(const std::string& directory,
                                                                  const std::string& message) = 0;
};

class FolderAccess {
  public:
    FolderAccess(platform::UserDefaults& defaults, FolderPanel* panel) : defaults_(defaults), panel_(panel) {}

    static std::string keyForFolder(std::string_view path); // "access folder - " + path

    void saveSecurityBookmarkForURL(const std::string& folder, bool readOnly);
    // A grant of exactly this folder that still holds.
    bool loadBookmarkHelper(const std::string& folder) const;
    // A grant of the folder or of the nearest folder above it.
    bool loadSecurityBookmarkForFolder(const std::string& folder) const;
    // A stored grant, or the user's answer. "%@" in `messageFormat` stands for the
    // folder. Granted only when a chosen folder is the requested one or above it:
    // choosing some other folder does not give access to this one.
    bool getPermissionForFolder(const std::string& folder, std::string_view messageFormat, bool readOnly);

  private:
    platform::UserDefaults& defaults_;
    FolderPanel* panel_;
};

} // namespace editor

// SPDX-License-Identifier: MIT
// The user's resources (preview style sheets, themes, text expansions, word lists) live
// in folders of the support folder; the application ships its own copies in its
// resources folder. The manager lists a kind from both places, answers a resource's
// path with the user's copy first, and installs the application's copies without ever
// overwriting a file the user changed: the MD5 of what it last wrote is kept under
// "resource - <file>", and a refused update under "declined resource - <file>", so a
// refused version is not offered again while a newer one is.
//
// A resource is known by its name, its extension (the kind) and its folder, a path
// relative to the support folder ("Orvelle Software/Themes v2"). Main thread only: the
// install decisions may ask the user.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <optional>
#include <vector>

namespace platform {
class UserDefaults;
}

class KLBResourceManager {
public:
    // `defaults` must outlive the manager. `bundleResources` is the folder of the
    // application's own copies; `supportFolder` stands for Application Support.
    KLBResourceManager(platform::UserDefaults& defaults, std::filesystem::path bundleResources,
                       std::filesystem::path supportFolder);
    virtual ~KLBResourceManager();
    KLBResourceManager(const KLBResourceManager&) = delete;
    KLBResourceManager& operator=(const KLBResourceManager&) = delete;

    const std::filesystem::path& applicationSupportPath() const { return support_; }
    const std::filesystem::path& bundleResourcesPath() const { return bundle_; }
    void mapExtension(const QString& extension, const QString& folder);
    std::optional<QString> folderForExtension(const QString& extension) const;

    // The application's copies of that type, by full path, in name order.
    std::vector<std::filesystem::path> defaultResourceListForExtension(const QString& extension) const;
    // The names available, from the application and (when asked) the user's folder,
    // each once, in the file manager's order (case-insensitive, numbers by value).
    QStringList resourceListForExtension(const QString& extension, const QString& folder, bool checkInstalled) const;
    // The user's copy when it exists, else the application's, else nothing.
    std::optional<std::filesystem::path> filePathForResourceNamed(const QString& name, const QString& extension,
                                                                  const QString& folder) const;

    // 32 lower-case hexadecimal digits.
    static QString md5HashForData(const QByteArray& data);
    // The install decision for one of the application's copies (the flag changes
    // nothing, as it never did).
    void installResource(const std::filesystem::path& appCopy, const QString& folder, bool overWrite = false);
    void installDefaultResourcesForExtension(const QString& extension, const QString& folder);
    // Installs text as "<name>.<extension>", asking before replacing a file; answers
    // whether it was written.
    bool installResource(const QString& text, const QString& name, const QString& extension, const QString& folder);

    // Where an installed program keeps its copies: <prefix>/share/zephnote/resources
    // beside the executable's bin folder.
    static std::filesystem::path builtInResourcesFolder();

protected:
    platform::UserDefaults& defaults() const { return defaults_; }
    // Creates the folder of the support folder with its parents; empty on failure.
    std::filesystem::path ensureFolder(const QString& folder) const;

private:
    platform::UserDefaults& defaults_;
    std::filesystem::path bundle_;
    std::filesystem::path support_;
    std::map<QString, QString> extensionFolders_;
};

// SPDX-License-Identifier: MIT
#include "appcore/shell/klb_resource_manager.h"

#include "platform/file_operations.h"
#include "platform/klb_alert_manager.h"
#include "platform/user_defaults.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLoggingCategory>

#include <algorithm>
#include <set>

namespace fs = std::filesystem;

namespace {

// Copies resource files from the application's bundle folder into per-type folders under the
// support folder, and lists or finds them across both places. Digests decide what an install does:
// the bundle copy, the installed copy and the digest recorded at the last install are compared, so
// an untouched copy is replaced silently and a customized one only after a question. The user
// defaults hold that state between runs, one key per file name for the installed digest and one
// for a declined update. Lookups prefer the installed copy.
Q_LOGGING_CATEGORY(lcResources, "zephnote.resources")

QString resourceKey(const QString& fileName) { return QStringLiteral("resource - ") + fileName; }
// Holds the digest of the bundle copy that was turned down, not a plain yes or no, so a later
// bundle copy with other content is offered again.
QString declinedKey(const QString& fileName) { return QStringLiteral("declined resource - ") + fileName; }

// An unreadable or missing file reads as empty, which is what its digest stands for.
QByteArray readFile(const fs::path& path) {
    QFile file(QString::fromStdString(path.string()));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QString fileName(const fs::path& path) { return QString::fromStdString(path.filename().string()); }

std::string utf8(const QString& text) { return text.toUtf8().toStdString(); }

// The file manager's order: letters without regard to case, runs of digits by their
// value ("Alpha 9" before "Alpha 10"). Written out because the collator's numeric mode
// is missing where Qt is built without ICU's collation or runs in the C locale.
int finderCompare(const QString& a, const QString& b) {
    // Two indexes, because digit runs of different length ("7" against "007") move the strings on
    // by different amounts.
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            qsizetype ei = i, ej = j;
            while (ei < a.size() && a[ei].isDigit()) ++ei;
            while (ej < b.size() && b[ej].isDigit()) ++ej;
            // Compare by value: without leading zeros, a longer run is larger.
            QStringView da = QStringView(a).mid(i, ei - i), db = QStringView(b).mid(j, ej - j);
            while (da.size() > 1 && da.front() == u'0') da = da.mid(1);
            while (db.size() > 1 && db.front() == u'0') db = db.mid(1);
            // With leading zeros gone, "10" is longer than "9" and so larger. Nothing is converted
            // to a number, so a long run cannot overflow.
            if (da.size() != db.size()) return da.size() < db.size() ? -1 : 1;
            if (const int c = da.compare(db); c != 0) return c;
            i = ei;
            j = ej;
            continue;
        }
        const QChar ca = a[i].toCaseFolded(), cb = b[j].toCaseFolded();
        if (ca != cb) return ca < cb ? -1 : 1;
        ++i;
        ++j;
    }
    // One name is used up and the rest matched: the shorter comes first, "Night" before "Night 2".
    if (i < a.size() || j < b.size()) return i < a.size() ? 1 : -1;
    // Names that differ only in leading zeros, such as "A 01" and "A 1", get here too. Only
    // identical strings give 0, which keeps the sort order definite.
    return a.compare(b); // equal but for case: a fixed order all the same
}

} // namespace

KLBResourceManager::KLBResourceManager(platform::UserDefaults& defaults, fs::path bundleResources,
                                       fs::path supportFolder)
    : defaults_(defaults), bundle_(std::move(bundleResources)), support_(std::move(supportFolder)) {}

KLBResourceManager::~KLBResourceManager() = default;

// Mapping an extension again replaces its folder. The install and list methods take the folder as
// an argument and do not consult this map.
void KLBResourceManager::mapExtension(const QString& extension, const QString& folder) {
    extensionFolders_[extension] = folder;
}

std::optional<QString> KLBResourceManager::folderForExtension(const QString& extension) const {
    auto it = extensionFolders_.find(extension);
    if (it == extensionFolders_.end()) return std::nullopt;
    return it->second;
}

std::vector<fs::path> KLBResourceManager::defaultResourceListForExtension(const QString& extension) const {
    std::vector<fs::path> paths;
    std::error_code ec;
    const std::string wanted = "." + utf8(extension);
    // Errors go into ec instead of being thrown, so a missing bundle folder gives an empty list.
    for (fs::directory_iterator it(bundle_, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == wanted && it->is_regular_file(ec)) paths.push_back(it->path());
    // Directory iteration has no fixed order; sorting makes installs, and the questions they
    // raise, come in the same order each time.
    std::sort(paths.begin(), paths.end());
    return paths;
}

QStringList KLBResourceManager::resourceListForExtension(const QString& extension, const QString& folder,
                                                         bool checkInstalled) const {
    // A set, so a resource present in both the bundle and the support folder is listed once.
    std::set<QString> names;
    for (const fs::path& path : defaultResourceListForExtension(extension))
        names.insert(QString::fromStdString(path.stem().string()));
    if (checkInstalled) {
        // Exactly this extension: "Night.THEME" and "Night.theme.bak" are not themes.
        const std::string wanted = "." + utf8(extension);
        std::error_code ec;
        for (fs::directory_iterator it(support_ / utf8(folder), ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == wanted) names.insert(QString::fromStdString(it->path().stem().string()));
    }
    QStringList list(names.begin(), names.end());
    std::stable_sort(list.begin(), list.end(), [](const QString& a, const QString& b) { return finderCompare(a, b) < 0; });
    return list;
}

std::optional<fs::path> KLBResourceManager::filePathForResourceNamed(const QString& name, const QString& extension,
                                                                     const QString& folder) const {
    const std::string file = utf8(name) + "." + utf8(extension);
    std::error_code ec;
    // The installed copy is tried first, so a user's customized version wins over the bundled one.
    const fs::path installed = support_ / utf8(folder) / file;
    if (fs::exists(installed, ec)) return installed;
    const fs::path own = bundle_ / file;
    if (fs::exists(own, ec)) return own;
    return std::nullopt;
}

// The hex text is what the defaults store. Another algorithm or format here would match no
// recorded digest, and untouched copies would then be taken for customized ones.
QString KLBResourceManager::md5HashForData(const QByteArray& data) {
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

fs::path KLBResourceManager::ensureFolder(const QString& folder) const {
    if (support_.empty()) return {};
    const fs::path path = support_ / utf8(folder);
    std::error_code ec;
    fs::create_directories(path, ec);
    // This test decides, not the result of the creation: it accepts a folder that already existed
    // and turns down a plain file in its place. Callers treat the empty path as failure.
    return fs::is_directory(path, ec) ? path : fs::path();
}

void KLBResourceManager::installResource(const fs::path& appCopy, const QString& folder, bool /*overWrite*/) {
    const fs::path dir = ensureFolder(folder);
    if (dir.empty()) return;
    const QString name = fileName(appCopy);
    const fs::path installed = dir / appCopy.filename();
    const QString installedHash = md5HashForData(readFile(installed));
    const QString appHash = md5HashForData(readFile(appCopy));
    if (installedHash == appHash) return;

    qCInfo(lcResources, "%s is not up-to-date", qPrintable(name));
    std::error_code ec;
    // Without an installed file there is nothing to lose, so the copy is written with no question.
    if (fs::exists(installed, ec)) {
        qCInfo(lcResources, "%s exists", qPrintable(name));
        // The recorded digest is that of the last content written. Recorded A with A on disk means
        // untouched, so a bundle copy B goes in silently; with C on disk the user has changed it.
        if (defaults_.stringForKey(utf8(resourceKey(name))) == utf8(installedHash)) {
            qCInfo(lcResources, "%s that was installed came from app", qPrintable(name));
        } else {
            qCInfo(lcResources, "%s was customized", qPrintable(name));
            if (defaults_.stringForKey(utf8(declinedKey(name))) == utf8(appHash)) {
                qCInfo(lcResources, "%s update has been declined previously", qPrintable(name));
                return;
            }
            const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(
                QStringLiteral("'%1' has been updated, but you have customized the currently installed copy.  "
                               "Would you like to replace your existing copy with the newest version?")
                    .arg(name),
                QStringLiteral("Update"), QStringLiteral("Replace"), QStringLiteral("Cancel"));
            if (answer != KLBAlertManager::kFirstButtonReturn) {
                // Refusing B stores B's digest: the next start with B stays quiet, while a later
                // bundle copy D asks again.
                defaults_.setString(utf8(declinedKey(name)), utf8(appHash));
                return;
            }
        }
    }
    // Read again after a question that may have stayed open, so the digest recorded below belongs
    // to exactly the bytes written.
    const QByteArray fresh = readFile(appCopy);
    const QString freshHash = md5HashForData(fresh);
    if (freshHash != installedHash) {
        const platform::Status saved = platform::atomicSave(installed, std::string_view(fresh.constData(), fresh.size()));
        if (!saved.ok()) {
            // Unlike a silent failure, a write that did not happen records nothing, so the
            // next start tries again.
            qCWarning(lcResources, "%s could not be written: %s", qPrintable(name), saved.message().c_str());
            return;
        }
        defaults_.setString(utf8(resourceKey(name)), utf8(freshHash));
    }
    qCInfo(lcResources, "%s updated", qPrintable(name));
}

// Each file is handled on its own: a refused or failed one does not keep the rest from being
// installed.
void KLBResourceManager::installDefaultResourcesForExtension(const QString& extension, const QString& folder) {
    for (const fs::path& path : defaultResourceListForExtension(extension)) installResource(path, folder, false);
}

bool KLBResourceManager::installResource(const QString& text, const QString& name, const QString& extension,
                                         const QString& folder) {
    const fs::path dir = ensureFolder(folder);
    if (dir.empty()) return false;
    const QString file = name + QLatin1Char('.') + extension;
    // A name is one file name: a path in it would write outside the folder.
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String("..") || name == QLatin1String(".")) {
        qCInfo(lcResources, "%s not installed", qPrintable(file));
        return false;
    }
    const fs::path path = dir / utf8(file);
    std::error_code ec;
    // Here any existing file raises the question, customized or not, and refusing is not
    // remembered.
    if (fs::exists(path, ec)) {
        const int64_t answer = KLBAlertManager::responseFromAlertWithMessage(
            QStringLiteral("'%1' already exists.  Would you like to replace your existing copy with this new one?")
                .arg(file),
            QStringLiteral("Update"), QStringLiteral("OK"), QStringLiteral("Cancel"));
        if (answer != KLBAlertManager::kFirstButtonReturn) {
            qCInfo(lcResources, "%s not installed", qPrintable(file));
            return false;
        }
    }
    const QByteArray bytes = text.toUtf8();
    if (!platform::atomicSave(path, std::string_view(bytes.constData(), bytes.size())).ok()) {
        qCInfo(lcResources, "%s not installed", qPrintable(file));
        return false;
    }
    // The key uses the full file name, the same as for bundle copies, so the other installResource
    // takes this file as unmodified until its content changes.
    defaults_.setString(utf8(resourceKey(file)), utf8(md5HashForData(bytes)));
    qCInfo(lcResources, "%s installed", qPrintable(file));
    return true;
}

fs::path KLBResourceManager::builtInResourcesFolder() {
    // The path starts at the executable's folder, so it needs the application object and an
    // executable one level below the install prefix. With a data folder of "share", prefix/bin
    // leads to prefix/bin/../share/zephnote/resources.
    return fs::path(QCoreApplication::applicationDirPath().toStdString()) / ".." / ZEPHNOTE_INSTALL_DATADIR /
           "zephnote" / "resources";
}

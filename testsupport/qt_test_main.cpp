// SPDX-License-Identifier: MIT
// main() of the Qt test programs: a QApplication on the headless platform, and XDG
// folders in a temporary folder of this process, so no test reads or writes the user's
// settings, caches or Trash. CTest runs each case in its own process, so each case
// starts from empty folders. Values already set by the caller win, except the XDG
// folders, which are always private.
#include <gtest/gtest.h>

#include <QApplication>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// What a test program must do before the application object exists (Qt WebEngine's
// URL schemes are registered then); programs that need nothing leave it undefined.
extern "C" void zephnoteBeforeApplication() __attribute__((weak));

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Chromium refuses to start its sandbox as root.
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zephnote-test-XXXXXX";
    if (!mkdtemp(pattern.data())) return 2;
    const std::filesystem::path root = pattern;
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
        std::filesystem::path folder = root / name;
        std::filesystem::create_directories(folder);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
        setenv(name, folder.c_str(), 1);
    }

    int result;
    {
        // Qt WebEngine shares its GL contexts with the application's; it asks for this
        // before the application object exists.
        QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
        if (zephnoteBeforeApplication) zephnoteBeforeApplication();
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
    return result;
}

// SPDX-License-Identifier: MIT
// zephnote started as a user starts it, on a copy of the sample notebook, in a
// terminal: it runs until told to stop, and ordinary use leaves nothing on the terminal
// but, started as root, the one line saying the preview runs without its web sandbox.
#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>
#include "testsupport/qtest_in_gtest.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "app/web_sandbox.h"
#include "appcore/shell/klb_resource_manager.h"
#include "platform/tests/temp_folder.h"

namespace {

namespace fs = std::filesystem;

bool holdsFileNamed(const fs::path& folder, const char* name) {
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    if (it->path().filename() == name) return true;
  return false;
}

TEST(Program, RunsQuietlyUntilStoppedAndSaysOnceWhenTheWebSandboxIsOff) {
  TempFolder home;
  const fs::path notebook = home.path() / "Sample Notebook";
  fs::copy(KLBResourceManager::builtInResourcesFolder() / "sample-notebook", notebook, fs::copy_options::recursive);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* asked : {"QTWEBENGINE_DISABLE_SANDBOX", "QT_LOGGING_RULES", "QTWEBENGINE_CHROMIUM_FLAGS"})
    env.remove(QString::fromLatin1(asked));
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
    fs::create_directories(home.path() / name);
    env.insert(QString::fromLatin1(name), QString::fromStdString((home.path() / name).string()));
  }
  env.insert("QT_QPA_PLATFORM", "offscreen");
  // Qt WebEngine's own objects under the sanitizers, as its test programs run them.
  env.insert("ASAN_OPTIONS", "new_delete_type_mismatch=0:detect_leaks=0");

  QProcess program;
  program.setProcessEnvironment(env);
  program.start(QStringLiteral(ZEPHNOTE_PROGRAM), {QString::fromStdString(notebook.string())});
  ASSERT_TRUE(program.waitForStarted(10000));
  // The first index pass has ended once its cache files are written.
  QTRY_VERIFY_WITH_TIMEOUT(holdsFileNamed(home.path() / "XDG_CACHE_HOME", "ZephnoteIndex1") ||
                               program.state() == QProcess::NotRunning,
                           60000);
  ASSERT_EQ(program.state(), QProcess::Running) << program.readAllStandardError().toStdString();
  ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
  ASSERT_TRUE(program.waitForFinished(60000));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);

  const std::optional<std::string_view> notice = webSandboxNoticeFor(::geteuid(), nullptr);
  EXPECT_EQ(program.readAllStandardError().toStdString(), std::string(notice.value_or("")));
}

}  // namespace

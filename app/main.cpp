// SPDX-License-Identifier: MIT
// zephnote FOLDER: opens the folder as a notebook window.
#include <QApplication>
#include <QSocketNotifier>
#include <QUrl>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>

#include "app/application_defaults.h"
#include "app/zp_notebook_window.h"
#include "appcore/shell/klb_app_delegate.h"
#include "platform/app_paths.h"
#include "platform/file_coordinator.h"
#include "platform/heap_policy.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "preview/preview_scheme.h"

namespace {

constexpr char kUsage[] = "usage: zephnote FOLDER\n";

// Qt ends the process when it cannot reach a display; say so plainly instead.
bool displayAvailable() {
  const char* platformName = std::getenv("QT_QPA_PLATFORM");
  if (platformName && *platformName && std::strncmp(platformName, "xcb", 3) != 0 &&
      std::strncmp(platformName, "wayland", 7) != 0)
    return true;  // offscreen, vnc, eglfs and their kin need no display server
  const char* x11 = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return (x11 && *x11) || (wayland && *wayland);
}

// The program's own tuning, before any thread or database exists. SQLite's memory
// statistics take a process-wide lock on every allocation, which the index's searches
// feel; the heap policy keeps the filters' and converters' large blocks out of mmap and
// stops every free from trimming the heap back to the kernel.
void tuneProcess() {
  sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)platform::apply_heap_policy();
}

// SIGINT and SIGTERM close the window as the user would, so the open note and the
// index are saved: the handler only writes a byte to a pipe that the main loop reads.
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const char byte = 1;
  (void)!::write(quitPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app) {
  if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [] {
    char byte;
    while (::read(quitPipe[0], &byte, 1) > 0) {
    }
    QApplication::closeAllWindows();
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

// The folder a command-line argument names: a path, or a file URL as the desktop's
// launchers give them; a note file names the folder that holds it.
std::filesystem::path notebookFolderOf(const char* argument, std::error_code& error) {
  std::filesystem::path path = argument;
  if (std::strncmp(argument, "file:", 5) == 0) {
    const QUrl url(QString::fromLocal8Bit(argument));
    if (url.isLocalFile()) path = url.toLocalFile().toStdString();
  }
  path = std::filesystem::absolute(path, error);
  if (!error && std::filesystem::is_regular_file(path, error)) path = path.parent_path();
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs("Usage: zephnote FOLDER\n"
               "Opens FOLDER as a notebook: its notes listed, searched as you type, edited.\n"
               "\n"
               "Options:\n"
               "  -h, --help     show this help and exit\n"
               "      --version  show the version and exit\n",
               stdout);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::fputs("zephnote (Zephnote) " ZEPHNOTE_VERSION "\n", stdout);
    return 0;
  }
  if (argc != 2) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::error_code error;
  const std::filesystem::path folder = notebookFolderOf(argv[1], error);
  if (error || !std::filesystem::is_directory(folder, error)) {
    std::fprintf(stderr, "zephnote: %s is not a folder\n", argv[1]);
    return 1;
  }
  if (!displayAvailable()) {
    std::fputs("zephnote: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n", stderr);
    return 1;
  }

  tuneProcess();
  // Qt WebEngine (the preview) shares its GL contexts with the application's and takes
  // its URL schemes only before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  preview::registerPreviewScheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zephnote"));
  // Names the desktop entry, so that Wayland's app id and X11's window class (above)
  // both lead the desktop to the installed icon and launcher.
  QGuiApplication::setDesktopFileName(QStringLiteral("zephnote"));
  quitOnSignals(app);

  const platform::XdgEnvironment env = platform::XdgEnvironment::fromProcess();
  const platform::AppPaths paths("Zephnote", env);
  const auto defaultsFile = paths.defaultsFile();
  if (!defaultsFile.ok()) {
    std::fprintf(stderr, "zephnote: %s\n", defaultsFile.status().message().c_str());
    return 1;
  }
  platform::SerialQueue saveQueue("defaults Q");
  int status;
  {
    platform::UserDefaults defaults(defaultsFile.value(), &saveQueue);
    registerApplicationDefaults(defaults);
    KLBAppDelegate delegate(defaults);
    delegate.applicationDidFinishLaunching();
    {
      platform::FileCoordinator coordinator;
      ZPNotebookWindow window(defaults, env, folder.lexically_normal().string(), {}, &coordinator);
      window.show();
      status = app.exec();
    }
    delegate.applicationWillTerminate();
  }
  return status;
}

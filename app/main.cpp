// SPDX-License-Identifier: MIT
// zephnote [FOLDER | NOTE | URL]...: opens notebooks in the running Zephnote, or starts it.
#include <QApplication>
#include <QFileDialog>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/application_defaults.h"
#include "app/console_policy.h"
#include "app/web_sandbox.h"
#include "app/zp_command_line.h"
#include "app/zp_document_controller.h"
#include "app/zp_live_preferences.h"
#include "app/zp_navigator_model.h"
#include "app/zp_navigator_view_controller.h"
#include "app/zp_notebook_window.h"
#include "app/zp_preferences_window.h"
#include "app/zp_single_instance.h"
#include "app/zp_url_handler.h"
#include "appcore/shell/gw_resource_manager.h"
#include "appcore/shell/klb_app_delegate.h"
#include "platform/app_paths.h"
#include "platform/file_coordinator.h"
#include "platform/heap_policy.h"
#include "platform/serial_queue.h"
#include "platform/user_defaults.h"
#include "preview/preview_scheme.h"

namespace {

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

// SIGINT, SIGTERM and SIGHUP (the terminal closed, the session ending) close the window
// as the user would, so the open note and the index are saved: the handler only writes
// a byte to a pipe that the main loop reads.
int quitPipe[2] = {-1, -1};

void onQuitSignal(int) {
  const char byte = 1;
  (void)!::write(quitPipe[1], &byte, 1);
}

void quitOnSignals(QApplication& app, std::function<void()> beforeClosing) {
  if (::pipe2(quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  auto* notifier = new QSocketNotifier(quitPipe[0], QSocketNotifier::Read, &app);
  QObject::connect(notifier, &QSocketNotifier::activated, &app, [beforeClosing = std::move(beforeClosing)] {
    char byte;
    while (::read(quitPipe[0], &byte, 1) > 0) {
    }
    beforeClosing();
    QApplication::closeAllWindows();
    QApplication::quit();
  });
  struct sigaction action {};
  action.sa_handler = onQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  sigaction(SIGHUP, &action, nullptr);
}

constexpr char kHelp[] =
    "Opens each FOLDER as a notebook, each NOTE in the notebook of its folder, and each\n"
    "x-zephnote URL, in the running Zephnote (which it starts when none runs). Without\n"
    "arguments it reopens the notebooks open when it last ran, or asks for a folder.\n"
    "\n"
    "Options:\n"
    "  -h, --help        show this help and exit\n"
    "      --version     show the version and exit\n"
    "      --toggle      show the windows of the running Zephnote, or hide them when\n"
    "                    one is in front (bind it to a key in the desktop's settings)\n"
    "      --new-window  open another notebook in a new window\n";

// Asks for a folder to open as a notebook; empty when the user cancels.
std::string chooseNotebookFolder() {
  return QFileDialog::getExistingDirectory(nullptr, QStringLiteral("Open a Notebook Folder")).toStdString();
}

void actOn(const zephnote::app::CommandLine& line, ZPDocumentController& documents, ZPURLHandler& urls) {
  using Action = zephnote::app::CommandLine::Action;
  if (line.action == Action::Toggle) {
    documents.toggleWindows();
    return;
  }
  if (line.action == Action::NewWindow) {
    if (const std::string folder = chooseNotebookFolder(); !folder.empty()) documents.openNotebook(folder);
    return;
  }
  for (const zephnote::app::CommandTarget& target : line.targets) {
    if (const auto* url = std::get_if<zephnote::app::OpenURL>(&target)) {
      urls.handleURL(url->url);
    } else {
      const auto& notebook = std::get<zephnote::app::OpenNotebook>(target);
      documents.openNotebook(notebook.folder, QString::fromStdString(notebook.note));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + 1, argv + argc);
  std::error_code cwdError;
  const std::string cwd = std::filesystem::current_path(cwdError).string();
  const zephnote::app::CommandLine line = zephnote::app::parseCommandLine(arguments, cwd);
  using Action = zephnote::app::CommandLine::Action;
  switch (line.action) {
    case Action::Help:
      std::fputs(zephnote::app::kCommandLineUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    case Action::Version:
      std::fputs("zephnote (Zephnote) " ZEPHNOTE_VERSION "\n", stdout);
      return 0;
    case Action::Usage:
      std::fprintf(stderr, "zephnote: %s\n%s", line.error.c_str(), zephnote::app::kCommandLineUsage);
      return 2;
    default: break;
  }

  // A Zephnote that runs already takes the command line and this run ends at once.
  const platform::XdgEnvironment env = platform::XdgEnvironment::fromProcess();
  ZPSingleInstance instance(ZPSingleInstance::socketPathFor(env.configHome, std::getenv("XDG_RUNTIME_DIR")));
  if (instance.handOver(zephnote::app::forwardedArguments(line))) return 0;

  if (!displayAvailable()) {
    std::fputs("zephnote: no display to open a window on (DISPLAY and WAYLAND_DISPLAY are unset)\n", stderr);
    return 1;
  }

  tuneProcess();
  if (const auto notice = webSandboxNoticeFor(::geteuid(), std::getenv(kWebSandboxVariable))) {
    ::setenv(kWebSandboxVariable, "1", 1);
    std::fwrite(notice->data(), 1, notice->size(), stderr);
  }
  // Qt WebEngine (the preview) shares its GL contexts with the application's and takes
  // its URL schemes only before the application object exists.
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  preview::registerPreviewScheme();
  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Zephnote"));
  // Names the desktop entry, so that Wayland's app id and X11's window class (above)
  // both lead the desktop to the installed icon and launcher.
  QGuiApplication::setDesktopFileName(QStringLiteral("zephnote"));
  (void)instance.listen();

  const platform::AppPaths paths("Zephnote", env);
  const auto defaultsFile = paths.defaultsFile();
  if (!defaultsFile.ok()) {
    std::fprintf(stderr, "zephnote: %s\n", defaultsFile.status().message().c_str());
    return 1;
  }
  platform::SerialQueue saveQueue("defaults Q");
  int status = 0;
  {
    platform::UserDefaults defaults(defaultsFile.value(), &saveQueue);
    registerApplicationDefaults(defaults);
    applyConsolePolicy(defaults.integerForKey("GWDebugLevel") != 0);
    KLBAppDelegate delegate(defaults);
    delegate.applicationDidFinishLaunching();
    GWResourceManager resources(defaults, KLBResourceManager::builtInResourcesFolder(),
                                env.dataHome / ZPFolderViewController::kSupportFolderName);
    preferences::PaneServices services{defaults};
    services.resources = &resources;
    services.appDelegate = &delegate;
    services.clearIndexCache = [&env] {
      if (const platform::Status cleared = clearIndexCache(env); !cleared)
        KLBAppDelegate::simpleAlertWithMessage(QString::fromStdString(cleared.message()),
                                               QStringLiteral("The index cache could not be emptied"));
    };
    ZPPreferencesWindow preferencesWindow(services);
    {
      platform::FileCoordinator coordinator;
      ZPDocumentController documents(defaults, env, &coordinator);
      // Every notebook window follows the preferences at once and opens them with Ctrl+,.
      documents.setWindowMadeHook([&](ZPNotebookWindow& window) {
        new ZPLivePreferences(*window.folderViewController(), defaults, &resources, &window);
        preferencesWindow.addPreferencesItem(window);
      });
      quitOnSignals(app, [&documents] { documents.prepareToQuit(); });
      const char* home = std::getenv("HOME");
      ZPURLHandler urls(documents, defaults, &resources, zephnote::app::homeFolderPrefix(home ? home : "/"));
      QObject::connect(&instance, &ZPSingleInstance::argumentsReceived, &app, [&](const QStringList& received) {
        std::vector<std::string> forwarded;
        for (const QString& argument : received) forwarded.push_back(argument.toStdString());
        // Forwarded paths are absolute; anything else names nothing.
        actOn(zephnote::app::parseCommandLine(forwarded, "/"), documents, urls);
      });

      actOn(line, documents, urls);
      // Nothing asked for and nothing to reopen: the navigator opens the only known
      // notebook or lists them; with none known, a folder is asked for.
      ZPNavigatorViewController navigator(defaults, zephnote::app::homeFolderPrefix(home ? home : "/"),
                                          [&documents](const std::string& folder) { documents.openNotebook(folder); });
      if (!documents.hasOpenDocuments() && line.targets.empty() && documents.reopenLastNotebooks() == 0) {
        if (!zephnote::app::notebookPathList(defaults).empty()) navigator.autoLaunch();
        if (!documents.hasOpenDocuments() && !navigator.isVisible())
          if (const std::string folder = chooseNotebookFolder(); !folder.empty()) documents.openNotebook(folder);
      }
      if (documents.hasOpenDocuments() || navigator.isVisible()) status = app.exec();
      documents.prepareToQuit();
    }
    delegate.applicationWillTerminate();
  }
  return status;
}

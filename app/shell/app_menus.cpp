/*
 * Builds the File, View and Help menus once and shares them with every window. The constructor
 * fills File and Help and hands View to ViewMenuCommands, which follows the shared active-model
 * tracker. Each windowCreated signal from the delegate reaches serveWindow(), which installs the
 * same three menus in a main window's menu bar and adds every action that has a shortcut to the
 * window. Help links open through a replaceable UrlOpener.
 */
#include "app/shell/app_menus.h"

#include <QApplication>
#include <QMainWindow>

#include "app/updates/check_for_updates_view_model.h"
#include "ui/help_links.h"
#include "ui/url_opener.h"

namespace tarnwell {

AppMenus::AppMenus(AppDelegate& delegate, Updater& updater, QObject* parent)
    : QObject(parent),
      file_(std::make_unique<QMenu>(QStringLiteral("&File"))),
      view_(std::make_unique<QMenu>(QStringLiteral("&View"))),
      help_(std::make_unique<QMenu>(QStringLiteral("&Help"))),
      viewCommands_(new ViewMenuCommands(*view_, ActiveViewModelTracker::shared())),
      openUrl_(desktopUrlOpener()) {
  file_->setObjectName(QStringLiteral("fileMenu"));
  view_->setObjectName(QStringLiteral("viewMenu"));
  help_->setObjectName(QStringLiteral("helpMenu"));
  buildFileMenu(delegate);
  buildHelpMenu(delegate, updater);
  connect(&delegate, &AppDelegate::windowCreated, this, &AppMenus::serveWindow);
}

AppMenus::~AppMenus() = default;

void AppMenus::install(QMenuBar& bar) const {
  // The same QMenu objects are added to every bar, so one menu's actions appear in all of them.
  bar.addMenu(file_.get());
  bar.addMenu(view_.get());
  bar.addMenu(help_.get());
}

void AppMenus::attachShortcuts(QWidget& window) const {
  for (const QMenu* menu : {file_.get(), view_.get(), help_.get()}) {
    for (QAction* action : menu->actions()) {
      // Only actions with a shortcut are added, because a window handles shortcuts only for
      // actions added to it.
      if (!action->shortcut().isEmpty()) window.addAction(action);
    }
  }
}

void AppMenus::serveWindow(QWidget* window) const {
  // Menus live in each window here: a window with a menu bar gets the three menus.
  if (auto* withBar = qobject_cast<QMainWindow*>(window)) install(*withBar->menuBar());
  attachShortcuts(*window);
}

void AppMenus::setUrlOpener(UrlOpener opener) { openUrl_ = std::move(opener); }

void AppMenus::buildFileMenu(AppDelegate& delegate) {
  QAction* settings = file_->addAction(QStringLiteral("Settings…"));
  settings->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Comma));
  // Application context lets the shortcut work from any window of the application.
  settings->setShortcutContext(Qt::ApplicationShortcut);
  connect(settings, &QAction::triggered, &delegate, &AppDelegate::showSettingsWindow);
  QAction* close = file_->addAction(QStringLiteral("Close Window"));
  close->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_W));
  close->setShortcutContext(Qt::ApplicationShortcut);
  // The key window closes as by its title bar; the last one to close ends the application.
  connect(close, &QAction::triggered, this, [] {
    // With no active window the command does nothing.
    if (QWidget* key = QApplication::activeWindow()) key->close();
  });
  file_->addSeparator();
  QAction* quit = file_->addAction(QStringLiteral("Quit"));
  quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
  quit->setShortcutContext(Qt::ApplicationShortcut);
  quit->setMenuRole(QAction::QuitRole);
  // Queued, so the application quits after the triggering action's handler has returned.
  connect(quit, &QAction::triggered, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void AppMenus::buildHelpMenu(AppDelegate& delegate, Updater& updater) {
  addLink(QStringLiteral("Content Caching Overview (Apple Doc)"),
          help_links::contentCachingOverview());
  addLink(QStringLiteral("Content Caching Metrics (Apple Doc)"),
          help_links::contentCachingMetrics());
  help_->addSeparator();
  addLink(QStringLiteral("Monitoring with Prometheus"),
          help_links::productPage(QStringLiteral("prometheus.html")));
  addLink(QStringLiteral("Monitoring with Nagios"),
          help_links::productPage(QStringLiteral("nagios.html")));
  help_->addSeparator();
  addLink(QStringLiteral("Halvane Homepage"),
          help_links::productPage(QStringLiteral("index.html")));
  help_->addSeparator();
  QAction* check = help_->addAction(QStringLiteral("Check for Updates…"));
  // Parented to the action, the view model is deleted with it.
  auto* checkModel = new CheckForUpdatesViewModel(updater, check);
  // Set once here because the signal reports only later changes.
  check->setEnabled(checkModel->canCheckForUpdates());
  connect(checkModel, &CheckForUpdatesViewModel::canCheckForUpdatesChanged, check,
          &QAction::setEnabled);
  connect(check, &QAction::triggered, &updater, &Updater::checkForUpdates);
  QAction* about = help_->addAction(QStringLiteral("About Halvane"));
  about->setMenuRole(QAction::AboutRole);
  connect(about, &QAction::triggered, &delegate, &AppDelegate::showAboutPanel);
}

void AppMenus::addLink(const QString& title, const QUrl& url) {
  QAction* action = help_->addAction(title);
  // The address is captured by value, and openUrl_ is read when the item fires, so setUrlOpener()
  // also affects links built earlier.
  connect(action, &QAction::triggered, this, [this, url] { openUrl_(url); });
}

}  // namespace tarnwell

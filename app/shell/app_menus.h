#pragma once

#include <QMenu>
#include <QMenuBar>
#include <QObject>
#include <QUrl>
#include <functional>

#include "app/shell/app_delegate.h"
#include "app/shell/view_menu_commands.h"
#include "app/updates/updater.h"
#include "ui/url_opener.h"

namespace tarnwell {

// The application's File, View and Help menus, built once and shown by every window's menu bar.
class AppMenus : public QObject {
  Q_OBJECT

 public:
  AppMenus(AppDelegate& delegate, Updater& updater, QObject* parent = nullptr);
  ~AppMenus() override;

  // Adds the three menus to `bar`.
  void install(QMenuBar& bar) const;
  // Makes the menus' keyboard shortcuts work while `window` is shown, with or without the main
  // window and its menu bar.
  void attachShortcuts(QWidget& window) const;
  // Gives a new window the menus: in its menu bar when it has one, and their shortcuts.
  void serveWindow(QWidget* window) const;
  // Where the help items open their addresses; the system's handler by default.
  void setUrlOpener(UrlOpener opener);

  [[nodiscard]] QMenu& fileMenu() const { return *file_; }
  [[nodiscard]] QMenu& viewMenu() const { return *view_; }
  [[nodiscard]] QMenu& helpMenu() const { return *help_; }
  [[nodiscard]] const ViewMenuCommands& viewCommands() const { return *viewCommands_; }

 private:
  void buildFileMenu(AppDelegate& delegate);
  void buildHelpMenu(AppDelegate& delegate, Updater& updater);
  void addLink(const QString& title, const QUrl& url);

  std::unique_ptr<QMenu> file_;
  std::unique_ptr<QMenu> view_;
  std::unique_ptr<QMenu> help_;
  ViewMenuCommands* viewCommands_;
  UrlOpener openUrl_;
};

}  // namespace tarnwell

/*
 * Tests the File and Help menus through AppFixture. It checks their item lists, including
 * shortcuts and separators, and that Settings… raises settingsWindowRequested and shows one reused
 * settings window. It also checks that Help items pass their URLs, in menu order, to an opener the
 * test installs with setUrlOpener. The last test checks that the local product pages behind those
 * items exist where help_links::productPage resolves them.
 */
#include "app/shell/app_menus.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <QSignalSpy>

#include "app/settings/settings_window.h"
#include "tests/app/support/app_fixture.h"
#include "ui/help_links.h"

namespace tarnwell {
namespace {

using testing::AppFixture;

// Flattens a menu into comparable strings. Each separator becomes "-", and an item with a shortcut
// gets it after a space, as in "Quit Ctrl+Q".
QStringList itemsOf(const QMenu& menu) {
  QStringList items;
  for (QAction* action : menu.actions()) {
    if (action->isSeparator()) {
      items << QStringLiteral("-");
    } else {
      items << (action->shortcut().isEmpty()
                    ? action->text()
                    : action->text() + QStringLiteral(" ") + action->shortcut().toString());
    }
  }
  return items;
}

// Matches the text alone, without the shortcut, so "Settings…" finds the item that itemsOf lists
// as "Settings… Ctrl+,". Returns null when nothing matches.
QAction* itemNamed(const QMenu& menu, const QString& text) {
  for (QAction* action : menu.actions()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

TEST(AppMenusTest, FileMenuOpensSettingsAndHasNoNewWindowItem) {
  AppFixture fixture(0);
  const AppMenus& menus = fixture.app().menus();
  EXPECT_EQ(itemsOf(menus.fileMenu()),
            QStringList({"Settings… Ctrl+,", "Close Window Ctrl+W", "-", "Quit Ctrl+Q"}));
  QSignalSpy settings(&fixture.delegate(), &AppDelegate::settingsWindowRequested);
  itemNamed(menus.fileMenu(), QStringLiteral("Settings…"))->trigger();
  EXPECT_EQ(settings.count(), 1);
  EXPECT_EQ(fixture.app().mainWindow().menuBar()->actions().size(), 3);
}

// Settings… and "halvane://settings" open the one settings window and bring it back after
// closing or minimising.
TEST(AppMenusTest, SettingsRequestsShowTheOneSettingsWindow) {
  AppFixture fixture(0);
  // Counts only visible SettingsWindow top-levels, so a closed window that still exists is not
  // counted, and the size checks below count shown windows.
  auto settingsWindows = [] {
    QList<SettingsWindow*> found;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (auto* window = qobject_cast<SettingsWindow*>(widget); window && window->isVisible()) {
        found << window;
      }
    }
    return found;
  };
  itemNamed(fixture.app().menus().fileMenu(), QStringLiteral("Settings…"))->trigger();
  ASSERT_EQ(settingsWindows().size(), 1);
  EXPECT_TRUE(settingsWindows().front()->windowTitle().contains("Halvane Settings"));
  SettingsWindow* first = settingsWindows().front();
  first->close();
  // The settings address goes through the same open() path as files. The pointer check below shows
  // it brings back the window closed just before instead of making a second one.
  fixture.delegate().open({QStringLiteral("halvane://settings")}, QDir::current());
  ASSERT_EQ(settingsWindows().size(), 1);
  EXPECT_EQ(settingsWindows().front(), first);

  // A minimised settings window is brought back, not left in the task bar.
  first->showMinimized();
  ASSERT_TRUE(first->isMinimized());
  itemNamed(fixture.app().menus().fileMenu(), QStringLiteral("Settings…"))->trigger();
  EXPECT_FALSE(first->isMinimized());
  first->close();
}

TEST(AppMenusTest, HelpItemsOpenTheirPagesInOrder) {
  AppFixture fixture(0);
  AppMenus& menus = fixture.app().menus();
  EXPECT_EQ(
      itemsOf(menus.helpMenu()),
      QStringList({"Content Caching Overview (Apple Doc)", "Content Caching Metrics (Apple Doc)",
                   "-", "Monitoring with Prometheus", "Monitoring with Nagios", "-",
                   "Halvane Homepage", "-", "Check for Updates…", "About Halvane"}));
  QList<QUrl> opened;
  // The installed opener records each URL in the order the items are triggered, and the index
  // checks below rely on that order.
  menus.setUrlOpener([&](const QUrl& url) { opened << url; });
  for (QAction* action : menus.helpMenu().actions()) {
    // About and Check for Updates are skipped because neither hands over a URL, which leaves five
    // items: two Apple pages, two monitoring pages and the homepage.
    if (!action->isSeparator() && !action->text().startsWith("About") &&
        !action->text().startsWith("Check")) {
      action->trigger();
    }
  }
  ASSERT_EQ(opened.size(), 5);
  EXPECT_EQ(opened[0].host(), "support.apple.com");
  EXPECT_EQ(opened[1].host(), "support.apple.com");
  EXPECT_NE(opened[0], opened[1]);
  const QStringList pages{"prometheus.html", "nagios.html", "index.html"};
  for (int i = 0; i < pages.size(); ++i) {
    SCOPED_TRACE(pages[i].toStdString());
    // Offsets by 2 past the two Apple pages; for example, i = 2 checks opened[4] against
    // index.html.
    const QUrl& page = opened[2 + i];
    ASSERT_TRUE(page.isLocalFile());
    EXPECT_EQ(QFileInfo(page.toLocalFile()).fileName(), pages[i]);
  }

  itemNamed(menus.helpMenu(), QStringLiteral("About Halvane"))->trigger();
  EXPECT_NE(fixture.delegate().aboutWindow(), nullptr);
  // A build without a feed never checks.
  EXPECT_FALSE(itemNamed(menus.helpMenu(), QStringLiteral("Check for Updates…"))->isEnabled());
}

// The pages ship in the build tree where the Help menu looks for them.
TEST(AppMenusTest, ProductPagesExistBesideTheBuild) {
  // Resolves each page as the Help menu does and requires the local file to exist.
  for (const char* page : {"index.html", "prometheus.html", "nagios.html"}) {
    const QUrl url = help_links::productPage(QString::fromLatin1(page));
    EXPECT_TRUE(QFileInfo::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
  }
}

}  // namespace
}  // namespace tarnwell

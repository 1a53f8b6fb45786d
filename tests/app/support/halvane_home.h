#pragma once

#include <QDateTime>
#include <QProcessEnvironment>
#include <QTimeZone>
#include <filesystem>

#include "data/store/database_manager.h"
#include "tests/dashboard/views/support/dashboard_fixture_data.h"
#include "tests/support/temp_dir.h"

namespace tarnwell::testing {

// The environment of a halvane process that keeps its data, settings, temporary files and
// system root under `home` and draws offscreen.
inline QProcessEnvironment halvaneEnvironment(const TempDir& home) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("HOME", QString::fromStdString(home.path().string()));
  environment.insert("XDG_DATA_HOME", QString::fromStdString((home / "data").string()));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString((home / "config").string()));
  environment.insert("TMPDIR", QString::fromStdString(home.path().string()));
  environment.insert("TARNWELL_SYSTEM_ROOT", QString::fromStdString((home / "root").string()));
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  return environment;
}

// Makes the user's data folder under `home` and fills it with realistic data from 1 to 12
// March 2025; returns the folder.
inline std::filesystem::path makeFilledDataFolder(const TempDir& home) {
  auto dataFolder = home / "data" / "Tarnwell";
  std::filesystem::create_directories(dataFolder);
  DatabaseManager databases(dataFolder, std::nullopt);
  fillRealisticData(databases, QDateTime(QDate(2025, 3, 1), QTime(0, 0), QTimeZone::utc()),
                    QDateTime(QDate(2025, 3, 12), QTime(0, 0), QTimeZone::utc()));
  return dataFolder;
}

}  // namespace tarnwell::testing

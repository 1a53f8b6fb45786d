// What Halvane's start does with the data folder: open both databases through the shared
// instance (creating and migrating them, or stopping with the message), seed a setting as a first
// launch does, and read what the dashboard would load.
#include <SQLiteCpp/Database.h>

#include <iostream>
#include <string>

#include "data/store/config_store.h"
#include "data/store/database_manager.h"

int main() {
  const tarnwell::DatabaseManager& manager = tarnwell::DatabaseManager::shared();
  const tarnwell::ConfigKey& seeded = tarnwell::config_keys::kPressureWarning;
  if (!manager.getConfig(seeded.name)) {
    manager.setConfig(seeded.name, std::string(*seeded.defaultText));
  }
  const auto rows = manager.logsPool().read([](SQLite::Database& db) {
    return db.execAndGet("SELECT COUNT(*) FROM log_entries").getInt64();
  });
  std::cout << "Loaded " << rows << " log entries" << std::endl;
  return 0;
}

#pragma once

#include <filesystem>

#include "bench/log_generator.h"
#include "bench/output_file.h"

namespace tarnwell::bench {

// Writes kept rows as an SQL script for the sqlite3 tool: INSERT OR IGNORE into log_entries in
// transactions of 5000 rows, the importer's batch size, on a WAL database with synchronous
// NORMAL as the importer's pool uses.
class KeptRowSqlWriter {
 public:
  explicit KeptRowSqlWriter(const std::filesystem::path& path);

  void write(const KeptRow& row);
  void finish();

 private:
  OutputFile file_;
  int64_t rowsInTransaction_ = 0;
};

}  // namespace tarnwell::bench

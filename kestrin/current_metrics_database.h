#pragma once

#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <optional>

#include "data/store/connection_pool.h"

namespace tarnwell {

// The metrics database a long-running reader sees: the file that is at the path now. A file
// that another process deleted and created again, or replaced, is opened anew (created and
// migrated when missing, as at start). Used from one thread.
class CurrentMetricsDatabase {
 public:
  explicit CurrentMetricsDatabase(std::filesystem::path path);

  // The pool of the file now at the path; throws the error of opening it.
  [[nodiscard]] ConnectionPool& pool();

 private:
  struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileIdentity&) const = default;
  };
  [[nodiscard]] std::optional<FileIdentity> identityNow() const;

  std::filesystem::path path_;
  std::optional<FileIdentity> opened_;
  std::unique_ptr<ConnectionPool> pool_;
};

}  // namespace tarnwell

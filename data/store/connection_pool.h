#pragma once

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Exception.h>

#include <chrono>
#include <condition_variable>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <vector>

#include "data/store/busy_deadline.h"

namespace tarnwell {

// Connections to one SQLite file: one serialized writer and up to five readers that run in
// parallel, each read on a consistent snapshot. A lock held by another process is waited for up to
// kBusyTimeout before SQLITE_BUSY, so a short write elsewhere (a setting, another import's batch)
// costs a pause instead of rows. Errors surface as SQLite::Exception; a thread's BusyDeadline
// bounds both the waits and the statements.
class ConnectionPool {
 public:
  enum class Access { readWriteCreate, readOnly };
  static constexpr size_t kMaxReaders = 5;
  static constexpr std::chrono::milliseconds kBusyTimeout = BusyDeadline::kLockWait;

  // Opens and configures the first connection (WAL, synchronous NORMAL, foreign keys on; a
  // read-only pool leaves the file's journal mode alone). A read-write pool makes the file and
  // its companions readable by the user alone first (OwnerOnlyError when it cannot, or when a
  // link or another account's file stands in place of one).
  ConnectionPool(std::filesystem::path path, Access access);
  // Runs on a connection as soon as it is open, before its first statement reads the schema;
  // for files from outside, which must not be trusted and whose statements must be stoppable.
  using ConnectionSetup = std::function<void(SQLite::Database&)>;
  ConnectionPool(std::filesystem::path path, Access access, ConnectionSetup readerSetup,
                 ConnectionSetup writerSetup = {});
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;
  ~ConnectionPool();

  // Runs body(SQLite::Database&) inside a read transaction on a reader connection.
  template <class Body>
  auto read(Body&& body) -> std::invoke_result_t<Body, SQLite::Database&> {
    Lease lease(*this);
    return inTransaction(lease.connection(), "BEGIN DEFERRED", std::forward<Body>(body));
  }

  // Runs body(SQLite::Database&) on the writer inside one transaction: committed when body
  // returns, rolled back when it throws.
  template <class Body>
  auto write(Body&& body) -> std::invoke_result_t<Body, SQLite::Database&> {
    std::lock_guard lock(writerMutex_);
    return inTransaction(writer(), "BEGIN IMMEDIATE", std::forward<Body>(body));
  }

  // Runs body on the writer without opening a transaction (for pragmas that cannot run in one).
  template <class Body>
  auto writeWithoutTransaction(Body&& body) -> std::invoke_result_t<Body, SQLite::Database&> {
    std::lock_guard lock(writerMutex_);
    return body(writer());
  }

  [[nodiscard]] const std::filesystem::path& path() const { return path_; }
  [[nodiscard]] Access access() const { return access_; }

 private:
  class Lease {
   public:
    explicit Lease(ConnectionPool& pool) : pool_(pool), connection_(pool.acquireReader()) {}
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    ~Lease() { pool_.releaseReader(std::move(connection_)); }
    SQLite::Database& connection() { return *connection_; }

   private:
    ConnectionPool& pool_;
    std::unique_ptr<SQLite::Database> connection_;
  };

  template <class Body>
  static auto inTransaction(SQLite::Database& db, const char* begin, Body&& body)
      -> std::invoke_result_t<Body, SQLite::Database&> {
    db.exec(begin);
    try {
      if constexpr (std::is_void_v<std::invoke_result_t<Body, SQLite::Database&>>) {
        body(db);
        db.exec("COMMIT");
      } else {
        auto result = body(db);
        db.exec("COMMIT");
        return result;
      }
    } catch (const SQLite::Exception& error) {
      rollbackQuietly(db);
      rethrowNamingTheCause(error);
    } catch (...) {
      rollbackQuietly(db);
      throw;
    }
  }

  static void rollbackQuietly(SQLite::Database& db) noexcept;
  // Rethrows the error being handled, or, for a statement the thread's deadline interrupted, an
  // error that says so in place of SQLite's bare "interrupted".
  [[noreturn]] static void rethrowNamingTheCause(const SQLite::Exception& error);
  std::unique_ptr<SQLite::Database> openConnection(bool isWriter) const;
  SQLite::Database& writer();
  std::unique_ptr<SQLite::Database> acquireReader();
  void releaseReader(std::unique_ptr<SQLite::Database> connection);

  std::filesystem::path path_;
  Access access_;
  ConnectionSetup readerSetup_;
  ConnectionSetup writerSetup_;
  std::mutex writerMutex_;
  std::unique_ptr<SQLite::Database> writer_;

  std::mutex readersMutex_;
  std::condition_variable readerReleased_;
  std::vector<std::unique_ptr<SQLite::Database>> idleReaders_;
  size_t openReaders_ = 0;
};

}  // namespace tarnwell

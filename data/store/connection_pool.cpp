#include "data/store/connection_pool.h"

#include <sqlite3.h>

#include <stdexcept>
#include <system_error>
#include <thread>

#include "data/store/busy_deadline.h"
#include "platform/owner_only.h"

namespace tarnwell {
namespace {

// The file is made 0600 before SQLite opens it, so the journal, -wal and -shm that SQLite makes
// later take the same mode; a file or companion left readable by others is closed again, and a
// link or another account's file in their place is refused by name before SQLite follows it. A
// file that cannot be made is left to SQLite's open, which says why.
void makeDatabaseOwnerOnly(const std::filesystem::path& file) {
  static_cast<void>(createOwnerOnlyFile(file));
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
    const std::filesystem::path companion = file.string() + suffix;
    if (const std::error_code error = restrictToOwner(companion)) {
      throw OwnerOnlyError(companion, error);
    }
  }
}

// A new file is switched to WAL by whichever program opens it first; when two switch at once,
// SQLite tells one of them busy without waiting (so that neither waits for the other for ever),
// so the switch is tried again for as long as a lock is waited for elsewhere.
void switchToWal(SQLite::Database& db) {
  const auto deadline =
      BusyDeadline::capped(std::chrono::steady_clock::now() + ConnectionPool::kBusyTimeout);
  for (;;) {
    try {
      db.exec("PRAGMA journal_mode=WAL");
      return;
    } catch (const SQLite::Exception& error) {
      if ((error.getErrorCode() & 0xff) != SQLITE_BUSY ||
          std::chrono::steady_clock::now() >= deadline) {
        throw;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

}  // namespace

ConnectionPool::ConnectionPool(std::filesystem::path path, Access access)
    : ConnectionPool(std::move(path), access, {}) {}

ConnectionPool::ConnectionPool(std::filesystem::path path, Access access,
                               ConnectionSetup readerSetup, ConnectionSetup writerSetup)
    : path_(std::move(path)),
      access_(access),
      readerSetup_(std::move(readerSetup)),
      writerSetup_(std::move(writerSetup)) {
  if (access_ == Access::readWriteCreate) {
    makeDatabaseOwnerOnly(path_);
    writer_ = openConnection(true);
  } else {
    // Proves the file opens and is a database before anyone relies on the pool.
    idleReaders_.push_back(openConnection(false));
    openReaders_ = 1;
  }
}

ConnectionPool::~ConnectionPool() = default;

std::unique_ptr<SQLite::Database> ConnectionPool::openConnection(bool isWriter) const {
  const int flags = access_ == Access::readOnly ? SQLite::OPEN_READONLY
                                                : SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE;
  auto db = std::make_unique<SQLite::Database>(path_.string(), flags | SQLITE_OPEN_NOMUTEX);
  // Locks are waited for by the busy handler (kBusyTimeout each, within a thread's deadline),
  // in place of SQLite's own timeout.
  BusyDeadline::applyTo(db->getHandle());
  if (const ConnectionSetup& setup = isWriter ? writerSetup_ : readerSetup_) setup(*db);
  if (access_ == Access::readWriteCreate) {
    if (isWriter) switchToWal(*db);
    db->exec("PRAGMA synchronous=NORMAL");
    db->exec("PRAGMA foreign_keys=ON");
    if (!isWriter) db->exec("PRAGMA query_only=ON");
  } else {
    db->exec("SELECT count(*) FROM sqlite_master");
  }
  return db;
}

SQLite::Database& ConnectionPool::writer() {
  if (!writer_) {
    throw std::logic_error("write on the read-only pool of " + path_.string());
  }
  return *writer_;
}

std::unique_ptr<SQLite::Database> ConnectionPool::acquireReader() {
  std::unique_lock lock(readersMutex_);
  for (;;) {
    if (!idleReaders_.empty()) {
      auto connection = std::move(idleReaders_.back());
      idleReaders_.pop_back();
      return connection;
    }
    if (openReaders_ < kMaxReaders) {
      ++openReaders_;
      lock.unlock();
      try {
        return openConnection(false);
      } catch (...) {
        lock.lock();
        --openReaders_;
        readerReleased_.notify_one();
        throw;
      }
    }
    readerReleased_.wait(lock);
  }
}

void ConnectionPool::releaseReader(std::unique_ptr<SQLite::Database> connection) {
  {
    std::lock_guard lock(readersMutex_);
    idleReaders_.push_back(std::move(connection));
  }
  readerReleased_.notify_one();
}

void ConnectionPool::rethrowNamingTheCause(const SQLite::Exception& error) {
  if ((error.getErrorCode() & 0xff) == SQLITE_INTERRUPT && BusyDeadline::passed()) {
    throw SQLite::Exception(std::string(kTimeRanOutMessage), SQLITE_INTERRUPT);
  }
  throw;
}

void ConnectionPool::rollbackQuietly(SQLite::Database& db) noexcept {
  if (sqlite3_get_autocommit(db.getHandle()) == 0) {
    sqlite3_exec(db.getHandle(), "ROLLBACK", nullptr, nullptr, nullptr);
  }
}

}  // namespace tarnwell

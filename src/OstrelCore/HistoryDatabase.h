/*
 * Wraps one SQLite connection of a history. fail turns the connection's last error into a
 * HistoryError and names a damaged or foreign file apart from other errors. Statement prepares
 * SQL, binds values, steps rows and reads columns, and sends every error through fail. Transaction
 * begins an immediate transaction and rolls it back when it goes unless commit ran. Both keep a
 * reference to the Database, so they must not outlive it.
 */
#pragma once

// The SQLite connection of a history and its statements. The history's own;
// one thread at a time.

#include <sqlite3.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "OstrelCore/ScanHistory.h"

namespace OstrelCore {

// The connection and the statements that every store uses.
struct ScanHistory::Database {
  sqlite3* db = nullptr;
  std::string path;

  ~Database() { sqlite3_close_v2(db); }

  [[noreturn]] void fail(std::string_view what) const {
    // Masking keeps the primary result code, so extended codes compare equal to SQLITE_NOTADB or
    // SQLITE_CORRUPT.
    const int code = sqlite3_errcode(db) & 0xFF;
    if (code == SQLITE_NOTADB || code == SQLITE_CORRUPT) {
      throw HistoryError("history " + path + " is damaged or not a history of ostrel: " + sqlite3_errmsg(db));
    }
    throw HistoryError("history " + path + ": " + std::string(what) + ": " + sqlite3_errmsg(db));
  }

  // One prepared statement, finalised when it goes.
  class Statement {
   public:
    Statement(const Database& database, std::string_view sql) : database_(database) {
      if (sqlite3_prepare_v2(database.db, sql.data(), static_cast<int>(sql.size()), &statement_, nullptr) !=
          SQLITE_OK) {
        database.fail("cannot read");
      }
    }
    ~Statement() { sqlite3_finalize(statement_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& bind(int index, std::int64_t value) {
      check(sqlite3_bind_int64(statement_, index, value));
      return *this;
    }
    Statement& bindText(int index, std::string_view value) {
      check(
          sqlite3_bind_text64(statement_, index, value.data(), value.size(), SQLITE_TRANSIENT, SQLITE_UTF8));
      return *this;
    }
    Statement& bindBlob(int index, std::string_view value) {
      // A zero-length blob, not NULL, for an empty value.
      check(value.empty()
                ? sqlite3_bind_zeroblob(statement_, index, 0)
                : sqlite3_bind_blob64(statement_, index, value.data(), value.size(), SQLITE_STATIC));
      return *this;
    }
    /// Whether a row came.
    bool step() {
      const int status = sqlite3_step(statement_);
      if (status == SQLITE_ROW) return true;
      if (status == SQLITE_DONE) return false;
      // fail never returns, so this path needs no return value.
      database_.fail("cannot use it");
    }
    void reset() {
      // Clearing the bindings after the reset means a reused statement starts with every parameter
      // NULL, not the last row's values.
      sqlite3_reset(statement_);
      sqlite3_clear_bindings(statement_);
    }
    [[nodiscard]] std::int64_t integer(int column) const { return sqlite3_column_int64(statement_, column); }
    [[nodiscard]] bool isNull(int column) const {
      return sqlite3_column_type(statement_, column) == SQLITE_NULL;
    }
    [[nodiscard]] std::string_view bytes(int column) const {
      const void* data = sqlite3_column_blob(statement_, column);
      const int size = sqlite3_column_bytes(statement_, column);
      // The view points into SQLite's memory and is valid only until the next step, reset or
      // finalise. A zero-length blob gives null data and so an empty view.
      return data == nullptr
                 ? std::string_view()
                 : std::string_view(static_cast<const char*>(data), static_cast<std::size_t>(size));
    }

   private:
    void check(int status) const {
      if (status != SQLITE_OK) database_.fail("cannot use it");
    }
    const Database& database_;
    sqlite3_stmt* statement_ = nullptr;
  };

  void execute(const char* sql) const {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) fail("cannot use it");
  }

  std::int64_t pragma(const char* name) const {
    Statement s(*this, std::string("PRAGMA ") + name);
    if (!s.step()) fail("cannot read it");
    return s.integer(0);
  }

  // A transaction that rolls back unless committed.
  class Transaction {
   public:
    explicit Transaction(const Database& database) : database_(database) {
      // IMMEDIATE takes the write lock at once, so a busy store fails here rather than partway
      // through the writes.
      database.execute("BEGIN IMMEDIATE");
    }
    ~Transaction() {
      // An error from ROLLBACK is ignored. If COMMIT throws, committed_ stays false, so the
      // rollback still runs.
      if (!committed_) sqlite3_exec(database_.db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
      database_.execute("COMMIT");
      committed_ = true;
    }

   private:
    const Database& database_;
    bool committed_ = false;
  };
};

}  // namespace OstrelCore

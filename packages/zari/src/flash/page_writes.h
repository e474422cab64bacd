// The connection settings of a pull's write transactions. Private to the pull workers.
//
// A first pull writes hundreds of pages, in batches of a few (flash/pulled_pages.h), and random
// UUID keys make every batch rewrite most index pages. For a batch's transaction the WAL is not
// synced at its commit (synchronous NORMAL: still atomic and ordered, so a power cut can only
// lose the last pages, whose cursor was not stored yet; the pass's next ordinary commit syncs
// them), and the WAL is checkpointed every kPullCheckpointPages frames instead of SQLite's 1,000,
// so that an index page rewritten by many batches is copied to the database once per checkpoint
// instead of once per batch. The connection's own settings come back when the object ends.
//
// Not thread-safe: it belongs to the thread that holds the pooled connection.
#pragma once

#include "sqlite/connection.h"

namespace zari::flash {

inline constexpr int kPullCheckpointPages = 8000;

class PageWrites {
 public:
  // Applies the settings outside any transaction; the previous ones are read first.
  static common::Result<PageWrites> apply(sqlite::Connection& connection);
  PageWrites(PageWrites&& other) noexcept;
  PageWrites& operator=(PageWrites&&) = delete;
  PageWrites(const PageWrites&) = delete;
  PageWrites& operator=(const PageWrites&) = delete;
  // Restores the previous settings; a failure is logged (the connection stays consistent).
  ~PageWrites();

 private:
  PageWrites(sqlite::Connection& connection, std::int64_t synchronous, std::int64_t checkpoint)
      : connection_(&connection), synchronous_(synchronous), checkpoint_(checkpoint) {}

  sqlite::Connection* connection_;
  std::int64_t synchronous_;
  std::int64_t checkpoint_;
};

}  // namespace zari::flash

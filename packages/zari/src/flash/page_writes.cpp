// The settings of a pulled page's write transaction, and their restoring.
//
// Invariants: the previous values are read before anything is changed; a moved-from object
// restores nothing; the pragmas only take integers this file chose or read back.
#include "flash/page_writes.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "common/log.h"

namespace zari::flash {
namespace {

constexpr std::string_view kTarget = "zari::flash::page_writes";
constexpr std::int64_t kSynchronousNormal = 1;

common::Result<std::int64_t> read_pragma(sqlite::Connection& connection, std::string_view name) {
  return connection.query_one(fmt::format("PRAGMA main.{}", name),
                              [](const sqlite::Row& row) { return row.int64(0); });
}

common::Status set_pragmas(sqlite::Connection& connection, std::int64_t synchronous,
                           std::int64_t checkpoint) {
  NEMLO_TRY(connection.execute(fmt::format("PRAGMA main.synchronous = {}", synchronous)));
  return connection.execute(fmt::format("PRAGMA main.wal_autocheckpoint = {}", checkpoint));
}

}  // namespace

common::Result<PageWrites> PageWrites::apply(sqlite::Connection& connection) {
  NEMLO_TRY_ASSIGN(const std::int64_t synchronous, read_pragma(connection, "synchronous"));
  NEMLO_TRY_ASSIGN(const std::int64_t checkpoint, read_pragma(connection, "wal_autocheckpoint"));
  PageWrites settings(connection, synchronous, checkpoint);
  NEMLO_TRY(set_pragmas(connection, std::min(synchronous, kSynchronousNormal),
                        std::max<std::int64_t>(checkpoint, kPullCheckpointPages)));
  return settings;
}

PageWrites::PageWrites(PageWrites&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)),
      synchronous_(other.synchronous_),
      checkpoint_(other.checkpoint_) {}

PageWrites::~PageWrites() {
  if (connection_ == nullptr) return;
  if (common::Status restored = set_pragmas(*connection_, synchronous_, checkpoint_);
      !restored.ok()) {
    common::log::warn(kTarget, "restoring the connection's write settings failed: {}",
                      restored.error().message());
  }
}

}  // namespace zari::flash

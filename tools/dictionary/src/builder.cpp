// The dictionary.db builder. Invariants: the file is written from scratch (a half-built file left
// by a failed run is removed first); the checkpoint of each language names its newest entry (the
// greatest updated_at, ties broken by the greater id), as the checkpoint sync would leave it.
#include "builder.h"

#include <algorithm>
#include <cstdio>
#include <future>
#include <map>
#include <thread>

#include "sqlite/native.h"
#include "zari/dict/blob.h"
#include "zari/dict/schema.h"
#include "zari/dict/storage.h"

namespace nemlo::dictionary {
namespace {

namespace wire = darurored::api::types;

constexpr std::size_t kBatchSize = 5000;

struct Checkpoint {
  std::int64_t synced_at = 0;
  std::string synced_id;
};

// The blobs of entries[start, end), compressed on every core.
common::Result<std::vector<common::Bytes>> compress_batch(
    const std::vector<wire::ModifiedDictionaryEntry>& entries, std::size_t start, std::size_t end) {
  std::vector<common::Result<common::Bytes>> blobs(end - start, common::Bytes{});
  std::size_t workers = std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> threads;
  for (std::size_t w = 0; w < workers; ++w) {
    threads.emplace_back([&, w] {
      for (std::size_t i = start + w; i < end; i += workers) {
        blobs[i - start] = zari::dict::blob::compress_wire(entries[i]);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  std::vector<common::Bytes> out;
  out.reserve(blobs.size());
  for (std::size_t i = 0; i < blobs.size(); ++i) {
    if (!blobs[i].ok()) {
      return std::move(blobs[i]).error().context("compressing entry " +
                                                 entries[start + i].id.to_string());
    }
    out.push_back(std::move(*blobs[i]));
  }
  return out;
}

void remove_database_files(const std::string& path) {
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::remove((path + suffix).c_str());
}

common::Status store_checkpoints(sqlite::Connection& connection,
                                 const std::map<std::string, Checkpoint>& checkpoints) {
  for (const auto& [lang, checkpoint] : checkpoints) {
    NEMLO_TRY(connection.run("INSERT INTO languages (name, synced_at, synced_id) VALUES (?, ?, ?)",
                             lang, checkpoint.synced_at, checkpoint.synced_id));
  }
  return common::ok();
}

// The full-text tables' insert triggers (insert_T_fts for table T_fts), dropped for the bulk load:
// each row's trigger would flush a full-text segment of its own. Their texts are kept to create
// them again once each table is rebuilt from its content in one pass.
struct FtsTrigger {
  std::string table;
  std::string text;
};

common::Result<std::vector<FtsTrigger>> drop_fts_insert_triggers(sqlite::Connection& connection) {
  using Found = std::pair<std::string, std::string>;  // name, text
  NEMLO_TRY_ASSIGN(
      std::vector<Found> found,
      connection.query_all("SELECT name, sql FROM sqlite_master WHERE type = 'trigger' "
                           "AND name LIKE 'insert\\_%\\_fts' ESCAPE '\\' ORDER BY name",
                           [](const sqlite::Row& row) {
                             return Found{row.text(0), row.text(1)};
                           }));
  std::vector<FtsTrigger> triggers;
  for (const auto& [name, text] : found) {
    NEMLO_TRY(connection.execute("DROP TRIGGER " + name));
    triggers.push_back({name.substr(std::string_view("insert_").size()), text});
  }
  return triggers;
}

common::Status rebuild_fts(sqlite::Connection& connection,
                           const std::vector<FtsTrigger>& triggers) {
  for (const FtsTrigger& trigger : triggers) {
    NEMLO_TRY(connection.execute("INSERT INTO " + trigger.table + "(" + trigger.table +
                                 ") VALUES ('rebuild')"));
    NEMLO_TRY(connection.execute(trigger.text));
  }
  return common::ok();
}

}  // namespace

common::Result<BuildCounts> build_dictionary_db(
    const std::string& path, const std::vector<wire::ModifiedDictionaryEntry>& entries) {
  remove_database_files(path);
  NEMLO_TRY_ASSIGN(sqlite::Connection connection, sqlite::native::establish_encrypted(path));
  // A failed build is simply run again, so the file need not survive a crash while it is written.
  // Every page is encrypted on its way to disk: a large cache keeps the indexes' hot pages in
  // memory.
  NEMLO_TRY(connection.execute(
      "PRAGMA journal_mode = MEMORY; PRAGMA synchronous = OFF; PRAGMA cache_size = -524288"));
  NEMLO_TRY(connection.execute(zari::dict::schema::script()));
  NEMLO_TRY_ASSIGN(std::vector<FtsTrigger> fts_triggers, drop_fts_insert_triggers(connection));

  BuildCounts counts;
  std::map<std::string, Checkpoint> checkpoints;
  // The next batch is compressed (on every core) while this one is written (on one).
  auto compress_from = [&](std::size_t start) {
    return std::async(std::launch::async, [&entries, start] {
      return compress_batch(entries, start, std::min(entries.size(), start + kBatchSize));
    });
  };
  auto next = compress_from(0);
  // Its statements are prepared once for the whole build, not once per row.
  zari::dict::EntryWriter writer(connection);
  for (std::size_t start = 0; start < entries.size(); start += kBatchSize) {
    std::size_t end = std::min(entries.size(), start + kBatchSize);
    NEMLO_TRY_ASSIGN(std::vector<common::Bytes> blobs, next.get());
    if (end < entries.size()) next = compress_from(end);
    auto stored_batch =
        sqlite::with_transaction(connection, [&](sqlite::Connection&) -> common::Status {
          for (std::size_t i = start; i < end; ++i) {
            auto stored = writer.insert_with_blob(entries[i], blobs[i - start]);
            if (!stored) {
              return std::move(stored).error().context(
                  "storing entry " + entries[i].id.to_string() + " (" + entries[i].headword + ")");
            }
            Checkpoint& checkpoint = checkpoints[stored->lang];
            if (std::tie(stored->updated_at, stored->uuid) >=
                std::tie(checkpoint.synced_at, checkpoint.synced_id)) {
              checkpoint = {stored->updated_at, stored->uuid};
            }
            ++(entries[i].lang == wire::ModifiedDictionaryEntryLang::Eng ? counts.english
                                                                         : counts.japanese);
          }
          return common::ok();
        });
    if (!stored_batch) {
      if (end < entries.size()) next.wait();  // it reads `entries`, which outlive this call
      return std::move(stored_batch).error();
    }
    counts.total = end;
    std::fprintf(stderr, "\r%zu of %zu entries stored", end, entries.size());
  }
  std::fprintf(stderr, "\n");
  NEMLO_TRY(rebuild_fts(connection, fts_triggers));
  NEMLO_TRY(store_checkpoints(connection, checkpoints));
  NEMLO_TRY(connection.execute("PRAGMA optimize"));
  return counts;
}

}  // namespace nemlo::dictionary

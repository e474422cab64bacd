// The development backend's dictionary: the artifact it serves (bytes in memory or a file, with
// its id and time) and how it serves it (with or without Content-Length, in pieces of a given size,
// optionally stalling), and the modified entries posted by tests or /__dev, which it hands out in
// pages of encrypted entries per language, ordered by (updated_at, id).
//
// Shared by the server's worker threads and the test; one mutex guards every member.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>

#include "common/error.h"
#include "common/time.h"
#include "common/uuid.h"

namespace devserver {

// The artifact's bytes: either held in memory or read from a file as they are sent.
struct ArtifactBody {
  std::shared_ptr<const std::string> bytes;  // when set
  std::string file;                          // otherwise
  std::uint64_t size = 0;
};

struct ServedArtifact {
  ArtifactBody body;
  common::Uuid id;
  common::Time updated_at{};
};

struct ArtifactServing {
  bool content_length = true;                // false: chunked, no Content-Length
  std::size_t piece_size = 65536;            // bytes per write
  std::optional<std::uint64_t> stall_after;  // stop sending (but keep the connection) after this
};

// Where a page starts: the position (micros, id) after which entries are listed.
struct FeedPosition {
  std::int64_t micros = 0;
  std::string id;
  auto operator<=>(const FeedPosition&) const = default;
};

class DictionaryFeed {
 public:
  void set_artifact_bytes(std::string bytes, common::Uuid id, common::Time updated_at);
  common::Status set_artifact_file(const std::string& path, common::Uuid id,
                                   common::Time updated_at);
  void clear_artifact();
  std::optional<ServedArtifact> artifact() const;

  void set_serving(ArtifactServing serving);
  ArtifactServing serving() const;
  // Wakes any stalled transfer (the server's stop calls it).
  void release_stalls();
  // Waits up to `limit` or until release_stalls(); true when released.
  bool wait_stall(std::chrono::milliseconds limit) const;

  // Adds or replaces modified entries (wire JSON objects with id, lang and updated_at); an entry
  // posted again replaces its former modification.
  common::Status add_changes(const nlohmann::json& entries);
  void clear_changes();

  // One page of modifications of `lang` after `start` (none: from the beginning): the JSON page
  // with encrypted entries, the next cursor when more remain, the count after the page and the
  // artifact offered.
  common::Result<nlohmann::json> page(const std::string& lang, std::optional<FeedPosition> start,
                                      int limit) const;

  // "micros:id" and back.
  static std::string cursor(const FeedPosition& position);
  static std::optional<FeedPosition> parse_cursor(const std::string& text);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable released_signal_;
  bool released_ = false;
  std::optional<ServedArtifact> artifact_;
  ArtifactServing serving_;
  // lang -> position -> entry JSON text; ids_ finds an entry's current position.
  std::map<std::string, std::map<FeedPosition, std::string>> changes_;
  std::map<std::string, FeedPosition> ids_;
};

}  // namespace devserver

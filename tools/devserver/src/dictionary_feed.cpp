// The development backend's dictionary feed. Invariants: each entry id appears at most once, at
// the position of its latest posted modification; pages list positions strictly after their start
// in ascending order; every page entry is freshly encrypted with the payload key.
#include "devserver/dictionary_feed.h"

#include <fmt/format.h>

#include <filesystem>

#include "cipher_utils/cipher.h"
#include "common/base64.h"

namespace devserver {

// Holds what the dictionary routes serve: one optional artifact, kept as bytes in memory or as a
// file path, and the posted changes per language. add_changes files each entry under its
// FeedPosition, and ids_ remembers that position so that a repost can find and replace the old
// copy. page walks one language's list from a position and hands out a cursor, which parse_cursor
// turns back into the next start. One mutex guards all of this state, and the stall pair uses it
// too: wait_stall sleeps until release_stalls sets the flag.
void DictionaryFeed::set_artifact_bytes(std::string bytes, common::Uuid id,
                                        common::Time updated_at) {
  auto shared = std::make_shared<const std::string>(std::move(bytes));
  std::lock_guard lock(mutex_);
  artifact_ = ServedArtifact{{shared, {}, shared->size()}, id, updated_at};
}

// Only the size is taken here; the content stays on disk under the path. The size is read before
// the lock, so a file that cannot be read returns an error and leaves the previous artifact in
// place.
common::Status DictionaryFeed::set_artifact_file(const std::string& path, common::Uuid id,
                                                 common::Time updated_at) {
  std::error_code error;
  std::uint64_t size = std::filesystem::file_size(path, error);
  if (error)
    return common::Error(fmt::format("cannot read artifact {}: {}", path, error.message()));
  std::lock_guard lock(mutex_);
  artifact_ = ServedArtifact{{nullptr, path, size}, id, updated_at};
  return common::ok();
}

void DictionaryFeed::clear_artifact() {
  std::lock_guard lock(mutex_);
  artifact_.reset();
}

std::optional<ServedArtifact> DictionaryFeed::artifact() const {
  std::lock_guard lock(mutex_);
  return artifact_;
}

void DictionaryFeed::set_serving(ArtifactServing serving) {
  std::lock_guard lock(mutex_);
  serving_ = serving;
}

ArtifactServing DictionaryFeed::serving() const {
  std::lock_guard lock(mutex_);
  return serving_;
}

// The flag stays set after the wake-up, so a wait that begins after this call returns at once
// instead of missing the signal.
void DictionaryFeed::release_stalls() {
  std::lock_guard lock(mutex_);
  released_ = true;
  released_signal_.notify_all();
}

// True once released, false when the limit passes first. Waiting gives up the mutex, which lets
// release_stalls in, and the predicate guards against spurious wake-ups.
bool DictionaryFeed::wait_stall(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return released_signal_.wait_for(lock, limit, [this] { return released_; });
}

common::Status DictionaryFeed::add_changes(const nlohmann::json& entries) {
  if (!entries.is_array()) return common::Error("expected a list of entries");
  std::lock_guard lock(mutex_);
  // Entries are stored one by one as they pass the checks, so an invalid one ends the call with
  // those before it kept.
  for (const nlohmann::json& entry : entries) {
    if (!entry.is_object() || !entry.contains("id") || !entry["id"].is_string() ||
        !entry.contains("lang") || !entry["lang"].is_string() || !entry.contains("updated_at") ||
        !entry["updated_at"].is_string()) {
      return common::Error("each entry needs id, lang and updated_at");
    }
    auto id = common::Uuid::parse(entry["id"].get<std::string>());
    if (!id) return common::Error("invalid entry id");
    NEMLO_TRY_ASSIGN(common::Time time,
                     common::parse_rfc3339(entry["updated_at"].get<std::string>()));
    std::string lang = entry["lang"].get<std::string>();
    FeedPosition position{common::to_unix_micros(time), id->to_string()};
    // The old copy must go before ids_ is overwritten, because old points at the position being
    // replaced. Every language is searched since a repost may change lang: an id posted at 100
    // under eng and then at 250 under jpn leaves the eng list and stands only at 250 under jpn.
    if (auto old = ids_.find(position.id); old != ids_.end()) {
      for (auto& [name, list] : changes_) list.erase(old->second);
    }
    ids_[position.id] = position;
    changes_[lang][position] = entry.dump();
  }
  return common::ok();
}

void DictionaryFeed::clear_changes() {
  std::lock_guard lock(mutex_);
  changes_.clear();
  ids_.clear();
}

common::Result<nlohmann::json> DictionaryFeed::page(const std::string& lang,
                                                    std::optional<FeedPosition> start,
                                                    int limit) const {
  std::lock_guard lock(mutex_);
  nlohmann::json entries = nlohmann::json::array();
  std::optional<FeedPosition> last;
  std::int64_t remaining = 0;
  // A language without changes gives an empty page with nothing remaining, not an error.
  if (auto list = changes_.find(lang); list != changes_.end()) {
    auto it = start ? list->second.upper_bound(*start) : list->second.begin();
    for (; it != list->second.end() && static_cast<int>(entries.size()) < limit; ++it) {
      common::ByteView plain(reinterpret_cast<const std::uint8_t*>(it->second.data()),
                             it->second.size());
      NEMLO_TRY_ASSIGN(common::Bytes sealed, cipher_utils::encrypt(plain));
      entries.push_back(common::base64::encode(sealed));
      last = it->first;
    }
    // Counts what lies beyond this page. With five entries and a limit of 2, the first page leaves
    // 3, the second leaves 1, and the third leaves 0 and so carries no cursor.
    remaining = static_cast<std::int64_t>(std::distance(it, list->second.end()));
  }
  nlohmann::json metadata = {{"after", nullptr},
                             {"artifact", nullptr},
                             {"before", nullptr},
                             {"limit", limit},
                             {"remaining", remaining}};
  // With a limit of 0 nothing was taken, so there is no last position to continue from and after
  // stays null.
  if (remaining > 0 && last) metadata["after"] = cursor(*last);
  if (artifact_) {
    metadata["artifact"] = {{"id", artifact_->id.to_string()},
                            {"updated_at", common::format_rfc3339(artifact_->updated_at)}};
  }
  return nlohmann::json{{"entries", std::move(entries)}, {"metadata", std::move(metadata)}};
}

std::string DictionaryFeed::cursor(const FeedPosition& position) {
  return fmt::format("{}:{}", position.micros, position.id);
}

std::optional<FeedPosition> DictionaryFeed::parse_cursor(const std::string& text) {
  std::size_t colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  std::int64_t micros = 0;
  // Each character is checked because stoll alone would accept leading spaces, a plus sign or
  // trailing text such as "12x". A minus is allowed in first place for times before 1970.
  for (std::size_t i = 0; i < colon; ++i) {
    char c = text[i];
    if (c == '-' && i == 0) continue;
    if (c < '0' || c > '9') return std::nullopt;
  }
  // stoll still throws for a lone "-", which passes the loop, and for numbers beyond 64 bits; both
  // count as an invalid cursor.
  try {
    micros = std::stoll(text.substr(0, colon));
  } catch (...) {
    return std::nullopt;
  }
  auto id = common::Uuid::parse(text.substr(colon + 1));
  if (!id) return std::nullopt;
  return FeedPosition{micros, id->to_string()};
}

}  // namespace devserver

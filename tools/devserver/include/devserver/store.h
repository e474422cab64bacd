// The development backend's data, in one SQLite database: users and their profiles, sign-in codes
// and sessions, cards and reviews with their change sequence, trained parameters, settings,
// installs, dictionary entries, feedback reports and usage events.
//
// Records go in and out as JSON objects in the backend's wire form. Every change of a card or a
// review takes the next value of one sequence, which orders the modification pages. A Store is
// shared by the server's worker threads and the test; one mutex serialises every call.
#pragma once

#include <cstdint>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "common/error.h"
#include "common/time.h"
#include "sqlite/connection.h"

namespace devserver {

using Json = nlohmann::json;

// One page of modifications; next_after is the sequence to continue after, if more remain.
struct ModificationPage {
  std::vector<Json> entries;
  std::optional<std::int64_t> next_after;
};

class Store {
 public:
  // Opens (creating) the database at `path`; ":memory:" keeps everything in memory.
  static common::Result<std::unique_ptr<Store>> open(const std::string& path);

  // ---- users, codes, sessions
  // A new user with a fresh id, locale "en"; returns the id.
  common::Result<std::string> create_user(const std::string& email, const std::string& username);
  // The id of the user with this e-mail address, if any.
  common::Result<std::optional<std::string>> user_by_email(const std::string& email);
  common::Result<Json> profile(const std::string& user_id);
  // Sets each member of `changes` (already checked) on the profile; returns the new profile.
  common::Result<Json> update_profile(const std::string& user_id, const Json& changes);
  // A one-time sign-in code for the user, valid for 10 minutes. With a challenge (the URL-safe
  // base64 of the verifier's SHA-256), only the matching verifier may exchange it.
  common::Result<std::string> issue_login_code(const std::string& user_id,
                                               std::optional<std::string> challenge);
  // Exchanges a code once: the session answer, or nullopt when the code or verifier is wrong.
  common::Result<std::optional<Json>> exchange_login_code(const std::string& code,
                                                          const std::string& verifier);
  // A session for the user directly (tests); returns its token.
  common::Result<std::string> create_session(const std::string& user_id);
  // The user of a live session, if the token names one.
  common::Result<std::optional<std::string>> session_user(const std::string& token);
  common::Status revoke_session(const std::string& token);

  // ---- cards and reviews
  // Stores the sent card (last writer by updated_at wins) and returns the server's card, or
  // nullopt when the id belongs to another user.
  common::Result<std::optional<Json>> upsert_card(const std::string& user_id, const Json& card);
  // Marks the card deleted; false when the user has no such live card.
  common::Result<bool> delete_card(const std::string& user_id, const std::string& card_id);
  common::Result<ModificationPage> card_modifications(const std::string& user_id,
                                                      std::optional<common::Time> since,
                                                      std::int64_t after, int limit);
  // Adds the reviews whose ids are new; returns how many were added.
  common::Result<int> insert_reviews(const std::string& user_id, const std::vector<Json>& reviews);
  common::Result<ModificationPage> review_modifications(const std::string& user_id,
                                                        std::optional<common::Time> since,
                                                        std::int64_t after, int limit);

  // ---- parameters, settings, installs
  common::Status set_fsrs_parameters(const std::string& user_id, const Json& parameters);
  common::Result<std::optional<Json>> fsrs_parameters(const std::string& user_id);
  // Merges sent settings (newer updated_at wins per kind) and returns all of the user's settings.
  common::Result<Json> merge_settings(const std::string& user_id, const std::vector<Json>& sent);
  common::Result<Json> settings(const std::string& user_id);
  // Records a launch of the install; returns the install record.
  common::Result<Json> upsert_install(const std::optional<std::string>& user_id,
                                      const Json& install);

  // ---- dictionary entries, feedback, events
  // Stores an entry in its API form (object with "id").
  common::Status put_entry(const Json& entry);
  common::Result<std::optional<Json>> entry(const std::string& entry_id);
  common::Result<Json> add_feedback(const std::string& user_id, const Json& report,
                                    const Json& entry);
  // Stores each event of a decrypted batch with the batch context.
  common::Status add_events(const std::optional<std::string>& user_id, const Json& batch);
  // Every stored event: {"context","name","occurred_at","props","user_id"}.
  common::Result<std::vector<Json>> events();

  // ---- crash reports
  common::Status add_crash_report(const Json& report);
  // Every stored report, oldest first.
  common::Result<std::vector<Json>> crash_reports();

 private:
  explicit Store(sqlite::Connection connection) : db_(std::move(connection)) {}
  common::Result<std::int64_t> next_sequence();
  common::Result<ModificationPage> page_of(const char* table, const std::string& user_id,
                                           std::optional<common::Time> since, std::int64_t after,
                                           int limit);

  std::mutex mutex_;
  sqlite::Connection db_;
};

}  // namespace devserver

// The development backend's SQLite store.
//
// Invariants:
// - every public call holds mutex_ for its whole duration, so one connection serves all threads;
// - times that are compared (updated_at, server change times) are stored as integer nanoseconds,
//   texts only inside the JSON columns;
// - a card or review change takes the next value of `sequence`, so seq orders all changes;
// - tokens and codes are random 32-byte values in URL-safe base64; a code is usable once.
#include "devserver/store.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <array>

#include "common/base64.h"
#include "common/clock.h"
#include "common/json.h"
#include "common/uuid.h"

namespace devserver {
namespace {

// Store::open runs this whole script on each start, so every statement must be repeatable: the
// tables and indexes use IF NOT EXISTS, and the counter row is inserted only into an empty
// `sequence`, which keeps its value across restarts. A changed column here does not reach a table
// that already exists. In `cards`, a NULL deleted_ns means the card is live. The two (user_id,
// seq) indexes serve the filter and the order of page_of.
constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS sequence (value INTEGER NOT NULL);
INSERT INTO sequence SELECT 0 WHERE NOT EXISTS (SELECT 1 FROM sequence);
CREATE TABLE IF NOT EXISTS users (id TEXT PRIMARY KEY, email TEXT NOT NULL UNIQUE,
                                  profile TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS login_codes (code TEXT PRIMARY KEY, user_id TEXT NOT NULL,
                                        challenge TEXT, expires_ns INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS sessions (token TEXT PRIMARY KEY, user_id TEXT NOT NULL,
                                     expires_ns INTEGER NOT NULL, revoked INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS cards (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, data TEXT NOT NULL,
                                  updated_ns INTEGER NOT NULL, server_ns INTEGER NOT NULL,
                                  deleted_ns INTEGER, seq INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS reviews (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, data TEXT NOT NULL,
                                    server_ns INTEGER NOT NULL, seq INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS cards_user_seq_idx ON cards (user_id, seq);
CREATE INDEX IF NOT EXISTS reviews_user_seq_idx ON reviews (user_id, seq);
CREATE TABLE IF NOT EXISTS fsrs_parameters (user_id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS user_settings (user_id TEXT NOT NULL, kind TEXT NOT NULL,
                                          updated_ns INTEGER NOT NULL, data TEXT NOT NULL,
                                          PRIMARY KEY (user_id, kind));
CREATE TABLE IF NOT EXISTS installs (id TEXT PRIMARY KEY, user_id TEXT, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS entries (id TEXT PRIMARY KEY, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feedback (id TEXT PRIMARY KEY, user_id TEXT NOT NULL, data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS events (seq INTEGER PRIMARY KEY AUTOINCREMENT, user_id TEXT,
                                   data TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS crash_reports (seq INTEGER PRIMARY KEY AUTOINCREMENT,
                                          data TEXT NOT NULL);
)sql";

// Pairs with from_nanos: a time written with one and read with the other must come back unchanged,
// because SQL compares these integers directly.
std::int64_t nanos(common::Time time) {
  return time.time_since_epoch().count();
}
common::Time from_nanos(std::int64_t value) {
  return common::Time(std::chrono::nanoseconds(value));
}
std::string time_text(common::Time time) {
  return common::format_rfc3339(time);
}

std::string random_token() {
  std::array<std::uint8_t, 32> bytes{};
  RAND_bytes(bytes.data(), static_cast<int>(bytes.size()));
  return common::base64::encode_url(bytes);
}

// The S256 method of PKCE: SHA-256 of the verifier, then URL-safe base64. exchange_login_code
// compares the result with the stored challenge as text, so a client must encode its challenge
// exactly as encode_url does.
std::string s256_challenge(const std::string& verifier) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return common::base64::encode_url(digest);
}

// For callers that can return an error. The row callbacks return plain values and use read_json
// instead, which turns unreadable text into a null Json.
common::Result<Json> parse_column(const std::string& text) {
  Json value = common::json::parse(text);
  if (value.is_discarded()) return common::Error("stored JSON is unreadable");
  return value;
}

Json read_json(const sqlite::Row& row, int column) {
  Json value = common::json::parse(row.text(column));
  return value.is_discarded() ? Json() : value;
}

}  // namespace

common::Result<std::unique_ptr<Store>> Store::open(const std::string& path) {
  NEMLO_TRY_ASSIGN(sqlite::Connection db, sqlite::Connection::open(path));
  // The synchronous setting below relies on WAL mode: with a rollback journal, NORMAL would still
  // sync during commits.
  NEMLO_TRY(db.execute("PRAGMA journal_mode=WAL"));
  // A development store: a commit need not survive a power cut, so the WAL is not synced on each
  // commit (it still survives the process being killed).
  NEMLO_TRY(db.execute("PRAGMA synchronous=NORMAL"));
  NEMLO_TRY(db.execute(kSchema));
  return std::unique_ptr<Store>(new Store(std::move(db)));
}

// Takes no lock, so the caller must hold mutex_. The step and the read are one statement. The
// counter starts at 0 and the first change gets 1, so a page request with `after` 0 (seq > 0)
// begins at the very first change.
common::Result<std::int64_t> Store::next_sequence() {
  return db_.query_one("UPDATE sequence SET value = value + 1 RETURNING value",
                       [](const sqlite::Row& r) { return r.int64(0); });
}

// ---- users, codes, sessions ----------------------------------------------------------------

common::Result<std::string> Store::create_user(const std::string& email,
                                               const std::string& username) {
  // There is no lookup for an existing address: the UNIQUE email column makes the insert fail, and
  // that error goes back to the caller.
  std::lock_guard lock(mutex_);
  std::string id = common::new_uuid_text();
  // The address is kept twice: user_by_email searches the email column, while answers are built
  // from this JSON.
  Json profile = {{"email", email},
                  {"id", id},
                  {"locale", "en"},
                  {"username", username},
                  {"confirmed_at", time_text(common::clock::now())}};
  NEMLO_TRY(db_.run("INSERT INTO users (id, email, profile) VALUES (?, ?, ?)", id, email,
                    profile.dump()));
  return id;
}

// The comparison is exact, with upper and lower case distinct. An unknown address is an empty
// optional, not an error.
common::Result<std::optional<std::string>> Store::user_by_email(const std::string& email) {
  std::lock_guard lock(mutex_);
  return db_.query_optional(
      "SELECT id FROM users WHERE email = ?", [](const sqlite::Row& r) { return r.text(0); },
      email);
}

// Locks mutex_ itself, so other methods call it outside their own locked part, as update_profile,
// exchange_login_code and add_feedback do.
common::Result<Json> Store::profile(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  NEMLO_TRY_ASSIGN(std::string text, db_.query_one(
                                         "SELECT profile FROM users WHERE id = ?",
                                         [](const sqlite::Row& r) { return r.text(0); }, user_id));
  return parse_column(text);
}

common::Result<Json> Store::update_profile(const std::string& user_id, const Json& changes) {
  NEMLO_TRY_ASSIGN(Json current, profile(user_id));
  std::lock_guard lock(mutex_);
  // A shallow merge: {"locale": "de"} replaces the locale and leaves the username alone. A nested
  // object is replaced whole, and a null is stored as null instead of removing the key.
  for (const auto& [key, value] : changes.items()) current[key] = value;
  NEMLO_TRY(db_.run("UPDATE users SET profile = ? WHERE id = ?", current.dump(), user_id));
  return current;
}

// Without a challenge the column stays NULL, and exchange_login_code then accepts the code with
// whatever verifier comes along.
common::Result<std::string> Store::issue_login_code(const std::string& user_id,
                                                    std::optional<std::string> challenge) {
  std::lock_guard lock(mutex_);
  std::string code = random_token();
  // Ten minutes, checked when the code is exchanged. Nothing here removes codes that expire
  // unused.
  auto expires = common::clock::now() + std::chrono::minutes(10);
  NEMLO_TRY(
      db_.run("INSERT INTO login_codes (code, user_id, challenge, expires_ns) VALUES (?,?,?,?)",
              code, user_id, challenge, nanos(expires)));
  return code;
}

// An unknown, expired or wrongly verified code gives an empty optional within a successful result,
// without telling which it was. An error means that the store itself failed.
common::Result<std::optional<Json>> Store::exchange_login_code(const std::string& code,
                                                               const std::string& verifier) {
  struct Code {
    std::string user_id;
    std::optional<std::string> challenge;
    std::int64_t expires_ns;
  };
  std::optional<Code> found;
  {
    // The lookup and the delete share one lock, so two exchanges of the same code cannot both find
    // it. The block ends the lock before create_session and profile, which each take mutex_
    // themselves.
    std::lock_guard lock(mutex_);
    NEMLO_TRY_ASSIGN(found,
                     db_.query_optional(
                         "SELECT user_id, challenge, expires_ns FROM login_codes WHERE code = ?",
                         [](const sqlite::Row& r) {
                           return Code{r.text(0), r.optional_text(1), r.int64(2)};
                         },
                         code));
    if (!found) return std::optional<Json>();
    NEMLO_TRY(db_.run("DELETE FROM login_codes WHERE code = ?", code));  // once, right or wrong
  }
  // A code is still good at the exact nanosecond of its expiry. A session is not, since
  // session_user asks for expires_ns > now.
  if (found->expires_ns < nanos(common::clock::now())) return std::optional<Json>();
  if (found->challenge && *found->challenge != s256_challenge(verifier)) {
    return std::optional<Json>();
  }
  NEMLO_TRY_ASSIGN(std::string token, create_session(found->user_id));
  NEMLO_TRY_ASSIGN(Json user, profile(found->user_id));
  // The same thirty days as in create_session, counted from a second clock reading. A new lifetime
  // has to be set in both places.
  auto expires = common::clock::now() + std::chrono::hours(24 * 30);
  return std::optional<Json>(
      Json{{"expires_at", time_text(expires)}, {"token", token}, {"user", user}});
}

common::Result<std::string> Store::create_session(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  std::string token = random_token();
  auto expires = common::clock::now() + std::chrono::hours(24 * 30);
  NEMLO_TRY(db_.run("INSERT INTO sessions (token, user_id, expires_ns) VALUES (?, ?, ?)", token,
                    user_id, nanos(expires)));
  return token;
}

// Unknown, revoked and expired tokens all give the same empty optional.
common::Result<std::optional<std::string>> Store::session_user(const std::string& token) {
  std::lock_guard lock(mutex_);
  return db_.query_optional(
      "SELECT user_id FROM sessions WHERE token = ? AND revoked = 0 AND expires_ns > ?",
      [](const sqlite::Row& r) { return r.text(0); }, token, nanos(common::clock::now()));
}

// The row stays and is only flagged, which session_user checks. Revoking an unknown token changes
// no row and still ends with ok.
common::Status Store::revoke_session(const std::string& token) {
  std::lock_guard lock(mutex_);
  NEMLO_TRY(db_.run("UPDATE sessions SET revoked = 1 WHERE token = ?", token));
  return common::ok();
}

// ---- cards and reviews ---------------------------------------------------------------------

namespace {

// The server's card: the stored fields plus the server's own.
Json card_answer(Json data, std::int64_t server_ns, std::optional<std::int64_t> deleted_ns,
                 const std::optional<Json>& entry) {
  // These fields come from their own columns and are laid over the data when it is answered. That
  // is why delete_card can mark a card without rewriting its JSON.
  data["server_updated_at"] = time_text(from_nanos(server_ns));
  if (deleted_ns) data["deleted_at"] = time_text(from_nanos(*deleted_ns));
  if (entry) data["entry"] = *entry;
  return data;
}

}  // namespace

// Gives the card as the server now holds it, which may be the stored one if that is newer, or an
// empty optional when the id belongs to another user. The caller must have checked `sent`: at()
// throws when id or entry_id is missing, and updated_at, if present, must be a valid time.
common::Result<std::optional<Json>> Store::upsert_card(const std::string& user_id,
                                                       const Json& sent) {
  const std::string id = sent.at("id").get<std::string>();
  // Looked up before the lock because entry() takes mutex_ itself. The `this->` is needed since
  // the new variable hides the method's name in its own initializer. An unknown entry is no error:
  // the answer just has no "entry" member.
  NEMLO_TRY_ASSIGN(std::optional<Json> entry, this->entry(sent.at("entry_id").get<std::string>()));
  std::lock_guard lock(mutex_);
  // One transaction: the read, the sequence step and the write commit once.
  return sqlite::with_transaction(
      db_, [&](sqlite::Connection&) -> common::Result<std::optional<Json>> {
        struct Stored {
          std::string user_id;
          std::string data;
          std::int64_t updated_ns, server_ns;
          std::optional<std::int64_t> deleted_ns;
        };
        NEMLO_TRY_ASSIGN(
            std::optional<Stored> stored,
            db_.query_optional(
                "SELECT user_id, data, updated_ns, server_ns, deleted_ns "
                "FROM cards WHERE id = ?",
                [](const sqlite::Row& r) {
                  return Stored{r.text(0), r.text(1), r.int64(2), r.int64(3), r.optional_int64(4)};
                },
                id));
        // Ids are unique across all users, so without this check the ON CONFLICT update below
        // would overwrite another user's card.
        if (stored && stored->user_id != user_id) return std::optional<Json>();

        common::Time now = common::clock::now();
        // Defaults fill only what the client left out. A card without updated_at counts as changed
        // now, so it normally wins over the stored copy.
        Json data = sent;
        if (!data.contains("accepted_answers")) data["accepted_answers"] = Json::array();
        if (!data.contains("status")) data["status"] = "learning";
        if (!data.contains("inserted_at")) data["inserted_at"] = time_text(now);
        if (!data.contains("updated_at")) data["updated_at"] = time_text(now);
        std::int64_t updated_ns =
            nanos(*common::parse_rfc3339(data["updated_at"].get<std::string>()));

        // The client's updated_at decides, and a tie goes to the sent card: with 200 stored, a
        // card of 150 is turned down while one of 200 or 250 is written. The kept card gets no new
        // seq, so it does not show up again in later pages.
        if (stored && stored->updated_ns > updated_ns) {  // the server's copy is newer: keep it
          NEMLO_TRY_ASSIGN(Json kept, parse_column(stored->data));
          return std::optional<Json>(
              card_answer(kept, stored->server_ns, stored->deleted_ns, entry));
        }
        NEMLO_TRY_ASSIGN(std::int64_t seq, next_sequence());
        // An edit does not revive a deleted card: the update below leaves deleted_ns as it is, and
        // carrying the old value here makes the answer show deleted_at accordingly.
        std::optional<std::int64_t> deleted_ns = stored ? stored->deleted_ns : std::nullopt;
        NEMLO_TRY(
            db_.run("INSERT INTO cards (id, user_id, data, updated_ns, server_ns, deleted_ns, seq) "
                    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET data = ?3, "
                    "updated_ns = ?4, server_ns = ?5, seq = ?7",
                    id, user_id, data.dump(), updated_ns, nanos(now), deleted_ns, seq));
        return std::optional<Json>(card_answer(data, nanos(now), deleted_ns, entry));
      });
}

// The row is only marked, so the deletion can be passed on to other clients. False covers an
// unknown card, another user's card and one already deleted.
common::Result<bool> Store::delete_card(const std::string& user_id, const std::string& card_id) {
  std::lock_guard lock(mutex_);
  NEMLO_TRY_ASSIGN(auto live,
                   db_.query_optional(
                       "SELECT 1 FROM cards WHERE id = ? AND user_id = ? "
                       "AND deleted_ns IS NULL",
                       [](const sqlite::Row& r) { return r.int64(0); }, card_id, user_id));
  if (!live) return false;
  // A fresh seq and server time put the deletion after every earlier change, so a client paging
  // from an older cursor receives it. A repeated delete returned above and keeps the first
  // deletion time.
  NEMLO_TRY_ASSIGN(std::int64_t seq, next_sequence());
  std::int64_t now = nanos(common::clock::now());
  NEMLO_TRY(db_.run("UPDATE cards SET deleted_ns = ?1, server_ns = ?1, seq = ?2 WHERE id = ?3", now,
                    seq, card_id));
  return true;
}

// The caller must hold mutex_. `table` is pasted into the SQL, so it must be a fixed name from
// this code, never request text; the callers pass "cards" and "reviews".
common::Result<ModificationPage> Store::page_of(const char* table, const std::string& user_id,
                                                std::optional<common::Time> since,
                                                std::int64_t after, int limit) {
  // `reviews` has no deleted_ns column. Selecting NULL in its place gives both tables the same
  // four columns, so one row callback reads either.
  std::string sql = std::string("SELECT data, server_ns, ") +
                    (std::string_view(table) == "cards" ? "deleted_ns" : "NULL") + ", seq FROM " +
                    table +
                    " WHERE user_id = ?1 AND seq > ?2 AND server_ns >= ?3 ORDER BY seq LIMIT ?4";
  struct Row {
    Json data;
    std::int64_t server_ns;
    std::optional<std::int64_t> deleted_ns;
    std::int64_t seq;
  };
  // Asks for one row beyond the limit, only to learn whether another page follows. `since` is
  // inclusive, and without it the bound of 0 lets all later times through.
  NEMLO_TRY_ASSIGN(std::vector<Row> rows,
                   db_.query_all(
                       sql,
                       [](const sqlite::Row& r) {
                         return Row{read_json(r, 0), r.int64(1), r.optional_int64(2), r.int64(3)};
                       },
                       user_id, after, since ? nanos(*since) : std::int64_t{0}, limit + 1));
  ModificationPage page;
  // With limit 2 and changes 4, 7 and 9, three rows come back, 9 is dropped and next_after becomes
  // 7. The next call asks for seq > 7 and starts at 9.
  bool more = rows.size() > static_cast<std::size_t>(limit);
  if (more) rows.pop_back();
  bool cards = std::string_view(table) == "cards";
  // One statement looks up the entries of all the page's cards.
  std::optional<sqlite::Statement> entry_lookup;
  if (cards) {
    NEMLO_TRY_ASSIGN(entry_lookup, db_.prepare("SELECT data FROM entries WHERE id = ?"));
  }
  for (Row& row : rows) {
    if (cards) {
      // SQLite refuses new bindings on a statement that has been stepped and not reset.
      entry_lookup->reset();
      entry_lookup->bind(1, row.data.value("entry_id", ""));
      NEMLO_TRY_ASSIGN(
          std::optional<Json> entry,
          entry_lookup->query_optional([](const sqlite::Row& r) { return read_json(r, 0); }));
      page.entries.push_back(
          card_answer(std::move(row.data), row.server_ns, row.deleted_ns, entry));
    } else {
      // For a review the change time is the server's time of storing it, filled in here from the
      // column.
      row.data["updated_at"] = time_text(from_nanos(row.server_ns));
      page.entries.push_back(std::move(row.data));
    }
  }
  // next_after stays unset on the last page, which ends the paging. With a limit of 0 the only row
  // was dropped, and the check for empty rows keeps back() from being called.
  if (more && !rows.empty()) page.next_after = rows.back().seq;
  return page;
}

common::Result<ModificationPage> Store::card_modifications(const std::string& user_id,
                                                           std::optional<common::Time> since,
                                                           std::int64_t after, int limit) {
  std::lock_guard lock(mutex_);
  return page_of("cards", user_id, since, after, limit);
}

common::Result<int> Store::insert_reviews(const std::string& user_id,
                                          const std::vector<Json>& reviews) {
  std::lock_guard lock(mutex_);
  return sqlite::with_transaction(db_, [&](sqlite::Connection&) -> common::Result<int> {
    int added = 0;
    // One time for the whole batch, so its reviews share inserted_at and server_ns and only seq
    // tells their order.
    std::int64_t now = nanos(common::clock::now());
    for (const Json& review : reviews) {
      Json data = review;
      data["inserted_at"] = time_text(from_nanos(now));
      // The number is taken before the insert, so a review that is already stored uses one up.
      // Gaps do no harm: paging relies on order, not on consecutive values.
      NEMLO_TRY_ASSIGN(std::int64_t seq, next_sequence());
      NEMLO_TRY_ASSIGN(std::int64_t changed,
                       db_.run("INSERT INTO reviews (id, user_id, data, server_ns, seq) "
                               "VALUES (?, ?, ?, ?, ?) ON CONFLICT (id) DO NOTHING",
                               review.at("id").get<std::string>(), user_id, data.dump(), now, seq));
      // A known id changes no row and adds 0. A batch of three with one already stored gives 2, so
      // a client may send a batch again.
      added += static_cast<int>(changed);
    }
    return added;
  });
}

common::Result<ModificationPage> Store::review_modifications(const std::string& user_id,
                                                             std::optional<common::Time> since,
                                                             std::int64_t after, int limit) {
  std::lock_guard lock(mutex_);
  return page_of("reviews", user_id, since, after, limit);
}

// ---- parameters, settings, installs --------------------------------------------------------

common::Status Store::set_fsrs_parameters(const std::string& user_id, const Json& parameters) {
  std::lock_guard lock(mutex_);
  // Replaces the whole set without comparing times, so the last call wins, unlike merge_settings.
  NEMLO_TRY(
      db_.run("INSERT INTO fsrs_parameters (user_id, data) VALUES (?1, ?2) "
              "ON CONFLICT (user_id) DO UPDATE SET data = ?2",
              user_id, parameters.dump()));
  return common::ok();
}

common::Result<std::optional<Json>> Store::fsrs_parameters(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  return db_.query_optional(
      "SELECT data FROM fsrs_parameters WHERE user_id = ?",
      [](const sqlite::Row& r) { return read_json(r, 0); }, user_id);
}

common::Result<Json> Store::merge_settings(const std::string& user_id,
                                           const std::vector<Json>& sent) {
  {
    // The block releases mutex_ before settings(), which locks it again.
    std::lock_guard lock(mutex_);
    for (const Json& setting : sent) {
      auto updated = common::parse_rfc3339(setting.at("updated_at").get<std::string>());
      if (!updated.ok()) return std::move(updated).error();
      // Each kind is settled on its own: the WHERE turns the update into nothing when the stored
      // time is later. With 200 stored, a setting of 150 is ignored and one of 200 or 250 replaces
      // it.
      NEMLO_TRY(
          db_.run("INSERT INTO user_settings (user_id, kind, updated_ns, data) "
                  "VALUES (?1, ?2, ?3, ?4) ON CONFLICT (user_id, kind) DO UPDATE SET "
                  "updated_ns = ?3, data = ?4 WHERE updated_ns <= ?3",
                  user_id, setting.at("kind").get<std::string>(), nanos(*updated), setting.dump()));
    }
  }
  // Returns all of the user's settings, including kinds that were not sent, so the client also
  // sees where the stored one won.
  return settings(user_id);
}

common::Result<Json> Store::settings(const std::string& user_id) {
  std::lock_guard lock(mutex_);
  NEMLO_TRY_ASSIGN(std::vector<Json> rows,
                   db_.query_all(
                       "SELECT data FROM user_settings WHERE user_id = ? ORDER BY kind",
                       [](const sqlite::Row& r) { return read_json(r, 0); }, user_id));
  // Starts as an array so that a user without settings gets [] and not null.
  Json list = Json::array();
  for (Json& row : rows) list.push_back(std::move(row));
  return Json{{"settings", std::move(list)}};
}

common::Result<Json> Store::upsert_install(const std::optional<std::string>& user_id,
                                           const Json& install) {
  std::lock_guard lock(mutex_);
  const std::string id = install.at("id").get<std::string>();
  NEMLO_TRY_ASSIGN(std::optional<Json> stored,
                   db_.query_optional(
                       "SELECT data FROM installs WHERE id = ?",
                       [](const sqlite::Row& r) { return read_json(r, 0); }, id));
  std::string now = time_text(common::clock::now());
  Json record = install;
  // The time of the first launch is carried over from the stored record. Both times are the
  // server's and replace whatever the client sent under these names.
  record["inserted_at"] = stored ? stored->value("inserted_at", now) : now;
  record["last_launch_at"] = now;
  // COALESCE keeps the known user when the install reports in without one; a launch by another
  // signed-in user replaces it.
  NEMLO_TRY(
      db_.run("INSERT INTO installs (id, user_id, data) VALUES (?1, ?2, ?3) "
              "ON CONFLICT (id) DO UPDATE SET user_id = COALESCE(?2, user_id), data = ?3",
              id, user_id, record.dump()));
  return record;
}

// ---- dictionary entries, feedback, events --------------------------------------------------

common::Status Store::put_entry(const Json& entry) {
  std::lock_guard lock(mutex_);
  // Cards hold only the entry's id and pick up its data when answered, so a replaced entry shows
  // in them at once. Their seq does not move, so it does not make them appear as changed.
  NEMLO_TRY(
      db_.run("INSERT INTO entries (id, data) VALUES (?1, ?2) "
              "ON CONFLICT (id) DO UPDATE SET data = ?2",
              entry.at("id").get<std::string>(), entry.dump()));
  return common::ok();
}

common::Result<std::optional<Json>> Store::entry(const std::string& entry_id) {
  std::lock_guard lock(mutex_);
  return db_.query_optional(
      "SELECT data FROM entries WHERE id = ?", [](const sqlite::Row& r) { return read_json(r, 0); },
      entry_id);
}

common::Result<Json> Store::add_feedback(const std::string& user_id, const Json& report,
                                         const Json& entry) {
  NEMLO_TRY_ASSIGN(Json user, profile(user_id));
  std::lock_guard lock(mutex_);
  // The entry and the user's name are copied into the record, so later edits to either leave the
  // report as it was filed.
  Json record = {{"entry", entry},
                 {"id", common::new_uuid_text()},
                 {"issue", report.at("issue")},
                 {"user", {{"id", user.at("id")}, {"username", user.at("username")}}}};
  if (report.contains("notes")) record["notes"] = report.at("notes");
  NEMLO_TRY(db_.run("INSERT INTO feedback (id, user_id, data) VALUES (?, ?, ?)",
                    record.at("id").get<std::string>(), user_id, record.dump()));
  return record;
}

common::Status Store::add_events(const std::optional<std::string>& user_id, const Json& batch) {
  std::lock_guard lock(mutex_);
  // The context is sent once per batch and copied into each event's row, so a row can be read
  // alone. Missing optional members become null, while "events" and each "name" are required,
  // since at() throws without them.
  Json context = batch.value("context", Json());
  for (const Json& event : batch.at("events")) {
    Json row = {{"context", context},
                {"name", event.at("name")},
                {"occurred_at", event.value("occurred_at", Json())},
                {"props", event.value("props", Json())},
                {"user_id", user_id ? Json(*user_id) : Json()}};
    NEMLO_TRY(db_.run("INSERT INTO events (user_id, data) VALUES (?, ?)", user_id, row.dump()));
  }
  return common::ok();
}

// Ordered by the table's own AUTOINCREMENT key, which is insertion order and has nothing to do
// with the `sequence` counter of cards and reviews.
common::Result<std::vector<Json>> Store::events() {
  std::lock_guard lock(mutex_);
  return db_.query_all("SELECT data FROM events ORDER BY seq",
                       [](const sqlite::Row& r) { return read_json(r, 0); });
}

// ---- crash reports ------------------------------------------------------------------------

common::Status Store::add_crash_report(const Json& report) {
  std::lock_guard lock(mutex_);
  NEMLO_TRY(db_.run("INSERT INTO crash_reports (data) VALUES (?)", report.dump()));
  return common::ok();
}

// Oldest first. A report whose text cannot be parsed comes back as null, so the list still has one
// item per row.
common::Result<std::vector<Json>> Store::crash_reports() {
  std::lock_guard lock(mutex_);
  return db_.query_all("SELECT data FROM crash_reports ORDER BY seq",
                       [](const sqlite::Row& r) { return read_json(r, 0); });
}

}  // namespace devserver

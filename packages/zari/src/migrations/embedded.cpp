// The nine embedded migrations of user.db: their names, up texts and down texts.
//
// Times written by this SQL use strftime('%Y-%m-%d %H:%M:%f+00:00', 'now'), the database's text
// form with 3 decimals. Keys are matched with substr() rather than LIKE, whose "_" would match any
// character.
#include "zari/schema_migrations.h"

namespace zari::schema {

namespace {

// Holds the SQL that builds the user database and changes it step by step, paired with the SQL
// that undoes most steps. The texts are gathered in one ordered table, which embedded_migrations
// hands out as a view. Order matters because later texts work on what earlier ones made: the card
// status step reads and drops a column created here, and the last step deletes settings keys that
// the step before it may have renamed. The sync_lease table gets its single row here, and its
// CHECK on the id admits no other.
constexpr std::string_view kUserDbInitUp = R"sql(
CREATE TABLE accounts (
    user_id TEXT NOT NULL PRIMARY KEY,
    email TEXT NOT NULL,
    token TEXT NOT NULL,
    synced_at TIMESTAMP,
    reviews_synced_at TIMESTAMP
);
CREATE TABLE cards (
    id TEXT NOT NULL PRIMARY KEY,
    user_id TEXT,
    entry_id TEXT NOT NULL,
    target_lang TEXT NOT NULL,
    srs_stage INTEGER NOT NULL DEFAULT 0,
    next_review_at TIMESTAMP,
    inserted_at TIMESTAMP NOT NULL,
    updated_at TIMESTAMP NOT NULL,
    deleted_at TIMESTAMP,
    synced_at TIMESTAMP,
    notes TEXT CHECK(length(notes) <= 500),
    original_url TEXT,
    original_page_title TEXT,
    original_sentence TEXT,
    stability DOUBLE,
    difficulty DOUBLE,
    last_reviewed_at TIMESTAMP
);
CREATE INDEX cards_user_id_idx ON cards (user_id);
CREATE INDEX cards_entry_id_idx ON cards (entry_id);
CREATE TABLE reviews (
    id TEXT NOT NULL PRIMARY KEY,
    card_id TEXT NOT NULL,
    rating INTEGER NOT NULL,
    reviewed_at TIMESTAMP NOT NULL,
    synced_at TIMESTAMP
);
CREATE INDEX reviews_card_id_idx ON reviews (card_id);
CREATE TABLE dictionaries (
    id INTEGER PRIMARY KEY NOT NULL,
    lang_alpha TEXT NOT NULL,
    lang_beta TEXT NOT NULL
);
CREATE UNIQUE INDEX dictionaries_lang_idx ON dictionaries (lang_alpha, lang_beta);
CREATE TABLE event_spool (
    id INTEGER PRIMARY KEY AUTOINCREMENT NOT NULL,
    name TEXT NOT NULL,
    occurred_at TIMESTAMP NOT NULL,
    props TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE settings (
    key TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL
);
CREATE TABLE sync_lease (
    id INTEGER PRIMARY KEY NOT NULL CHECK (id = 1),
    holder TEXT,
    expires_at TIMESTAMP
);
INSERT INTO sync_lease (id, holder, expires_at) VALUES (1, NULL, NULL);
)sql";

// SQLite drops a table's indexes along with it, so they need no statements of their own.
constexpr std::string_view kUserDbInitDown = R"sql(
DROP TABLE accounts;
DROP TABLE cards;
DROP TABLE reviews;
DROP TABLE dictionaries;
DROP TABLE event_spool;
DROP TABLE settings;
DROP TABLE sync_lease;
)sql";

// The order of statements matters. The new column first makes every card 'learning', then stage 8
// turns into 'known', and only cards still learning get a missing review time filled in. A stage 8
// card without a time becomes 'known' and keeps NULL, while a stage 3 card without one becomes due
// now. The old column goes last because the first UPDATE reads it.
constexpr std::string_view kCardStatusUp = R"sql(
ALTER TABLE cards ADD COLUMN status TEXT NOT NULL DEFAULT 'learning'
    CHECK(status IN ('learning', 'later', 'known'));
UPDATE cards SET status = 'known' WHERE srs_stage = 8;
UPDATE cards SET next_review_at = strftime('%Y-%m-%d %H:%M:%f+00:00', 'now')
    WHERE status = 'learning' AND next_review_at IS NULL;
ALTER TABLE cards DROP COLUMN srs_stage;
)sql";

// Only 'known' maps back to a stage. A card that was at stage 3 before the upgrade returns with 0,
// and so does a 'later' card.
constexpr std::string_view kCardStatusDown = R"sql(
ALTER TABLE cards ADD COLUMN srs_stage INTEGER NOT NULL DEFAULT 0;
UPDATE cards SET srs_stage = 8 WHERE status = 'known';
ALTER TABLE cards DROP COLUMN status;
)sql";

// SQLite accepts a NOT NULL column on a table with rows only if it has a non-null default. This
// one is the exact text that accepted_answers_from_db recognizes without parsing.
constexpr std::string_view kAcceptedAnswersUp =
    "ALTER TABLE cards ADD COLUMN accepted_answers TEXT NOT NULL DEFAULT '[]';\n";
constexpr std::string_view kAcceptedAnswersDown =
    "ALTER TABLE cards DROP COLUMN accepted_answers;\n";

// Both columns allow NULL, so reviews recorded before this step stay valid without a duration or
// mode.
constexpr std::string_view kReviewDurationModeUp = R"sql(
ALTER TABLE reviews ADD COLUMN duration_ms INTEGER;
ALTER TABLE reviews ADD COLUMN mode TEXT;
)sql";
constexpr std::string_view kReviewDurationModeDown = R"sql(
ALTER TABLE reviews DROP COLUMN mode;
ALTER TABLE reviews DROP COLUMN duration_ms;
)sql";

constexpr std::string_view kAccountUsernameUp =
    "ALTER TABLE accounts ADD COLUMN username TEXT NOT NULL DEFAULT '';\n";
constexpr std::string_view kAccountUsernameDown = "ALTER TABLE accounts DROP COLUMN username;\n";

constexpr std::string_view kUserSettingsUp = R"sql(
CREATE TABLE user_settings (
    kind TEXT PRIMARY KEY NOT NULL,
    value TEXT NOT NULL,
    updated_at TIMESTAMP NOT NULL,
    pending INTEGER NOT NULL DEFAULT 0
);
)sql";
constexpr std::string_view kUserSettingsDown = "DROP TABLE user_settings;\n";

// Only synced_at is cleared; reviews_synced_at keeps its value. The old times are not saved
// anywhere, which leaves nothing for a down text to restore.
constexpr std::string_view kResetCardPullCursorUp = "UPDATE accounts SET synced_at = NULL;\n";

// A review takes its card's owner. If the card is gone or has no owner, it takes the first
// account, and with no account it stays NULL. The settings key gains that account as a suffix, so
// for user u1 it becomes 'fsrs_parameters:u1'. The EXISTS test matters because without an account
// the joined key would be NULL, which the key column rejects.
constexpr std::string_view kReviewUserIdUp = R"sql(
ALTER TABLE reviews ADD COLUMN user_id TEXT;
UPDATE reviews SET user_id = coalesce(
    (SELECT cards.user_id FROM cards WHERE cards.id = reviews.card_id),
    (SELECT accounts.user_id FROM accounts ORDER BY accounts.rowid LIMIT 1));
UPDATE settings
    SET key = 'fsrs_parameters:' || (SELECT user_id FROM accounts ORDER BY rowid LIMIT 1)
    WHERE key = 'fsrs_parameters' AND EXISTS (SELECT 1 FROM accounts);
)sql";
// The prefix with its colon is 16 characters long. Keys of several users all shrink to the same
// primary key, so OR REPLACE lets one row survive where a plain UPDATE would fail on the second.
constexpr std::string_view kReviewUserIdDown = R"sql(
UPDATE OR REPLACE settings SET key = 'fsrs_parameters'
    WHERE substr(key, 1, 16) = 'fsrs_parameters:';
ALTER TABLE reviews DROP COLUMN user_id;
)sql";

// Both forms are matched because the bare key survives the previous step when there was no
// account.
constexpr std::string_view kDropDeviceTrainedParametersUp = R"sql(
DELETE FROM settings
    WHERE key = 'fsrs_parameters' OR substr(key, 1, 16) = 'fsrs_parameters:';
)sql";

// The names sort as text in the same order as the entries, and a new step belongs at the end. An
// empty down text marks a step that only cleared or deleted data.
constexpr Migration kMigrations[] = {
    {"2026-08-15-000001_user_db_init", kUserDbInitUp, kUserDbInitDown},
    {"2026-08-23-000001_card_status", kCardStatusUp, kCardStatusDown},
    {"2026-09-02-000001_card_accepted_answers", kAcceptedAnswersUp, kAcceptedAnswersDown},
    {"2026-09-07-000001_review_duration_mode", kReviewDurationModeUp, kReviewDurationModeDown},
    {"2026-09-12-000001_account_username", kAccountUsernameUp, kAccountUsernameDown},
    {"2026-09-12-000002_user_settings", kUserSettingsUp, kUserSettingsDown},
    {"2026-09-17-000001_reset_card_pull_cursor", kResetCardPullCursorUp, ""},
    {"2026-09-17-000002_review_user_id", kReviewUserIdUp, kReviewUserIdDown},
    {"2026-09-18-000001_drop_device_trained_parameters", kDropDeviceTrainedParametersUp, ""},
};

}  // namespace

// The span views a constant array with static storage, so callers may keep it for the life of the
// program.
std::span<const Migration> embedded_migrations() {
  return kMigrations;
}

}  // namespace zari::schema

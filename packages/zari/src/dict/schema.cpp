// The built-in script of dictionary.db's schema version 3.
//
// The text is the shared format of the program and of artifact producers: changing a byte changes
// what installed dictionaries must hold.
#include "zari/dict/schema.h"

namespace zari::dict::schema {

namespace {
// The FTS5 tables use external content: they hold the index and read column values from the
// content table by rowid, which is its INTEGER PRIMARY KEY. SQLite doesn't keep the two in step,
// so the triggers do. A 'delete' insert must carry the values that were indexed, or stale terms
// stay behind; an update therefore removes the old values before adding the new. Changing headword
// "cat" to "dog" on id 7 deletes (7, "cat"), then inserts (7, "dog"). entry_id is UNINDEXED, so
// the search can read it from a match without its text being searchable.
constexpr std::string_view kScript = R"sql(PRAGMA user_version = 3;

CREATE TABLE entries (
    id INTEGER PRIMARY KEY,
    uuid TEXT NOT NULL UNIQUE,
    lang TEXT NOT NULL,
    headword TEXT NOT NULL,
    updated_at BIGINT NOT NULL,
    frequency_rank INTEGER
);

CREATE TABLE entry_blobs (
    entry_id INTEGER PRIMARY KEY REFERENCES entries(id) ON DELETE CASCADE,
    blob BLOB NOT NULL
);

CREATE TABLE inflection_texts (
    id INTEGER PRIMARY KEY,
    entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    text TEXT NOT NULL
);
CREATE INDEX inflection_texts_entry_id_idx ON inflection_texts(entry_id);

CREATE TABLE readings (
    id INTEGER PRIMARY KEY,
    entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    reading TEXT NOT NULL,
    position INTEGER NOT NULL
);
CREATE INDEX readings_entry_id_idx ON readings(entry_id);

CREATE TABLE inflection_readings (
    id INTEGER PRIMARY KEY,
    entry_id INTEGER NOT NULL REFERENCES entries(id) ON DELETE CASCADE,
    reading TEXT NOT NULL
);
CREATE INDEX inflection_readings_entry_id_idx ON inflection_readings(entry_id);

CREATE TABLE languages (
    name TEXT PRIMARY KEY,
    synced_at BIGINT,
    synced_id TEXT
) WITHOUT ROWID;

CREATE VIRTUAL TABLE entries_fts USING fts5(
    headword,
    content='entries'
);

CREATE TRIGGER insert_entries_fts AFTER INSERT ON entries
BEGIN
    INSERT INTO entries_fts(rowid, headword) VALUES (new.id, new.headword);
END;

CREATE TRIGGER update_entries_fts AFTER UPDATE ON entries
BEGIN
    INSERT INTO entries_fts(entries_fts, rowid, headword)
    VALUES ('delete', old.id, old.headword);
    INSERT INTO entries_fts(rowid, headword) VALUES (new.id, new.headword);
END;

CREATE TRIGGER delete_entries_fts AFTER DELETE ON entries
BEGIN
    INSERT INTO entries_fts(entries_fts, rowid, headword)
    VALUES ('delete', old.id, old.headword);
END;

CREATE VIRTUAL TABLE inflections_fts USING fts5(
    text,
    entry_id UNINDEXED,
    content='inflection_texts'
);

CREATE TRIGGER insert_inflections_fts AFTER INSERT ON inflection_texts
BEGIN
    INSERT INTO inflections_fts(rowid, text, entry_id)
    VALUES (new.id, new.text, new.entry_id);
END;

CREATE TRIGGER update_inflections_fts AFTER UPDATE ON inflection_texts
BEGIN
    INSERT INTO inflections_fts(inflections_fts, rowid, text, entry_id)
    VALUES ('delete', old.id, old.text, old.entry_id);
    INSERT INTO inflections_fts(rowid, text, entry_id)
    VALUES (new.id, new.text, new.entry_id);
END;

CREATE TRIGGER delete_inflections_fts AFTER DELETE ON inflection_texts
BEGIN
    INSERT INTO inflections_fts(inflections_fts, rowid, text, entry_id)
    VALUES ('delete', old.id, old.text, old.entry_id);
END;

CREATE VIRTUAL TABLE readings_fts USING fts5(
    reading,
    entry_id UNINDEXED,
    content='readings'
);

CREATE TRIGGER insert_readings_fts AFTER INSERT ON readings
BEGIN
    INSERT INTO readings_fts(rowid, reading, entry_id)
    VALUES (new.id, new.reading, new.entry_id);
END;

CREATE TRIGGER update_readings_fts AFTER UPDATE ON readings
BEGIN
    INSERT INTO readings_fts(readings_fts, rowid, reading, entry_id)
    VALUES ('delete', old.id, old.reading, old.entry_id);
    INSERT INTO readings_fts(rowid, reading, entry_id)
    VALUES (new.id, new.reading, new.entry_id);
END;

CREATE TRIGGER delete_readings_fts AFTER DELETE ON readings
BEGIN
    INSERT INTO readings_fts(readings_fts, rowid, reading, entry_id)
    VALUES ('delete', old.id, old.reading, old.entry_id);
END;

CREATE VIRTUAL TABLE inflection_readings_fts USING fts5(
    reading,
    entry_id UNINDEXED,
    content='inflection_readings'
);

CREATE TRIGGER insert_inflection_readings_fts AFTER INSERT ON inflection_readings
BEGIN
    INSERT INTO inflection_readings_fts(rowid, reading, entry_id)
    VALUES (new.id, new.reading, new.entry_id);
END;

CREATE TRIGGER update_inflection_readings_fts AFTER UPDATE ON inflection_readings
BEGIN
    INSERT INTO inflection_readings_fts(inflection_readings_fts, rowid, reading, entry_id)
    VALUES ('delete', old.id, old.reading, old.entry_id);
    INSERT INTO inflection_readings_fts(rowid, reading, entry_id)
    VALUES (new.id, new.reading, new.entry_id);
END;

CREATE TRIGGER delete_inflection_readings_fts AFTER DELETE ON inflection_readings
BEGIN
    INSERT INTO inflection_readings_fts(inflection_readings_fts, rowid, reading, entry_id)
    VALUES ('delete', old.id, old.reading, old.entry_id);
END;
)sql";
}  // namespace

// The view refers to static storage and stays valid for the whole run. The text holds many
// statements, and the trigger bodies have semicolons of their own, so it must be run by something
// that parses SQL and not be split at each semicolon. No CREATE has IF NOT EXISTS, so a second run
// on the same database fails at the first table. The cascades act only on connections with
// foreign_keys on, which the script doesn't set. It also inserts no languages rows, while
// set_checkpoint only updates existing ones, so they must be added separately.
std::string_view script() {
  return kScript;
}

}  // namespace zari::dict::schema

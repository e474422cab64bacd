// The encrypted file format: a file written elsewhere opens, wrong keys and changed bytes fail,
// unkeyed files are refused, nothing readable reaches the disk, a torn WAL frame is survived,
// keys are derived once per salt and anew for a file replaced in place, every page image has its
// own IV, page 1 keeps the format's reserve, rollback-journal pages come back decrypted, and
// every file is created readable by its owner alone.
#include "sqlite/cipher_vfs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "cipher/key_store.h"
#include "sqlite/native.h"
#include "store_test_support.h"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kFixturePassphrase = "c2FtcGxlLWZpeHR1cmUta2V5LWZvci1kZXZlbG9wZXI=";
constexpr const char* kPassphrase = "dGVzdC1wYXNzcGhyYXNlLW9mLXRoZS1zdG9yZS10ZXN0cw==";

std::string text_of(Connection& connection, const std::string& sql) {
  auto value = connection.query_one(sql, [](const Row& row) { return row.text(0); });
  return value.ok() ? *value : "error: " + value.error().chain();
}

// A keyed database with `rows` rows of table t(id, body), closed and checkpointed.
void write_database(const std::string& path, int rows, const std::string& body = "row") {
  auto connection = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(connection.ok()) << connection.error().chain();
  ASSERT_TRUE(connection->execute("CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT)").ok());
  auto transaction = Transaction::begin(*connection);
  for (int i = 1; i <= rows; ++i) {
    ASSERT_TRUE(connection->run("INSERT INTO t VALUES (?, ?)", i, body + std::to_string(i)).ok());
  }
  ASSERT_TRUE(transaction->commit().ok());
}

TEST(CipherVfs, OpensTheSharedFixtureWithRowsAndFullTextIndex) {
  TempDir dir;
  fs::copy_file(fs::path(NEMLO_TEST_DATA_DIR) / "sqlcipher4_words.db", dir.file("words.db"));
  auto connection = native::establish_encrypted(dir.file("words.db"), kFixturePassphrase);
  ASSERT_TRUE(connection.ok()) << connection.error().chain();
  Connection& db = *connection;
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM words"), 2000);
  EXPECT_EQ(
      text_of(db, "SELECT headword || '/' || reading || '/' || gloss FROM words WHERE id = 1"),
      "食べる/たべる/to eat");
  EXPECT_EQ(text_of(db, "SELECT gloss FROM words WHERE id = 2 AND reading IS NULL"),
            "a frozen \"dessert\" it's sweet");
  EXPECT_EQ(*count_of(db, "SELECT sum(length(gloss)) FROM words"), 81987);
  EXPECT_EQ(*count_of(db, "SELECT rowid FROM words_fts WHERE words_fts MATCH '\"ice\"*'"), 2);
  EXPECT_EQ(*count_of(db, "SELECT count(*) FROM notes"), 50);
  EXPECT_EQ(text_of(db, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(text_of(db, "PRAGMA main.encryption_state"), "keyed");
}

TEST(CipherVfs, WrongKeyOrChangedByteIsAnErrorNeverRows) {
  TempDir dir;
  write_database(dir.file("a.db"), 3000);
  {
    auto wrong = native::establish_encrypted(dir.file("a.db"), kFixturePassphrase);
    ASSERT_TRUE(wrong.ok());
    auto rows = count_of(*wrong, "SELECT count(*) FROM t");
    ASSERT_FALSE(rows.ok());
    EXPECT_EQ(error_code(rows.error()), SQLITE_NOTADB);
    EXPECT_NE(rows.error().message().find("file is not a database"), std::string::npos);
  }
  // Change one byte in the ciphertext, the IV or the HMAC of page 2.
  for (std::size_t offset : {4096u + 100u, 4096u + 4020u, 4096u + 4090u}) {
    std::string bytes = read_file(dir.file("a.db"));
    ASSERT_GE(bytes.size(), 8192u);
    write_file(dir.file("b.db"), bytes);
    std::string changed = bytes;
    changed[offset] = static_cast<char>(changed[offset] ^ 0x01);
    write_file(dir.file("b.db"), changed);
    auto connection = native::establish_encrypted(dir.file("b.db"), kPassphrase);
    ASSERT_TRUE(connection.ok());
    auto rows =
        connection->query_all("SELECT body FROM t", [](const Row& row) { return row.text(0); });
    ASSERT_FALSE(rows.ok()) << "offset " << offset;
    EXPECT_EQ(error_code(rows.error()), SQLITE_CORRUPT) << rows.error().chain();
  }
}

TEST(CipherVfs, RefusesAFileThatIsNeitherKeyedNorDeclaredPlain) {
  TempDir dir;
  write_database(dir.file("a.db"), 3);
  ASSERT_TRUE(cipher::register_vfs().ok());
  auto unkeyed =
      Connection::open_with_vfs(cipher::file_uri(dir.file("a.db")),
                                SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI, cipher::kVfsName);
  ASSERT_TRUE(unkeyed.ok());
  auto rows = count_of(*unkeyed, "SELECT count(*) FROM t");
  ASSERT_FALSE(rows.ok());
  EXPECT_EQ(error_code(rows.error()), SQLITE_AUTH);
  auto created = unkeyed->execute("CREATE TABLE u (x)");
  EXPECT_FALSE(created.ok());
  EXPECT_EQ(text_of(*unkeyed, "PRAGMA main.encryption_state"), "unkeyed");
  EXPECT_FALSE(native::check_encrypted(*unkeyed, "main").ok());

  // Without the VFS the key pragma does nothing; the check notices.
  auto plain = Connection::open(dir.file("plain.db"));
  ASSERT_TRUE(plain->execute("PRAGMA key = 'x'").ok());
  EXPECT_FALSE(native::check_encrypted(*plain, "main").ok());
}

TEST(CipherVfs, AttachesPlainAndKeyedFiles) {
  TempDir dir;
  write_database(dir.file("keyed.db"), 5);
  {
    auto plain = Connection::open(dir.file("plain.db"));
    ASSERT_TRUE(plain->execute("CREATE TABLE p (x); INSERT INTO p VALUES (1), (2);").ok());
  }
  auto connection = native::establish_encrypted(dir.file("main.db"), kPassphrase);
  ASSERT_TRUE(connection.ok());
  ASSERT_TRUE(native::attach(*connection, dir.file("plain.db"), "src", false).ok());
  EXPECT_EQ(*count_of(*connection, "SELECT count(*) FROM src.p"), 2);
  EXPECT_EQ(text_of(*connection, "PRAGMA src.encryption_state"), "plain");
  ASSERT_TRUE(
      native::attach_with_passphrase(*connection, dir.file("keyed.db"), "other", kPassphrase).ok());
  EXPECT_EQ(*count_of(*connection, "SELECT count(*) FROM other.t"), 5);
  EXPECT_TRUE(native::check_encrypted(*connection, "other").ok());
  // A wrong key for the attached file fails the ATTACH itself.
  auto wrong = native::attach_with_passphrase(*connection, dir.file("keyed.db"), "third",
                                              kFixturePassphrase);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(error_code(wrong.error()), SQLITE_NOTADB);
  EXPECT_FALSE(native::attach(*connection, dir.file("x.db"), "bad name; --", false).ok());
  // The plain file stayed plain.
  EXPECT_EQ(read_file(dir.file("plain.db")).substr(0, 15), "SQLite format 3");
}

TEST(CipherVfs, SurvivesATornWalFrame) {
  TempDir dir;
  std::string path = dir.file("w.db");
  auto writer = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(writer.ok());
  ASSERT_TRUE(writer
                  ->execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0;"
                            "CREATE TABLE t (id INTEGER PRIMARY KEY, body TEXT);")
                  .ok());
  for (int i = 1; i <= 20; ++i) {
    ASSERT_TRUE(writer->run("INSERT INTO t VALUES (?, ?)", i, std::string(300, 'a')).ok());
  }
  // Copy the files as a crash would leave them, the last frame torn half-way.
  std::string wal = read_file(path + "-wal");
  ASSERT_GT(wal.size(), 32u + 3 * 4120u);
  fs::create_directories(dir.path() / "crash");
  std::string copy = (dir.path() / "crash" / "w.db").string();
  write_file(copy, read_file(path));
  std::string torn = wal.substr(0, wal.size() - 2000);
  torn.resize(wal.size(), '\x5a');
  write_file(copy + "-wal", torn);

  auto reopened = native::establish_encrypted(copy, kPassphrase);
  ASSERT_TRUE(reopened.ok());
  auto rows = count_of(*reopened, "SELECT count(*) FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error().chain();
  EXPECT_EQ(*rows, 19);  // the commit in the torn frame is lost, every earlier one kept
  EXPECT_EQ(text_of(*reopened, "PRAGMA integrity_check"), "ok");
}

TEST(CipherVfs, DerivesKeysOncePerSaltAndAgainForAReplacedFile) {
  TempDir dir;
  std::string path = dir.file("k.db");
  write_database(path, 10);
  auto first = native::establish_encrypted(path, kPassphrase);
  ASSERT_EQ(*count_of(*first, "SELECT count(*) FROM t"), 10);
  std::size_t before = cipher::derivation_count();
  {
    auto second = native::establish_encrypted(path, kPassphrase);
    ASSERT_EQ(*count_of(*second, "SELECT count(*) FROM t"), 10);
  }
  EXPECT_EQ(cipher::derivation_count(), before);

  // A new file in its place has a new salt: keys are derived for it.
  write_database(dir.file("new.db"), 7);
  fs::rename(dir.file("new.db"), path);
  std::size_t after_write = cipher::derivation_count();
  auto third = native::establish_encrypted(path, kPassphrase);
  EXPECT_EQ(*count_of(*third, "SELECT count(*) FROM t"), 7);
  EXPECT_EQ(cipher::derivation_count(), after_write + 1);
}

// Key inputs that would silently do something else than asked are refused, and the file keeps
// opening with its passphrase afterwards.
TEST(CipherVfs, RefusesRekeyRawKeysAndEmptyPassphrases) {
  TempDir dir;
  std::string path = dir.file("r.db");
  write_database(path, 3);
  auto db = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(db.ok());
  struct Refused {
    const char* statement;
    const char* message;
  };
  for (const Refused& refused : {
           Refused{"PRAGMA rekey = 'another-passphrase'", "changing the key"},
           Refused{"PRAGMA hexrekey = '00ff'", "changing the key"},
           Refused{"PRAGMA hexkey = '00ff'", "raw keys"},
           Refused{"PRAGMA key = "
                   "\"x'2DD29CA851E7B56E4697B0E1F08507293D761A05CE4D1B628663F411A8086D99'\"",
                   "raw keys (x'...')"},
       }) {
    SCOPED_TRACE(refused.statement);
    auto status = db->execute(refused.statement);
    ASSERT_FALSE(status.ok());
    EXPECT_NE(status.error().chain().find(refused.message), std::string::npos)
        << status.error().chain();
  }
  EXPECT_EQ(*count_of(*db, "SELECT count(*) FROM t"), 3);
  auto reopened = native::establish_encrypted(path, kPassphrase);
  EXPECT_EQ(*count_of(*reopened, "SELECT count(*) FROM t"), 3);

  auto empty = native::establish_encrypted(dir.file("empty.db"), "");
  ASSERT_FALSE(empty.ok());
  EXPECT_NE(empty.error().chain().find("the one given is empty"), std::string::npos);
  auto attached = native::attach_with_passphrase(*db, dir.file("other.db"), "other", "");
  ASSERT_FALSE(attached.ok());
  EXPECT_NE(attached.error().chain().find("the one given is empty"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir.file("empty.db")) && fs::file_size(dir.file("empty.db")) > 0);
}

// Keys and the fingerprint of their (passphrase, salt) pair live only while a file uses them.
TEST(CipherVfs, ForgetsKeysWhenTheLastFileCloses) {
  TempDir dir;
  std::size_t before = cipher::cached_key_sets();
  write_database(dir.file("a.db"), 2);
  EXPECT_EQ(cipher::cached_key_sets(), before);
  {
    auto db = native::establish_encrypted(dir.file("a.db"), kPassphrase);
    ASSERT_EQ(*count_of(*db, "SELECT count(*) FROM t"), 2);
    EXPECT_EQ(cipher::cached_key_sets(), before + 1);
  }
  EXPECT_EQ(cipher::cached_key_sets(), before);
}

// The 16-byte IV stored in page `pgno` of a file's bytes.
std::string stored_iv(const std::string& bytes, std::size_t pgno) {
  return bytes.substr((pgno - 1) * 4096 + 4016, 16);
}

// Every page image is sealed under its own random IV, and a page written again gets a new one.
TEST(CipherVfs, EveryStoredPageHasItsOwnIv) {
  TempDir dir;
  std::string path = dir.file("iv.db");
  write_database(path, 2000);
  std::string before = read_file(path);
  ASSERT_GT(before.size(), 5 * 4096u);
  std::set<std::string> ivs;
  for (std::size_t pgno = 1; pgno <= before.size() / 4096; ++pgno) {
    std::string iv = stored_iv(before, pgno);
    EXPECT_NE(iv, std::string(16, '\0')) << "page " << pgno;
    EXPECT_TRUE(ivs.insert(iv).second) << "page " << pgno << " repeats an IV";
  }
  {
    auto db = native::establish_encrypted(path, kPassphrase);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("UPDATE t SET body = 'rewritten' WHERE id = 1000").ok());
  }
  std::string after = read_file(path);
  ASSERT_EQ(after.size(), before.size());
  std::size_t rewritten = 0;
  for (std::size_t pgno = 1; pgno <= after.size() / 4096; ++pgno) {
    if (after.compare((pgno - 1) * 4096, 4096, before, (pgno - 1) * 4096, 4096) == 0) continue;
    ++rewritten;
    EXPECT_EQ(ivs.count(stored_iv(after, pgno)), 0u) << "page " << pgno << " kept an old IV";
  }
  EXPECT_GE(rewritten, 2u);  // page 1 (its change counter) and the row's page
}

// Page 1 must keep the format's 80 reserved bytes (the IV and the HMAC); a layout with another
// reserve is refused when page 1 is written, and the file stays as it was.
TEST(CipherVfs, RefusesAPageOneWithAnotherReserve) {
  TempDir dir;
  ASSERT_TRUE(cipher::register_vfs().ok());
  // A new file keyed without its reserve being set: SQLite would lay it out with none.
  auto bare = Connection::open_with_vfs(
      cipher::file_uri(dir.file("bare.db")),
      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, cipher::kVfsName);
  ASSERT_TRUE(bare.ok());
  ASSERT_TRUE(bare->execute(std::string("PRAGMA key = '") + kPassphrase + "'").ok());
  auto created = bare->execute("CREATE TABLE t (x)");
  ASSERT_FALSE(created.ok());
  EXPECT_EQ(error_code(created.error()) & 0xff, SQLITE_IOERR) << created.error().chain();

  // An existing file rebuilt with a larger reserve.
  std::string path = dir.file("r.db");
  write_database(path, 300);
  auto db = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(db.ok());
  int reserve = 96;
  ASSERT_EQ(sqlite3_file_control(db->handle(), "main", SQLITE_FCNTL_RESERVE_BYTES, &reserve),
            SQLITE_OK);
  auto vacuumed = db->execute("VACUUM");
  ASSERT_FALSE(vacuumed.ok());
  EXPECT_EQ(error_code(vacuumed.error()) & 0xff, SQLITE_IOERR) << vacuumed.error().chain();
  auto reopened = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(reopened.ok());
  EXPECT_EQ(text_of(*reopened, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(*count_of(*reopened, "SELECT count(*) FROM t"), 300);
}

// A file overwritten in place by another one (another salt) while a connection has it open is
// read with the keys of the new salt: the connection sees the new rows, never an error.
TEST(CipherVfs, AFileReplacedInPlaceIsReadWithItsNewKeys) {
  TempDir dir;
  std::string path = dir.file("k.db");
  write_database(path, 10);
  auto open = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(open.ok());
  ASSERT_EQ(*count_of(*open, "SELECT count(*) FROM t"), 10);

  std::string other = dir.file("other.db");
  write_database(other, 7, "other");
  {
    // One more commit, so the two files' change counters differ.
    auto db = native::establish_encrypted(other, kPassphrase);
    ASSERT_TRUE(db->run("INSERT INTO t VALUES (8, 'other8')").ok());
  }
  std::string replacement = read_file(other);
  ASSERT_NE(replacement.substr(0, 16), read_file(path).substr(0, 16)) << "salts must differ";
  write_file(path, replacement);  // the same file, new bytes

  auto rows = count_of(*open, "SELECT count(*) FROM t");
  ASSERT_TRUE(rows.ok()) << rows.error().chain();
  EXPECT_EQ(*rows, 8);
  EXPECT_EQ(text_of(*open, "SELECT body FROM t WHERE id = 8"), "other8");
  EXPECT_EQ(text_of(*open, "PRAGMA integrity_check"), "ok");
}

// The rollback journal holds page images encrypted, and they come back decrypted: a transaction
// whose pages spilled into the file (a tiny cache) rolls back to exactly the rows before it.
TEST(CipherVfs, RollbackJournalPagesComeBackDecrypted) {
  TempDir dir;
  std::string path = dir.file("j.db");
  const std::string marker = "JOURNALED-ROW-";
  write_database(path, 1500, marker);
  auto db = native::establish_encrypted(path, kPassphrase);
  ASSERT_TRUE(db.ok());
  ASSERT_EQ(text_of(*db, "PRAGMA journal_mode = DELETE"), "delete");
  ASSERT_TRUE(db->execute("PRAGMA cache_size = 4").ok());
  const std::string sum_before =
      text_of(*db, "SELECT sum(length(body)) || ':' || max(body) FROM t");
  const std::string file_before = read_file(path);

  ASSERT_TRUE(db->execute("BEGIN").ok());
  ASSERT_TRUE(db->execute("UPDATE t SET body = 'changed' || body").ok());
  ASSERT_TRUE(db->execute("DELETE FROM t WHERE id % 3 = 0").ok());
  std::string journal = read_file(path + "-journal");
  EXPECT_GT(journal.size(), 8 * 4096u) << "the transaction's old pages are in the journal";
  EXPECT_EQ(journal.find(marker), std::string::npos) << "a journal page was stored readable";
  const std::string file_during = read_file(path);
  EXPECT_NE(file_during, file_before) << "the tiny cache spilled changed pages into the file";
  EXPECT_EQ(file_during.find("changed"), std::string::npos);
  ASSERT_TRUE(db->execute("ROLLBACK").ok());

  EXPECT_EQ(text_of(*db, "SELECT sum(length(body)) || ':' || max(body) FROM t"), sum_before);
  EXPECT_EQ(*count_of(*db, "SELECT count(*) FROM t"), 1500);
  EXPECT_EQ(text_of(*db, "PRAGMA integrity_check"), "ok");
  auto reopened = native::establish_encrypted(path, kPassphrase);
  EXPECT_EQ(*count_of(*reopened, "SELECT count(*) FROM t WHERE body LIKE 'changed%'"), 0);
  EXPECT_EQ(text_of(*reopened, "PRAGMA integrity_check"), "ok");
}

// The files hold the user's data: whatever the process's umask lets through, only the owner may
// read them, the shared memory and journals included.
TEST(CipherVfs, CreatesEveryFileReadableByItsOwnerAlone) {
  TempDir dir;
  const mode_t umask_before = ::umask(022);
  {
    auto pool = native::create_pool(dir.file("user.db"), dir.file("dictionary.db"), 1, {},
                                    [] { return common::SecretText(kPassphrase); });
    ASSERT_TRUE(pool.ok()) << pool.error().chain();
    auto connection = (*pool)->get();
    ASSERT_TRUE(connection.ok());
    ASSERT_TRUE((*connection)->execute("CREATE TABLE main.t (x); CREATE TABLE dict.t (x)").ok());
    auto journaled = native::establish_encrypted(dir.file("journaled.db"), kPassphrase);
    ASSERT_TRUE(journaled.ok());
    ASSERT_EQ(text_of(*journaled, "PRAGMA journal_mode = PERSIST"), "persist");
    ASSERT_TRUE(journaled->execute("CREATE TABLE t (x)").ok());

    for (const char* name :
         {"user.db", "user.db-wal", "user.db-shm", "dictionary.db", "dictionary.db-wal",
          "dictionary.db-shm", "journaled.db", "journaled.db-journal"}) {
      struct stat info {};
      ASSERT_EQ(::stat(dir.file(name).c_str(), &info), 0) << name;
      EXPECT_EQ(info.st_mode & 0777, 0600u) << name;
    }
  }
  ::umask(umask_before);
}

TEST(CipherVfs, UriKeepsEveryPathByteLiteral) {
  EXPECT_EQ(cipher::file_uri("/a/it's %?#/b.db"), "file:///a/it's %25%3F%23/b.db");
  EXPECT_EQ(cipher::file_uri("rel/x.db", "abc"), "file:rel/x.db?key_ref=abc");
}

}  // namespace
}  // namespace sqlite

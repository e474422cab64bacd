// Leftover WALs with damaged tails: a file whose WAL was cut or damaged after a crash opens
// without error with exactly the transactions committed before the damage, as plain SQLite's do.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

#include "sqlite/native.h"
#include "store_test_support.h"

namespace sqlite {
namespace {

namespace fs = std::filesystem;
using testing::count_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Builds one encrypted database whose five commits exist only in its WAL, then runs a table of
// damage functions against it. Each case alters a fresh copy of the WAL, writes it beside the
// database in an emptied directory and opens the pair, which makes SQLite replay the WAL. The rows
// found are compared with the commit count that the damage function returned. Damage is placed by
// the WAL sizes recorded after each commit.
constexpr const char* kPassphrase = "dGVlpB6nBEQpsVftIQDxGJ1pJCPuQT8hdK6rUW63XDT9ny==";
constexpr std::size_t kFrame = 24 + 4096;
constexpr int kCommits = 5;
constexpr int kRowsPerCommit = 30;

Connection keyed(const std::string& path) {
  auto connection = native::establish_encrypted(path, kPassphrase);
  EXPECT_TRUE(connection.ok()) << connection.error().chain();
  // With automatic checkpoints on, commits could move into the database file, where damage to the
  // WAL no longer removes them.
  EXPECT_TRUE(connection->execute("PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0").ok());
  return std::move(connection).value();
}

// A frame header starts with its page number, big-endian: bytes 00 00 01 02 give 258. The cast to
// an unsigned byte stops values from 0x80 up being sign-extended.
std::uint32_t pgno_of_frame(const std::string& wal, std::size_t frame_start) {
  auto byte = [&](std::size_t i) { return std::uint32_t{static_cast<std::uint8_t>(wal[i])}; };
  return byte(frame_start) << 24 | byte(frame_start + 1) << 16 | byte(frame_start + 2) << 8 |
         byte(frame_start + 3);
}

// A database and its WAL as a crash leaves them: kCommits transactions only in the WAL, and the
// WAL's size after each of them (ends[0]: before the first).
struct LeftoverWal {
  std::string db;
  std::string wal;
  std::vector<std::size_t> ends;
};

LeftoverWal make_leftover(const TempDir& dir) {
  std::string path = dir.file("source.db");
  Connection db = keyed(path);
  // Moves the table definition into the database file and empties the WAL, so the table exists
  // however much of the WAL is lost.
  EXPECT_TRUE(db.execute("CREATE TABLE t (id INTEGER PRIMARY KEY, commit_no INTEGER, body TEXT);"
                         "PRAGMA wal_checkpoint(TRUNCATE)")
                  .ok());
  LeftoverWal leftover;
  leftover.ends.push_back(fs::exists(path + "-wal") ? fs::file_size(path + "-wal") : 0);
  for (int commit = 1; commit <= kCommits; ++commit) {
    auto transaction = Transaction::begin(db);
    for (int row = 0; row < kRowsPerCommit; ++row) {
      EXPECT_TRUE(db.run("INSERT INTO t (commit_no, body) VALUES (?, ?)", commit,
                         std::string(300, static_cast<char>('a' + row % 26)))
                      .ok());
    }
    EXPECT_TRUE(transaction->commit().ok());
    leftover.ends.push_back(fs::file_size(path + "-wal"));
  }
  // Copied while the writer still has them open: nothing has been checkpointed.
  leftover.db = read_file(path);
  // Must happen before `db` closes on return: the last connection to close checkpoints and removes
  // the WAL.
  leftover.wal = read_file(path + "-wal");
  return leftover;
}

struct TailCase {
  const char* name;
  // Damages the WAL; returns how many commits must survive.
  int (*damage)(std::string& wal, const std::vector<std::size_t>& ends);
};

// `from` must be a frame boundary after the WAL's 32-byte header, since the search steps by whole
// frames.
std::size_t first_page1_frame(const std::string& wal, std::size_t from, std::size_t to) {
  for (std::size_t start = from; start + kFrame <= to; start += kFrame) {
    if (pgno_of_frame(wal, start) == 1) return start;
  }
  ADD_FAILURE() << "no page-1 frame in the third commit";
  return from;
}

const TailCase kTailCases[] = {
    {"cut inside the last frame's header",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       // Leaves 10 of the 24 header bytes. The last frame carries the fifth transaction's commit
       // mark, so losing it drops all 30 of that commit's rows.
       wal.resize(ends[kCommits] - kFrame + 10);
       return kCommits - 1;
     }},
    {"cut inside the last frame's page",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       wal.resize(ends[kCommits] - 1000);
       return kCommits - 1;
     }},
    {"last frame zeroed",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       std::fill(wal.begin() + static_cast<long>(ends[kCommits] - kFrame), wal.end(), '\0');
       return kCommits - 1;
     }},
    {"last frame random",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       std::mt19937 random(7);
       for (std::size_t i = ends[kCommits] - kFrame; i < wal.size(); ++i)
         wal[i] = static_cast<char>(random());
       return kCommits - 1;
     }},
    {"a page-1 frame of the third commit damaged",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       // Skips the 24-byte header to flip one bit of page content. Frame checksums are cumulative,
       // so replay ends here and commits 4 and 5 go too, though their bytes are intact: 2 commits,
       // 60 rows.
       wal[first_page1_frame(wal, ends[2], ends[3]) + 24 + 200] ^= 0x01;
       return 2;
     }},
    {"the stored checksum of a frame of the third commit changed",
     [](std::string& wal, const std::vector<std::size_t>& ends) {
       // Offset 16 is where the header's stored checksum begins; the page itself stays intact.
       wal[ends[2] + 16] ^= 0x01;
       return 2;
     }},
    {"a zero frame appended",
     [](std::string& wal, const std::vector<std::size_t>&) {
       // Page number zero is invalid, so replay stops after the fifth commit and loses nothing.
       wal.append(kFrame, '\0');
       return kCommits;
     }},
};

TEST(WalTail, DamagedTailKeepsExactlyTheCommitsBeforeIt) {
  TempDir dir("wal-tail");
  LeftoverWal leftover = make_leftover(dir);
  ASSERT_EQ(leftover.ends.size(), static_cast<std::size_t>(kCommits + 1));
  for (const TailCase& tail : kTailCases) {
    SCOPED_TRACE(tail.name);
    std::string wal = leftover.wal;
    int survivors = tail.damage(wal, leftover.ends);
    fs::path copy = dir.path() / "copy";
    // Also clears the previous case's WAL and shared-memory files, which would otherwise mix with
    // this copy.
    fs::remove_all(copy);
    fs::create_directories(copy);
    write_file(copy / "c.db", leftover.db);
    write_file(copy / "c.db-wal", wal);
    Connection db = keyed((copy / "c.db").string());
    auto rows = count_of(db, "SELECT count(*) FROM t");
    ASSERT_TRUE(rows.ok()) << rows.error().chain();
    EXPECT_EQ(*rows, survivors * kRowsPerCommit);
    // Together with the row count this shows that the earliest commits survived, not just the
    // right number of rows.
    EXPECT_EQ(*count_of(db, "SELECT coalesce(max(commit_no), 0) FROM t"), survivors);
    auto check = db.query_one("PRAGMA integrity_check", [](const Row& r) { return r.text(0); });
    EXPECT_EQ(*check, "ok");
  }
}

}  // namespace
}  // namespace sqlite

// The artifact's download and install against the development backend, and the builder that makes
// artifacts from a dictionary.db.
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <zstd.h>

#include <filesystem>

#include "darurored/error.h"
#include "dict_backend_support.h"
#include "zari/dict/artifact.h"
#include "zari/platform/native.h"

namespace dict_test {
namespace {

namespace artifact = zari::dict::artifact;
namespace native = zari::platform::native;

// Each download test puts sealed bytes on the test's own server, lets download() decrypt and
// unpack them into a side file next to the dictionary, and checks that file, the progress pairs or
// the error. Install tests then bring the side file into the dictionary and compare it with the
// plain source through the pool. The builder test goes the other way, from a filled dictionary to
// a plain export. Both directions walk the six tables listed here, each sorted by order_of.
constexpr const char* kTables[] = {"entries",  "entry_blobs",         "inflection_texts",
                                   "readings", "inflection_readings", "languages"};

// Gives each table a sort column with the same order in both databases, so that dumps can be
// compared as lists whatever order the rows were stored in.
std::string order_of(const std::string& table) {
  return table == "languages" ? "name" : table == "entry_blobs" ? "entry_id" : "id";
}

class ArtifactTest : public DictBackendTest {
 protected:
  common::Result<artifact::DownloadOutcome> download(
      std::vector<std::pair<std::uint64_t, std::uint64_t>>* progress = nullptr) {
    // A sink that cannot be created is returned as the download's own error. The sink lives only
    // for this call, so the side file is no longer held when a test reads or installs it.
    auto file = native::ArtifactSink::create(artifact_path());
    if (!file.ok()) return std::move(file).error();
    return artifact::download_artifact(*file, [progress](std::uint64_t count, std::uint64_t total) {
      if (progress) progress->emplace_back(count, total);
    });
  }

  // Every content table of `plain` equals the installed dict's, row for row.
  void expect_installed_equals(const std::string& plain) {
    auto source = sqlite::Connection::open(plain, sqlite::OpenMode::kReadOnly);
    ASSERT_TRUE(source.ok());
    auto installed = pool()->get();
    for (const std::string table : kTables) {
      auto expected = dump(*source, table, order_of(table));
      // Two empty tables would compare equal and prove nothing, so the source must have rows in
      // each.
      EXPECT_FALSE(expected.empty()) << table;
      EXPECT_EQ(dump(**installed, "dict." + table, order_of(table)), expected) << table;
    }
  }
};

TEST_F(ArtifactTest, DownloadedArtifactInstallsWithItsRowsTriggersAndSearchIndexes) {
  std::string plain = scratch("source.db");
  write_plain_artifact(plain, fixture_entries());
  server_->dictionary().set_artifact_bytes(seal(read_bytes(plain)), artifact_id_, artifact_time_);

  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
  EXPECT_FALSE(outcome->via_ipv4);
  EXPECT_EQ(read_bytes(artifact_path()), read_bytes(plain)) << "the side file is the plain copy";

  auto installed = artifact::install_artifact(dictionary_path(), artifact_path());
  ASSERT_TRUE(installed.ok()) << installed.error().chain();
  EXPECT_TRUE(artifact::is_provisioned(pool()).value());
  expect_installed_equals(plain);
  EXPECT_EQ(count("SELECT count(*) FROM dict.sqlite_master WHERE type = 'trigger'"), 12);
  for (const char* fts :
       {"entries_fts", "inflections_fts", "readings_fts", "inflection_readings_fts"}) {
    auto c = pool()->get();
    auto checked = (*c)->execute(
        fmt::format("INSERT INTO dict.{0}({0}, rank) VALUES('integrity-check', 1)", fts));
    EXPECT_TRUE(checked.ok()) << fts << ": " << checked.error().chain();
  }
  EXPECT_EQ(count("SELECT count(*) FROM dict.entries_fts WHERE entries_fts MATCH 'pear'"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM dict.readings_fts WHERE readings_fts MATCH '\"ringo-r\"'"),
            1);
  // The triggers work again: a later change reaches the index.
  {
    auto c = pool()->get();
    ASSERT_TRUE(zari::dict::delete_entry_by_uuid(**c, uuid(2).to_string()).ok());
  }
  EXPECT_EQ(count("SELECT count(*) FROM dict.entries_fts WHERE entries_fts MATCH 'pear'"), 0);
  EXPECT_FALSE(std::filesystem::exists(dictionary_path() + "-wal") &&
               std::filesystem::file_size(dictionary_path() + "-wal") > 1 << 20)
      << "the WAL was checkpointed and truncated";
}

TEST_F(ArtifactTest, ProgressCountsWholeMiBOfTheBodyOnlyWithContentLength) {
  // A body of about 3.5 MB (incompressible bytes) in pieces below 1 MiB: total 4, counts 0..3
  // once each, 0 with the first piece, never the total.
  common::Bytes noise(3'400'000);
  // The fixed seed gives the same bytes on each run. The top 8 bits of the state are used because
  // the low bits of such a generator repeat after short periods and would compress.
  std::uint32_t state = 12345;
  for (auto& byte : noise) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<std::uint8_t>(state >> 24);
  }
  std::string body = seal(noise);
  // The expected pairs hold only for a body between 3 and 4 MiB: 3,400,000 bytes are about 3.24
  // MiB, which rounds up to a total of 4 and down to a last count of 3.
  ASSERT_GT(body.size(), 3u * 1048576u);
  ASSERT_LT(body.size(), 4u * 1048576u);
  server_->dictionary().set_artifact_bytes(body, artifact_id_, artifact_time_);
  struct Case {
    bool content_length;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> expected;
  };
  for (const Case& c : {Case{true, {{0, 4}, {1, 4}, {2, 4}, {3, 4}}}, Case{false, {}}}) {
    // Pieces of 300,000 bytes cannot jump over a whole MiB: the first gives count 0, and the
    // fourth, at 1,200,000 bytes, is the first to reach 1.
    server_->dictionary().set_serving({c.content_length, 300'000, std::nullopt});
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    auto outcome = download(&progress);
    EXPECT_TRUE(outcome.ok()) << outcome.error().chain();
    EXPECT_EQ(progress, c.expected) << "content_length " << c.content_length;
  }
}

TEST_F(ArtifactTest, ChunkedArtifactWithoutContentLengthInstalls) {
  std::string plain = scratch("source.db");
  write_plain_artifact(plain, fixture_entries());
  server_->dictionary().set_artifact_bytes(seal(read_bytes(plain)), artifact_id_, artifact_time_);
  server_->dictionary().set_serving({false, 1000, std::nullopt});
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
  ASSERT_TRUE(artifact::install_artifact(dictionary_path(), artifact_path()).ok());
  expect_installed_equals(plain);
}

TEST_F(ArtifactTest, TruncatedZstdStreamFailsEvenThoughItAuthenticates) {
  std::string plain = scratch("source.db");
  write_plain_artifact(plain, fixture_entries());
  common::Bytes bytes = read_bytes(plain);
  // Compresses and encrypts by hand because seal() does both in one call, and the cut has to fall
  // between them: after encryption it would damage the ciphertext instead.
  std::size_t bound = ZSTD_compressBound(bytes.size());
  common::Bytes zst(bound);
  zst.resize(ZSTD_compress(zst.data(), bound, bytes.data(), bytes.size(), 3));
  zst.resize(zst.size() / 2);  // the frame is cut: every byte authentic, the stream incomplete
  auto sealed = cipher_utils::encrypt(zst);
  server_->dictionary().set_artifact_bytes(std::string(sealed->begin(), sealed->end()),
                                           artifact_id_, artifact_time_);
  auto outcome = download();
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().chain(), "artifact is not a complete zstd stream");
}

TEST_F(ArtifactTest, StreamEndingOnAWholeOutputBufferCompletes) {
  // A plain file of whole decoder buffers: its last bytes fill the output exactly.
  common::Bytes plain(2 * ZSTD_DStreamOutSize(), 0x5A);
  // When the output buffer is exactly full, its fill level cannot tell whether more data is
  // waiting, so the end has to be recognised from the decoder's report that the frame is finished.
  server_->dictionary().set_artifact_bytes(seal(plain), artifact_id_, artifact_time_);
  auto outcome = download();
  ASSERT_TRUE(outcome.ok()) << outcome.error().chain();
  EXPECT_EQ(read_bytes(artifact_path()), plain);
}

TEST_F(ArtifactTest, ForgeriesAndDecompressionBombsAreRefusedWithNothingLargeWritten) {
  // 64 MiB of zeros, a few KB as zstd: far past the expansion bound.
  const common::Bytes zeros(64u << 20, 0);
  common::Bytes bomb(ZSTD_compressBound(zeros.size()));
  bomb.resize(ZSTD_compress(bomb.data(), bomb.size(), zeros.data(), zeros.size(), 1));
  ASSERT_LT(bomb.size() * artifact::kMaxArtifactExpansion, artifact::kArtifactExpansionFloor);
  auto authentic = cipher_utils::encrypt(bomb);
  // Made without the key from one known plaintext: the keystream of an all-zero payload, XORed
  // with the bomb, decrypts to the bomb; only its tag is wrong.
  auto forged = cipher_utils::encrypt(common::Bytes(bomb.size(), 0));
  ASSERT_TRUE(authentic.ok() && forged.ok());
  for (std::size_t i = 0; i < bomb.size(); ++i) (*forged)[cipher_utils::kNonceSize + i] ^= bomb[i];

  struct Case {
    const char* name;
    const common::Bytes& body;
    const char* error;
    std::uintmax_t most_written;
  };
  const Case cases[] = {
      {"forgery", *forged, "encrypted payload failed authentication", 0},
      {"authentic bomb", *authentic, "artifact expands past 16777216 bytes",
       artifact::kArtifactExpansionFloor},
  };
  for (const Case& c : cases) {
    server_->dictionary().set_artifact_bytes(std::string(c.body.begin(), c.body.end()),
                                             artifact_id_, artifact_time_);
    auto outcome = download();
    ASSERT_FALSE(outcome.ok()) << c.name;
    EXPECT_NE(outcome.error().chain().find(c.error), std::string::npos)
        << c.name << ": " << outcome.error().chain();
    EXPECT_LE(std::filesystem::file_size(artifact_path()), c.most_written) << c.name;
    for (const auto& item : std::filesystem::directory_iterator(db_.dir())) {
      EXPECT_EQ(item.path().string().find(".scratch"), std::string::npos)
          << c.name << ": " << item.path() << " stays behind";
    }
  }
}

TEST_F(ArtifactTest, StalledBodyFailsAsTransientAfterTheStallLimit) {
  std::string plain = scratch("source.db");
  write_plain_artifact(plain, fixture_entries());
  server_->dictionary().set_artifact_bytes(seal(read_bytes(plain)), artifact_id_, artifact_time_);
  server_->dictionary().set_serving({true, 1000, 0});
  artifact::set_download_stall_limit_for_tests(std::chrono::seconds(1));
  auto outcome = download();  // the server would stay silent until the test ends
  // The limit is shared by the whole test binary, so it is restored before the assertions; a
  // failing ASSERT would otherwise leave the one-second limit to later tests.
  artifact::set_download_stall_limit_for_tests(artifact::kDownloadStallLimit);
  ASSERT_FALSE(outcome.ok());
  EXPECT_TRUE(darurored::error::is_transient(outcome.error())) << outcome.error().chain();
}

TEST_F(ArtifactTest, BuilderCopiesTheSixTablesOfAnEncryptedDictionary) {
  {
    auto c = pool()->get();
    for (const auto& e : fixture_entries()) {
      ASSERT_TRUE(zari::dict::create_entry_from_kesto_entry(**c, e).ok());
    }
    // The languages row is written directly so that this table, too, has content to compare after
    // the export.
    ASSERT_TRUE((*c)->execute("INSERT INTO dict.languages (name, synced_at, synced_id) VALUES "
                              "('eng', 5, 'x')")
                    .ok());
  }
  std::string plain = scratch("exported.db");
  auto exported = nemlo::artifact::export_plain_db(dictionary_path(), plain);
  ASSERT_TRUE(exported.ok()) << exported.error().chain();
  auto source = sqlite::Connection::open(plain, sqlite::OpenMode::kReadOnly);
  ASSERT_TRUE(source.ok());
  EXPECT_EQ(
      source->query_one("PRAGMA user_version", [](const sqlite::Row& r) { return r.int32(0); })
          .value(),
      3);
  // FTS5 keeps its shadow tables as ordinary tables in sqlite_master, so a count of exactly 6 also
  // shows that no search index was exported.
  EXPECT_EQ(source
                ->query_one("SELECT count(*) FROM sqlite_master WHERE type = 'table'",
                            [](const sqlite::Row& r) { return r.int64(0); })
                .value(),
            6);
  auto installed = pool()->get();
  for (const std::string table : kTables) {
    EXPECT_EQ(dump(*source, table, order_of(table)),
              dump(**installed, "dict." + table, order_of(table)))
        << table;
  }
}

}  // namespace
}  // namespace dict_test

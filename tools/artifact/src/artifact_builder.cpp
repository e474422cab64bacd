// The artifact builder. Invariants: the plain file holds exactly the six content tables with the
// columns of the built-in script, in its order, and user_version 3; the sealed stream is one zstd
// stream (every frame closed) inside one payload-cipher frame, streamed through fixed buffers.
#include "artifact_builder.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <zstd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "cipher_utils/cipher.h"
#include "common/clock.h"
#include "sqlite/connection.h"
#include "sqlite/native.h"
#include "zari/dict/schema.h"

namespace nemlo::artifact {
namespace {

// Each name is read from main and filled in art, so it must exist in both. A table the script
// creates but this list lacks would stay empty; a name the script lacks makes its INSERT fail.
constexpr const char* kTables[] = {"entries",  "entry_blobs",         "inflection_texts",
                                   "readings", "inflection_readings", "languages"};
// 1 MiB, the most plain data read from the file per step.
constexpr std::size_t kBufferSize = 1 << 20;

// unique_ptr skips the deleter for a null pointer, so a failed fopen is never closed. The result
// of fclose is dropped here, which is why `seal_file` flushes before it reports success.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct CipherFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
struct ZstdFree {
  void operator()(ZSTD_CCtx* ctx) const { ZSTD_freeCCtx(ctx); }
};

common::Result<File> open_file(const std::string& path, const char* mode) {
  File file(std::fopen(path.c_str(), mode));
  if (!file) return common::Error(fmt::format("cannot open {}", path));
  return file;
}

// The CREATE TABLE statements of the built-in script, qualified by `schema`.
std::vector<std::string> table_statements(std::string_view schema) {
  std::vector<std::string> statements;
  std::string_view script = zari::dict::schema::script();
  std::string open;
  bool in_table = false;
  while (!script.empty()) {
    // On a last line without a newline `end` is npos: substr then takes the rest, and the script
    // is emptied below, which ends the loop.
    std::size_t end = script.find('\n');
    std::string_view line = script.substr(0, end);
    script.remove_prefix(end == std::string_view::npos ? script.size() : end + 1);
    if (line.starts_with("CREATE TABLE ")) {
      in_table = true;
      // 13 is the length of the prefix with its trailing space. With schema art, "CREATE TABLE
      // entries (" becomes "CREATE TABLE art.entries (". The closing semicolon is looked for from
      // the next line on, so a statement must span several lines.
      open = fmt::format("CREATE TABLE {}.{}\n", schema, line.substr(13));
      continue;
    }
    // Drops everything between tables, such as comments or indexes, so the plain file gets tables
    // only.
    if (!in_table) continue;
    open += line;
    open += '\n';
    // The semicolon must be the last character of its line; a space or comment after it would keep
    // the statement open.
    if (line.ends_with(";")) {
      statements.push_back(std::move(open));
      in_table = false;
    }
  }
  return statements;
}

// Streams ciphertext of one payload frame into a file.
class Encryptor {
 public:
  // Writes the nonce at once, so the frame is already begun when this returns and `update` can
  // append ciphertext directly. Then come any number of `update` calls and one `finish`.
  static common::Result<Encryptor> start(std::FILE* out) {
    NEMLO_TRY_ASSIGN(common::SecretBytes key, cipher_utils::key());
    std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx(EVP_CIPHER_CTX_new());
    std::uint8_t nonce[cipher_utils::kNonceSize];
    // Every frame needs a fresh nonce, because reusing one under the same key breaks
    // ChaCha20-Poly1305. The null check comes first so that a failed allocation never reaches the
    // init call.
    if (!ctx || RAND_bytes(nonce, sizeof nonce) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), EVP_chacha20_poly1305(), nullptr, key.view().data(), nonce) !=
            1) {
      return common::Error("cannot set up the payload cipher");
    }
    if (std::fwrite(nonce, 1, sizeof nonce, out) != sizeof nonce) {
      return common::Error("cannot write the artifact");
    }
    return Encryptor(std::move(ctx), out);
  }

  common::Status update(common::ByteView plain) {
    // The cipher is a stream cipher: output is as long as input, so a buffer of the input's size
    // is enough.
    scratch_.resize(plain.size());
    int written = 0;
    if (EVP_EncryptUpdate(ctx_.get(), scratch_.data(), &written, plain.data(),
                          static_cast<int>(plain.size())) != 1) {
      return common::Error("payload cipher failed");
    }
    return write(scratch_.data(), static_cast<std::size_t>(written));
  }

  // The tag exists only after EVP_EncryptFinal_ex, so the two calls cannot be swapped. Without the
  // tag at the end a reader cannot authenticate the frame.
  common::Status finish() {
    std::uint8_t tail[16];
    int written = 0;
    if (EVP_EncryptFinal_ex(ctx_.get(), tail, &written) != 1) {
      return common::Error("payload cipher failed");
    }
    NEMLO_TRY(write(tail, static_cast<std::size_t>(written)));
    std::uint8_t tag[cipher_utils::kTagSize];
    if (EVP_CIPHER_CTX_ctrl(ctx_.get(), EVP_CTRL_AEAD_GET_TAG, sizeof tag, tag) != 1) {
      return common::Error("payload cipher failed");
    }
    return write(tag, sizeof tag);
  }

 private:
  // Private, so an Encryptor comes only from `start`, with its nonce already written.
  Encryptor(std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx, std::FILE* out)
      : ctx_(std::move(ctx)), out_(out) {}
  common::Status write(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && std::fwrite(data, 1, size, out_) != size) {
      return common::Error("cannot write the artifact");
    }
    return common::ok();
  }
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> ctx_;
  // Borrowed: the caller closes it and must keep it open until `finish` has returned.
  std::FILE* out_;
  common::Bytes scratch_;
};

// Compresses what it is given and hands the compressed bytes on.
class Compressor {
 public:
  static common::Result<Compressor> start(int level) {
    std::unique_ptr<ZSTD_CCtx, ZstdFree> ctx(ZSTD_createCCtx());
    if (!ctx || ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level))) {
      return common::Error("cannot set up zstd");
    }
    // Several threads when this libzstd has them; a single-threaded one ignores the setting.
    ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_nbWorkers, 4);
    return Compressor(std::move(ctx));
  }

  // Can be called repeatedly with ZSTD_e_continue and once at the end with ZSTD_e_end. Under
  // ZSTD_e_continue it returns when the input is consumed, though zstd may still hold compressed
  // bytes back; only ZSTD_e_end drains them and closes the frame.
  template <class Out>
  common::Status feed(common::ByteView plain, ZSTD_EndDirective mode, Out&& out) {
    // zstd advances in.pos, so each pass resumes where the last stopped.
    ZSTD_inBuffer in{plain.data(), plain.size(), 0};
    while (true) {
      ZSTD_outBuffer buffer{out_.data(), out_.size(), 0};
      std::size_t left = ZSTD_compressStream2(ctx_.get(), &buffer, &in, mode);
      if (ZSTD_isError(left))
        return common::Error(fmt::format("zstd: {}", ZSTD_getErrorName(left)));
      // Hand the bytes on before testing for the end, or the output of the last pass would be
      // lost.
      NEMLO_TRY(out(common::ByteView(out_.data(), buffer.pos)));
      // When continuing, `left` is only a size hint, so the input position decides. When ending,
      // it counts bytes still to flush and must reach 0.
      bool done = mode == ZSTD_e_end ? left == 0 : in.pos == in.size;
      if (done) return common::ok();
    }
  }

 private:
  explicit Compressor(std::unique_ptr<ZSTD_CCtx, ZstdFree> ctx)
      : ctx_(std::move(ctx)), out_(ZSTD_CStreamOutSize()) {}
  std::unique_ptr<ZSTD_CCtx, ZstdFree> ctx_;
  common::Bytes out_;
};

}  // namespace

nlohmann::json ArtifactInfo::to_json() const {
  return {
      {"id", id.to_string()}, {"updated_at", common::format_rfc3339(updated_at)}, {"size", size}};
}

// The types are checked before `get`, which throws on a mismatch. A missing size is accepted and
// read as 0.
common::Result<ArtifactInfo> ArtifactInfo::from_json(const nlohmann::json& json) {
  if (!json.is_object() || !json.contains("id") || !json["id"].is_string() ||
      !json.contains("updated_at") || !json["updated_at"].is_string()) {
    return common::Error("artifact description needs id and updated_at");
  }
  auto id = common::Uuid::parse(json["id"].get<std::string>());
  if (!id) return common::Error("artifact description: invalid id");
  NEMLO_TRY_ASSIGN(common::Time time, common::parse_rfc3339(json["updated_at"].get<std::string>()));
  return ArtifactInfo{*id, time, json.value("size", std::uint64_t{0})};
}

common::Status export_plain_db(const std::string& dictionary_db, const std::string& plain_path) {
  std::error_code ignored;
  // A leftover file would already hold the tables and make CREATE TABLE fail. Its absence is the
  // normal case, so the error is ignored.
  std::filesystem::remove(plain_path, ignored);
  NEMLO_TRY_ASSIGN(sqlite::Connection connection,
                   sqlite::native::establish_encrypted(dictionary_db));
  NEMLO_TRY(sqlite::native::attach(connection, plain_path, "art", false));
  NEMLO_TRY(connection.execute("PRAGMA art.journal_mode = OFF"));
  NEMLO_TRY(connection.execute("PRAGMA art.synchronous = OFF"));
  NEMLO_TRY(connection.execute("BEGIN"));
  for (const std::string& statement : table_statements("art")) {
    NEMLO_TRY(connection.execute(statement));
  }
  for (const char* table : kTables) {
    // SELECT * matches columns by position, so the dictionary's tables must have the script's
    // columns in the same order. A different count is an error, but two swapped columns would go
    // unnoticed.
    NEMLO_TRY(connection.execute(fmt::format("INSERT INTO art.{0} SELECT * FROM main.{0}", table)));
  }
  NEMLO_TRY(connection.execute(
      fmt::format("PRAGMA art.user_version = {}", zari::dict::schema::kSchemaVersion)));
  NEMLO_TRY(connection.execute("COMMIT"));
  // SQLite refuses to detach inside a transaction, hence after COMMIT.
  return connection.execute("DETACH DATABASE art");
}

// Each chunk goes through the compressor and then the cipher into the file; the other way round
// nothing would shrink, as ciphertext does not compress. An error on the way leaves a partial
// output file.
common::Status seal_file(const std::string& plain_path, const std::string& out_path, int level) {
  NEMLO_TRY_ASSIGN(File in, open_file(plain_path, "rb"));
  NEMLO_TRY_ASSIGN(File out, open_file(out_path, "wb"));
  NEMLO_TRY_ASSIGN(Encryptor encryptor, Encryptor::start(out.get()));
  NEMLO_TRY_ASSIGN(Compressor compressor, Compressor::start(level));
  auto to_cipher = [&encryptor](common::ByteView bytes) { return encryptor.update(bytes); };
  common::Bytes buffer(kBufferSize);
  while (true) {
    std::size_t read = std::fread(buffer.data(), 1, buffer.size(), in.get());
    if (read == 0) break;
    NEMLO_TRY(compressor.feed(common::ByteView(buffer.data(), read), ZSTD_e_continue, to_cipher));
  }
  // fread returns 0 both at the end and on an error. Telling them apart before the stream is
  // closed keeps a half-read file from getting a valid tag.
  if (std::ferror(in.get())) return common::Error(fmt::format("cannot read {}", plain_path));
  // For an empty input this is the only `feed` call, and it still yields a complete, empty zstd
  // frame.
  NEMLO_TRY(compressor.feed({}, ZSTD_e_end, to_cipher));
  NEMLO_TRY(encryptor.finish());
  // Buffered bytes may fail to reach the disk only now, and the closer would not report it.
  if (std::fflush(out.get()) != 0) return common::Error(fmt::format("cannot write {}", out_path));
  return common::ok();
}

common::Result<common::Bytes> seal_bytes(common::ByteView plain, int level) {
  std::size_t bound = ZSTD_compressBound(plain.size());
  common::Bytes compressed(bound);
  std::size_t size = ZSTD_compress(compressed.data(), bound, plain.data(), plain.size(), level);
  if (ZSTD_isError(size)) return common::Error(fmt::format("zstd: {}", ZSTD_getErrorName(size)));
  // The bound is the worst case; without the cut the unused rest would be encrypted too.
  compressed.resize(size);
  return cipher_utils::encrypt(compressed);
}

common::Result<ArtifactInfo> build_artifact(const std::string& dictionary_db,
                                            const std::string& out_dir) {
  std::filesystem::create_directories(out_dir);
  std::string plain = out_dir + "/artifact.plain.db";
  std::string sealed = out_dir + "/artifact.bin";
  common::Status built = export_plain_db(dictionary_db, plain);
  // Sealing is skipped when the export failed, and `built` keeps that first error.
  if (built.ok()) built = seal_file(plain, sealed);
  std::error_code ignored;
  std::filesystem::remove(plain, ignored);
  // Checked only after the removal, so the unencrypted copy is deleted when a step returns an
  // error as well.
  NEMLO_TRY(built);
  // The id is random, so rebuilding from the same dictionary gives a new one. The size is taken
  // after sealing and includes the nonce and the tag.
  ArtifactInfo info{common::Uuid::random_v4(),
                    std::chrono::floor<std::chrono::microseconds>(common::clock::now()),
                    std::filesystem::file_size(sealed)};
  std::ofstream description(out_dir + "/artifact.json");
  description << info.to_json().dump(2) << '\n';
  if (!description) return common::Error(fmt::format("cannot write {}/artifact.json", out_dir));
  return info;
}

common::Result<ArtifactInfo> read_info(const std::string& out_dir) {
  std::ifstream in(out_dir + "/artifact.json");
  if (!in) return common::Error(fmt::format("cannot read {}/artifact.json", out_dir));
  // With exceptions off, malformed JSON gives a discarded value. That is not an object, so
  // `from_json` turns it into an ordinary error.
  nlohmann::json json = nlohmann::json::parse(in, nullptr, false);
  return ArtifactInfo::from_json(json);
}

}  // namespace nemlo::artifact

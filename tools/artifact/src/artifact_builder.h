// Building the dictionary artifact: the six content tables of a dictionary.db copied into a plain
// SQLite file at schema version 3, that file compressed as one zstd stream and encrypted with the
// payload key (12-byte nonce, ciphertext, 16-byte tag), and a small description of it (id, time,
// size) that the development backend announces.
//
// Every function runs on the caller's thread and keeps memory bounded: files are streamed.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

#include "common/bytes.h"
#include "common/error.h"
#include "common/time.h"
#include "common/uuid.h"

namespace nemlo::artifact {

// What identifies one built artifact.
struct ArtifactInfo {
  common::Uuid id;
  common::Time updated_at{};
  std::uint64_t size = 0;  // bytes of the encrypted file

  nlohmann::json to_json() const;
  static common::Result<ArtifactInfo> from_json(const nlohmann::json& json);
};

// Writes a plain SQLite file at `plain_path` (replaced) holding the six content tables of the
// encrypted `dictionary_db` (built-in key) at user_version 3, and nothing else.
common::Status export_plain_db(const std::string& dictionary_db, const std::string& plain_path);

// Compresses `plain_path` as one zstd stream at `level` and encrypts it into `out_path`.
common::Status seal_file(const std::string& plain_path, const std::string& out_path, int level = 3);

// The same for bytes in memory (test fixtures).
common::Result<common::Bytes> seal_bytes(common::ByteView plain, int level = 3);

// export_plain_db and seal_file into `out_dir`/artifact.bin, with `out_dir`/artifact.json
// describing it (a fresh id, the current time); the plain file is removed afterwards.
common::Result<ArtifactInfo> build_artifact(const std::string& dictionary_db,
                                            const std::string& out_dir);

// Reads `out_dir`/artifact.json.
common::Result<ArtifactInfo> read_info(const std::string& out_dir);

}  // namespace nemlo::artifact

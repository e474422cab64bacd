// The encrypting VFS: SQLite files stored in the encrypted page format (sqlite/src/cipher/
// page_cipher.h), layered over the platform's default VFS.
//
// A main database file opened through it is refused (SQLITE_AUTH on every read and write) until
// it is keyed or declared plain:
// - "PRAGMA key = '...'" keys the file of the schema it names, before any page is read; an empty
//   key declares the file plain;
// - a file name with the URI parameter "key_ref" redeems a grant issued by the native layer
//   (ATTACH cannot carry a key to plain SQLite), which keys it or declares it plain.
// Its WAL and rollback journal hold their page images encrypted like the database; temporary
// files live in memory; mmap is never used. "PRAGMA <schema>.encryption_state" answers "keyed",
// "plain" or "unkeyed" through this VFS and nothing without it.
//
// Thread-safety: registration is idempotent and thread-safe; files follow SQLite's rules.
#pragma once

#include <string>
#include <string_view>

#include "common/error.h"
#include "sqlite/connection.h"

namespace sqlite::cipher {

inline constexpr const char* kVfsName = "nemlo-cipher";
inline constexpr const char* kKeyRefParameter = "key_ref";
inline constexpr const char* kStatePragma = "encryption_state";
inline constexpr int kReservedBytes = 80;

// Registers the VFS (not as the default) once per process.
common::Status register_vfs();

// A "file:" URI that names `path` exactly (its '%', '?' and '#' escaped, every other byte kept),
// with a key_ref parameter when `key_ref` is not empty.
std::string file_uri(std::string_view path, std::string_view key_ref = {});

// True when the connection's main database goes through this VFS.
bool uses_cipher_vfs(Connection& connection);

}  // namespace sqlite::cipher

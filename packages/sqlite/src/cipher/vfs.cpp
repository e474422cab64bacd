// The encrypting VFS: a shim over the default VFS that encrypts database pages, WAL frames and
// rollback-journal page images, keeps temporary files in memory and refuses unkeyed files.
//
// File kinds and their layouts:
// - main database: pages of kPageSize bytes; page n at (n - 1) * kPageSize;
// - WAL: a 32-byte header, then frames of a 24-byte header (page number first, big-endian) and a
//   page image; headers are stored as they are, page images encrypted;
// - rollback journal: headers at multiples of the sector size, then records of a 4-byte page
//   number, a page image and a 4-byte checksum; a page image is always one I/O of kPageSize bytes
//   at an offset that is 4 modulo 8 (headers and records have sizes that are multiples of 8);
// - temporary files: in memory; anything else (super-journals): stored as it is.
// Files it creates on disk are readable by their owner alone.
//
// Invariants:
// - no byte of a page image reaches the disk unencrypted, and no decrypted byte reaches SQLite
//   unchecked; SQLite is handed a page's stored (encrypted) form only where it carries the bytes
//   without reading them: a checkpoint's copy into the database file (written back as it is, to
//   the page it was sealed for, where every later read checks it) and the re-summing of frames;
// - the salt in effect is the one on page 1 of the database file; when page 1 shows another salt
//   (a file replaced on disk) the keys are derived anew;
// - page 1 is written only with 4096-byte pages and 80 reserved bytes, so that the IV and the HMAC
//   never overwrite content;
// - a WAL frame whose HMAC fails while SQLite recovers the WAL (it then reads whole frames) reads
//   as zeros, which fails SQLite's frame checksum and ends the log there, as a torn frame must;
//   a page 1 that fails in the header read of the open reads as an empty file there (SQLite reads
//   it again after the WAL or a hot journal has had its chance to repair it); any other failed
//   page is an error;
// - no C++ exception leaves a VFS callback.
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "cipher/key_store.h"
#include "cipher/page_cipher.h"
#include "cipher/wal_checksum.h"
#include "sqlite/cipher_vfs.h"

namespace sqlite::cipher {

namespace {

constexpr sqlite3_int64 kWalHeaderSize = 32;
constexpr sqlite3_int64 kWalFrameHeaderSize = 24;
constexpr sqlite3_int64 kWalFrameSize = kWalFrameHeaderSize + static_cast<sqlite3_int64>(kPageSize);
constexpr sqlite3_int64 kPage = static_cast<sqlite3_int64>(kPageSize);
constexpr sqlite3_int64 kOpenHeaderSize = 100;

enum class Kind { kMainDb, kWal, kJournal, kPassThrough, kMemory };

// The two chains of a log being recovered: as stored, and as shown to SQLite.
struct RecoveryChains {
  WalChain stored;
  WalChain plain;
};

// What the VFS keeps of a database's WAL between calls (see the WAL section).
struct WalTrack {
  bool little_endian = true;                   // byte order of the log's sums
  std::optional<WalChain> sealed;              // chain after the frame this connection wrote last
  std::optional<RecoveryChains> recovery;      // while SQLite reads the log from its header
  std::optional<sqlite3_int64> pending_frame;  // a frame header waiting for its page image
  std::array<std::uint8_t, kWalFrameHeaderBytes> pending_header{};
  sqlite3_int64 read_frame = -1;  // frame whose stored image is in `read_page`
  std::vector<std::uint8_t> read_page = std::vector<std::uint8_t>(kPageSize);
  std::vector<std::uint8_t> frame = std::vector<std::uint8_t>(kWalFrameHeaderBytes + kPageSize);
  sqlite3_file* real = nullptr;  // the open WAL, for flushing a held header
};

// The cipher state of one open main database file, shared with its WAL and journal.
struct DbState {
  sqlite3_file* real = nullptr;
  bool plain = false;
  std::optional<common::SecretText> passphrase;
  std::shared_ptr<const PageKeys> keys;
  PageCrypto crypto;
  std::vector<std::uint8_t> stored = std::vector<std::uint8_t>(kPageSize);
  std::vector<std::uint8_t> image = std::vector<std::uint8_t>(kPageSize);
  WalTrack wal;
  // Between SQLite's checkpoint-start and checkpoint-done hints (and under its checkpoint lock):
  // every page-only WAL read is then the copy of a frame into the database file, which SQLite
  // writes next, untouched, to that page's place. The frame's stored form is already the page's
  // valid encrypted form there, so the read hands it over as it is (`copy_*` keeps what was
  // handed), and the write stores it without a decrypt-and-encrypt round.
  bool checkpointing = false;
  std::optional<std::uint32_t> copy_pgno;
  std::vector<std::uint8_t> copy_stored = std::vector<std::uint8_t>(kPageSize);

  bool keyed() const { return plain || passphrase.has_value(); }
};

struct FileState {
  Kind kind = Kind::kPassThrough;
  std::shared_ptr<DbState> db;       // main database, WAL and journal
  const char* db_name = nullptr;     // main database: its key in the registry
  std::vector<std::uint8_t> memory;  // temporary files
};

struct CipherFile {
  sqlite3_file base;
  FileState* state;
  sqlite3_file* real;
};

sqlite3_vfs* base_vfs = nullptr;
sqlite3_vfs cipher_vfs{};

// Open main databases by the name pointer SQLite gave xOpen, so that a WAL or journal opened for
// the same pager finds its keys.
std::mutex registry_mutex;
std::map<const char*, std::weak_ptr<DbState>>& registry() {
  static auto* map = new std::map<const char*, std::weak_ptr<DbState>>();
  return *map;
}

CipherFile* as_cipher(sqlite3_file* file) {
  return reinterpret_cast<CipherFile*>(file);
}
sqlite3_file* real_of(sqlite3_file* file) {
  return as_cipher(file)->real;
}
FileState& state_of(sqlite3_file* file) {
  return *as_cipher(file)->state;
}

std::uint32_t read_be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

int real_read(sqlite3_file* real, void* buffer, sqlite3_int64 size, sqlite3_int64 offset) {
  return real->pMethods->xRead(real, buffer, static_cast<int>(size), offset);
}
int real_write(sqlite3_file* real, const void* buffer, sqlite3_int64 size, sqlite3_int64 offset) {
  return real->pMethods->xWrite(real, buffer, static_cast<int>(size), offset);
}

// The page number stored 4 bytes before `offset` in `real` (journal records, WAL frame headers).
int stored_pgno(sqlite3_file* real, sqlite3_int64 offset, std::uint32_t& pgno) {
  std::uint8_t bytes[4];
  int rc = real_read(real, bytes, 4, offset);
  if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
  pgno = read_be32(bytes);
  return pgno == 0 ? SQLITE_CORRUPT : SQLITE_OK;
}

// ---- keys ----

int keys_for_salt(DbState& db, const Salt& salt) {
  if (db.keys && db.keys->salt == salt) return SQLITE_OK;
  auto keys = keys_for(db.passphrase->view(), salt);
  if (!keys.ok()) return SQLITE_IOERR;
  db.keys = std::move(keys).value();
  return SQLITE_OK;
}

// The keys in effect: those of the salt on disk, or of a new salt for a file not yet written.
int current_keys(DbState& db) {
  if (db.keys) return SQLITE_OK;
  Salt salt{};
  int rc = real_read(db.real, salt.data(), kSaltSize, 0);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    auto fresh = random_salt();
    if (!fresh.ok()) return SQLITE_IOERR;
    salt = *fresh;
  } else if (rc != SQLITE_OK) {
    return rc;
  }
  return keys_for_salt(db, salt);
}

int failed_page(std::uint32_t pgno) {
  return pgno == 1 ? SQLITE_NOTADB : SQLITE_CORRUPT;
}

// Decrypts the stored page `db.stored` of page `pgno` into `out`.
int open_page(DbState& db, std::uint32_t pgno, std::uint8_t* out) {
  int rc = SQLITE_OK;
  if (pgno == 1) {
    Salt salt{};
    std::memcpy(salt.data(), db.stored.data(), kSaltSize);
    rc = keys_for_salt(db, salt);
  } else {
    rc = current_keys(db);
  }
  if (rc != SQLITE_OK) return rc;
  std::span<std::uint8_t> image(out, kPageSize);
  return db.crypto.decrypt(*db.keys, pgno, db.stored, image) ? SQLITE_OK : failed_page(pgno);
}

// Encrypts the page image `image` of page `pgno` into `db.stored`.
int seal_page(DbState& db, std::uint32_t pgno, const std::uint8_t* image) {
  if (pgno == 1) {
    // Bytes 16-17: page size (big-endian); byte 20: reserved bytes per page.
    std::uint32_t page_size = (std::uint32_t{image[16]} << 8) | image[17];
    if (page_size != kPageSize || image[20] != kReserve) return SQLITE_IOERR_WRITE;
  }
  int rc = current_keys(db);
  if (rc != SQLITE_OK) return rc;
  std::span<const std::uint8_t> plain(image, kPageSize);
  return db.crypto.encrypt(*db.keys, pgno, plain, db.stored) ? SQLITE_OK : SQLITE_IOERR_WRITE;
}

// ---- main database ----

// Reads and decrypts page `pgno` of the database into db.image; SQLITE_IOERR_SHORT_READ with a
// zeroed image past the end of the file.
int read_db_page(DbState& db, std::uint32_t pgno) {
  sqlite3_int64 offset = (static_cast<sqlite3_int64>(pgno) - 1) * kPage;
  int rc = real_read(db.real, db.stored.data(), kPage, offset);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    sqlite3_int64 size = 0;
    if (db.real->pMethods->xFileSize(db.real, &size) != SQLITE_OK) return SQLITE_IOERR_FSTAT;
    if (size > offset) return failed_page(pgno);  // a partial page is no page of ours
    std::memset(db.image.data(), 0, kPageSize);
    return SQLITE_IOERR_SHORT_READ;
  }
  if (rc != SQLITE_OK) return rc;
  return open_page(db, pgno, db.image.data());
}

int main_read(DbState& db, std::uint8_t* out, sqlite3_int64 amount, sqlite3_int64 offset) {
  if (db.plain) return real_read(db.real, out, amount, offset);
  if (!db.passphrase) {
    // Opening a connection reads the 100-byte header before any key can be given; it reads as
    // an empty file, and the page size comes from page 1 once the file is keyed.
    if (offset == 0 && amount == kOpenHeaderSize) {
      std::memset(out, 0, static_cast<size_t>(amount));
      return SQLITE_IOERR_SHORT_READ;
    }
    return SQLITE_AUTH;
  }
  bool short_read = false;
  for (sqlite3_int64 position = offset; position < offset + amount;) {
    auto pgno = static_cast<std::uint32_t>(position / kPage + 1);
    sqlite3_int64 in_page = position % kPage;
    sqlite3_int64 count = std::min(offset + amount - position, kPage - in_page);
    int rc = read_db_page(db, pgno);
    if (rc == SQLITE_NOTADB && offset == 0 && amount == kOpenHeaderSize) {
      // The header read of the open comes before SQLite looks at the WAL or a hot journal, which
      // may hold what repairs a page 1 torn by a power loss: it reads as an empty file, as for an
      // unkeyed file, and page 1 is read (and checked) again once the file is recovered.
      std::memset(out, 0, static_cast<size_t>(amount));
      return SQLITE_IOERR_SHORT_READ;
    }
    if (rc == SQLITE_IOERR_SHORT_READ) {
      short_read = true;
    } else if (rc != SQLITE_OK) {
      return rc;
    }
    std::memcpy(out + (position - offset), db.image.data() + in_page, static_cast<size_t>(count));
    position += count;
  }
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

int main_write(DbState& db, const std::uint8_t* in, sqlite3_int64 amount, sqlite3_int64 offset) {
  if (db.plain) return real_write(db.real, in, amount, offset);
  if (!db.passphrase) return SQLITE_AUTH;
  for (sqlite3_int64 position = offset; position < offset + amount;) {
    auto pgno = static_cast<std::uint32_t>(position / kPage + 1);
    sqlite3_int64 in_page = position % kPage;
    sqlite3_int64 count = std::min(offset + amount - position, kPage - in_page);
    const std::uint8_t* image = in + (position - offset);
    if (count != kPage) {
      // SQLite writes whole pages; a partial write is merged into the page as stored.
      int rc = read_db_page(db, pgno);
      if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
      std::memcpy(db.image.data() + in_page, image, static_cast<size_t>(count));
      image = db.image.data();
    }
    const std::uint8_t* stored = db.stored.data();
    if (db.copy_pgno && count == kPage &&
        std::memcmp(image, db.copy_stored.data(), kPageSize) == 0) {
      // A checkpoint's copy: stored as it is, at the place of the page it was sealed for.
      if (*db.copy_pgno != pgno) return SQLITE_CORRUPT;
      stored = image;
    } else if (int rc = seal_page(db, pgno, image); rc != SQLITE_OK) {
      return rc;
    }
    db.copy_pgno.reset();
    int rc = real_write(db.real, stored, kPage, (pgno - 1) * kPage);
    if (rc != SQLITE_OK) return rc;
    position += count;
  }
  return SQLITE_OK;
}

// ---- WAL ----
//
// Frame checksums. The stored sums are those of the encrypted frames. SQLite computes its own sums
// over the plaintext and never compares them with the stored ones except while it recovers the
// log, when it reads the WAL header and then whole frames in order; the VFS then checks the
// stored chain itself and shows SQLite the plaintext chain of the frames that pass, and a frame
// that fails reads with a zeroed header, which ends the log there. On writes SQLite's sums are
// replaced: a frame header is held until its page image arrives (the next write) and both go to
// disk in one write with the stored sums; a header written alone over a frame SQLite has just
// read back whole (its recomputation of sums after pages were overwritten in place) is sealed at
// once over the stored page read. The chain after the frame this connection wrote last is kept,
// so an append reads nothing back; it is dropped whenever this connection takes the write lock.

sqlite3_int64 frame_number(sqlite3_int64 frame_start) {
  return (frame_start - kWalHeaderSize) / kWalFrameSize + 1;
}
sqlite3_int64 frame_offset(sqlite3_int64 frame) {
  return kWalHeaderSize + (frame - 1) * kWalFrameSize;
}

std::array<std::uint8_t, 8> frame_salt(const std::uint8_t* frame_header) {
  std::array<std::uint8_t, 8> salt{};
  std::memcpy(salt.data(), frame_header + 8, salt.size());
  return salt;
}

// The stored chain before frame `frame` of the log whose salt is `salt`.
int chain_before(DbState& db, sqlite3_file* real, sqlite3_int64 frame,
                 const std::array<std::uint8_t, 8>& salt, WalChain& chain) {
  WalTrack& wal = db.wal;
  if (wal.sealed && wal.sealed->frame == frame - 1 && wal.sealed->salt == salt) {
    chain = *wal.sealed;
    return SQLITE_OK;
  }
  std::uint8_t header[kWalHeaderSize];
  int rc = real_read(real, header, kWalHeaderSize, 0);
  if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
  wal.little_endian = wal_sums_little_endian(header);
  chain = wal_header_chain(header);
  if (frame == 1) return SQLITE_OK;
  std::uint8_t sums[8];
  rc = real_read(real, sums, 8, frame_offset(frame - 1) + 16);
  if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_CORRUPT : rc;
  chain.frame = static_cast<std::uint32_t>(frame - 1);
  chain.salt = salt;
  chain.sums = read_sums(sums);
  return SQLITE_OK;
}

// Writes frame header `header` at `frame_start` with the stored sums over `stored` (the frame's
// stored page image), and the image too when `with_page`.
int seal_frame(DbState& db, sqlite3_file* real, sqlite3_int64 frame_start,
               const std::uint8_t* header, const std::uint8_t* stored, bool with_page) {
  sqlite3_int64 frame = frame_number(frame_start);
  WalChain chain;
  if (int rc = chain_before(db, real, frame, frame_salt(header), chain); rc != SQLITE_OK) {
    return rc;
  }
  std::uint8_t* out = db.wal.frame.data();
  std::memcpy(out, header, kWalFrameHeaderSize);
  chain.sums = wal_frame_sums(db.wal.little_endian, chain.sums,
                              std::span(header, kWalFrameHeaderSize), std::span(stored, kPage));
  write_sums(out + 16, chain.sums);
  sqlite3_int64 size = kWalFrameHeaderSize;
  if (with_page) {
    std::memcpy(out + kWalFrameHeaderSize, stored, kPageSize);
    size = kWalFrameSize;
  }
  int rc = real_write(real, out, size, frame_start);
  if (rc != SQLITE_OK) return rc;
  chain.frame = static_cast<std::uint32_t>(frame);
  db.wal.sealed = chain;
  return SQLITE_OK;
}

// Seals a frame header over the page image already stored in its frame.
int seal_header_over_stored(DbState& db, sqlite3_file* real, sqlite3_int64 frame_start,
                            const std::uint8_t* header) {
  WalTrack& wal = db.wal;
  if (wal.read_frame != frame_start) {
    int rc = real_read(real, wal.read_page.data(), kPage, frame_start + kWalFrameHeaderSize);
    if (rc != SQLITE_OK) return rc == SQLITE_IOERR_SHORT_READ ? SQLITE_IOERR_WRITE : rc;
  }
  wal.read_frame = -1;
  return seal_frame(db, real, frame_start, header, wal.read_page.data(), false);
}

// Writes a held frame header whose page image did not follow.
int flush_pending(DbState& db, sqlite3_file* real) {
  WalTrack& wal = db.wal;
  if (!wal.pending_frame) return SQLITE_OK;
  sqlite3_int64 frame_start = *wal.pending_frame;
  wal.pending_frame.reset();
  return seal_header_over_stored(db, real, frame_start, wal.pending_header.data());
}

// The salt a page-1 image in the WAL must carry: the database file's; none while the file is
// still empty (its first page then lives only in the WAL).
int check_wal_page1_salt(DbState& db, const std::uint8_t* stored) {
  Salt on_disk{};
  int rc = real_read(db.real, on_disk.data(), kSaltSize, 0);
  if (rc == SQLITE_IOERR_SHORT_READ) return SQLITE_OK;
  if (rc != SQLITE_OK) return rc;
  return std::memcmp(on_disk.data(), stored, kSaltSize) == 0 ? SQLITE_OK : SQLITE_NOTADB;
}

// Decrypts the stored WAL page image `db.stored` of page `pgno` into `out`.
int open_wal_page(DbState& db, std::uint32_t pgno, std::uint8_t* out) {
  if (pgno == 1) {
    if (int rc = check_wal_page1_salt(db, db.stored.data()); rc != SQLITE_OK) return rc;
  }
  return open_page(db, pgno, out);
}

// Walks an I/O range of the WAL: headers pass through `raw`, whole page images through `page`
// (with the frame's start offset); a partial page image is refused.
template <class Raw, class Page>
int walk_wal(sqlite3_int64 amount, sqlite3_int64 offset, Raw raw, Page page) {
  sqlite3_int64 end = offset + amount;
  for (sqlite3_int64 position = offset; position < end;) {
    if (position < kWalHeaderSize) {
      sqlite3_int64 stop = std::min(end, kWalHeaderSize);
      if (int rc = raw(position, stop - position); rc != SQLITE_OK) return rc;
      position = stop;
      continue;
    }
    sqlite3_int64 frame = (position - kWalHeaderSize) / kWalFrameSize;
    sqlite3_int64 frame_start = kWalHeaderSize + frame * kWalFrameSize;
    sqlite3_int64 within = position - frame_start;
    if (within < kWalFrameHeaderSize) {
      sqlite3_int64 stop = std::min(end, frame_start + kWalFrameHeaderSize);
      if (int rc = raw(position, stop - position); rc != SQLITE_OK) return rc;
      position = stop;
      continue;
    }
    if (within != kWalFrameHeaderSize || end - position < kPage) return SQLITE_IOERR;
    if (int rc = page(frame_start, position); rc != SQLITE_OK) return rc;
    position += kPage;
  }
  return SQLITE_OK;
}

// One whole frame read while SQLite recovers the log: checks the stored chain and shows SQLite
// the plaintext chain; a frame that fails reads as a zeroed frame and ends the recovery.
int read_recovered_frame(DbState& db, std::uint8_t* header, std::uint8_t* target) {
  WalTrack& wal = db.wal;
  auto invalid = [&] {
    std::memset(header, 0, kWalFrameHeaderSize);
    std::memset(target, 0, kPageSize);
    wal.recovery.reset();
    return SQLITE_OK;
  };
  RecoveryChains& chains = *wal.recovery;
  if (frame_salt(header) != chains.stored.salt) return invalid();
  auto stored_sums = wal_frame_sums(wal.little_endian, chains.stored.sums,
                                    std::span(header, kWalFrameHeaderSize), db.stored);
  if (stored_sums != read_sums(header + 16)) return invalid();
  std::uint32_t pgno = read_be32(header);
  if (pgno == 0) return invalid();
  int rc = open_wal_page(db, pgno, target);
  if (rc == SQLITE_NOTADB || rc == SQLITE_CORRUPT) return invalid();
  if (rc != SQLITE_OK) return rc;
  auto plain_sums =
      wal_frame_sums(wal.little_endian, chains.plain.sums, std::span(header, kWalFrameHeaderSize),
                     std::span<const std::uint8_t>(target, kPageSize));
  write_sums(header + 16, plain_sums);
  chains.stored.sums = stored_sums;
  chains.plain.sums = plain_sums;
  ++chains.stored.frame;
  return SQLITE_OK;
}

// Reads the frame at `frame_start` whole, in one call, into db.wal.frame: its header names the
// page; `pgno` is that page. SQLITE_IOERR_SHORT_READ past the end of the log.
int read_frame(DbState& db, sqlite3_file* real, sqlite3_int64 frame_start, std::uint32_t& pgno) {
  int rc = real_read(real, db.wal.frame.data(), kWalFrameSize, frame_start);
  if (rc != SQLITE_OK) return rc;
  pgno = read_be32(db.wal.frame.data());
  return pgno == 0 ? SQLITE_CORRUPT : SQLITE_OK;
}

// A page image SQLite reads from the WAL (without its header): checked and decrypted into
// `target`, or, during a checkpoint, handed over as stored (see DbState::checkpointing).
int read_wal_page(DbState& db, sqlite3_file* real, sqlite3_int64 frame_start, std::uint8_t* target,
                  bool& short_read) {
  std::uint32_t pgno = 0;
  int rc = read_frame(db, real, frame_start, pgno);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    std::memset(target, 0, kPageSize);
    short_read = true;
    return SQLITE_OK;
  }
  if (rc != SQLITE_OK) return rc;
  const std::uint8_t* stored = db.wal.frame.data() + kWalFrameHeaderSize;
  if (db.checkpointing) {
    if (pgno == 1) {
      if (rc = check_wal_page1_salt(db, stored); rc != SQLITE_OK) return rc;
    }
    std::memcpy(target, stored, kPageSize);
    std::memcpy(db.copy_stored.data(), stored, kPageSize);
    db.copy_pgno = pgno;
    return SQLITE_OK;
  }
  std::memcpy(db.stored.data(), stored, kPageSize);
  rc = open_wal_page(db, pgno, target);
  if (rc != SQLITE_OK) std::memset(target, 0, kPageSize);
  return rc;
}

int wal_read(DbState& db, sqlite3_file* real, std::uint8_t* out, sqlite3_int64 amount,
             sqlite3_int64 offset) {
  if (db.plain) return real_read(real, out, amount, offset);
  if (!db.passphrase) return SQLITE_AUTH;
  if (int rc = flush_pending(db, real); rc != SQLITE_OK) return rc;
  WalTrack& wal = db.wal;
  bool short_read = false;
  auto raw = [&](sqlite3_int64 position, sqlite3_int64 count) {
    int rc = real_read(real, out + (position - offset), count, position);
    if (rc == SQLITE_IOERR_SHORT_READ) short_read = true;
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_SHORT_READ) return rc;
    if (position == 0 && count == kWalHeaderSize && rc == SQLITE_OK) {
      // The log is about to be read from its start: recovery.
      const std::uint8_t* header = out + (position - offset);
      wal.little_endian = wal_sums_little_endian(std::span(header, kWalHeaderSize));
      WalChain start = wal_header_chain(std::span(header, kWalHeaderSize));
      wal.recovery = RecoveryChains{start, start};
    } else if (count == 8) {
      wal.recovery.reset();  // the sums SQLite recomputes from: any value serves
    }
    return SQLITE_OK;
  };
  auto page = [&](sqlite3_int64 frame_start, sqlite3_int64 position) {
    std::uint8_t* target = out + (position - offset);
    if (frame_start < offset) return read_wal_page(db, real, frame_start, target, short_read);
    // A whole-frame read (recovery, or the re-summing of frames) carries the header with it.
    int rc = real_read(real, db.stored.data(), kPage, position);
    if (rc == SQLITE_IOERR_SHORT_READ) {
      std::memset(target, 0, kPageSize);
      short_read = true;
      return SQLITE_OK;
    }
    if (rc != SQLITE_OK) return rc;
    std::uint8_t* header = out + (frame_start - offset);
    if (wal.recovery && wal.recovery->stored.frame + 1 == frame_number(frame_start)) {
      return read_recovered_frame(db, header, target);
    }
    // Re-summing: SQLite sums the frame and writes its header back, and that header is sealed
    // over the stored image kept here; the sums SQLite computes are replaced then, so it is
    // handed the stored image as it is, with no decryption.
    wal.recovery.reset();
    std::memcpy(wal.read_page.data(), db.stored.data(), kPageSize);
    wal.read_frame = frame_start;
    std::memcpy(target, db.stored.data(), kPageSize);
    return SQLITE_OK;
  };
  int rc = walk_wal(amount, offset, raw, page);
  if (rc != SQLITE_OK) return rc;
  return short_read ? SQLITE_IOERR_SHORT_READ : SQLITE_OK;
}

// A page image written into frame `frame_start`: sealed with its held header, with the header in
// the same buffer, or alone over a frame of this transaction (SQLite re-sums those at commit).
int write_wal_page(DbState& db, sqlite3_file* real, sqlite3_int64 frame_start,
                   const std::uint8_t* image, const std::uint8_t* header_in_buffer) {
  WalTrack& wal = db.wal;
  const std::uint8_t* header = header_in_buffer;
  if (header == nullptr && wal.pending_frame == frame_start) header = wal.pending_header.data();
  wal.pending_frame.reset();
  wal.read_frame = -1;
  std::uint32_t pgno = 0;
  if (header != nullptr) {
    pgno = read_be32(header);
  } else if (int rc = stored_pgno(real, frame_start, pgno); rc != SQLITE_OK) {
    return rc;
  }
  if (pgno == 0) return SQLITE_IOERR_WRITE;
  if (int rc = seal_page(db, pgno, image); rc != SQLITE_OK) return rc;
  if (header != nullptr) return seal_frame(db, real, frame_start, header, db.stored.data(), true);
  if (wal.sealed && wal.sealed->frame >= frame_number(frame_start)) wal.sealed.reset();
  return real_write(real, db.stored.data(), kPage, frame_start + kWalFrameHeaderSize);
}

int wal_write(DbState& db, sqlite3_file* real, const std::uint8_t* in, sqlite3_int64 amount,
              sqlite3_int64 offset) {
  if (db.plain) return real_write(real, in, amount, offset);
  if (!db.passphrase) return SQLITE_AUTH;
  WalTrack& wal = db.wal;
  wal.recovery.reset();
  auto raw = [&](sqlite3_int64 position, sqlite3_int64 count) {
    const std::uint8_t* bytes = in + (position - offset);
    bool frame_header = position >= kWalHeaderSize && count == kWalFrameHeaderSize &&
                        (position - kWalHeaderSize) % kWalFrameSize == 0;
    if (frame_header && position + count == offset + amount) {
      // A header alone: hold it for its page image, or seal it over the frame just read back.
      if (int rc = flush_pending(db, real); rc != SQLITE_OK) return rc;
      if (wal.read_frame == position) return seal_header_over_stored(db, real, position, bytes);
      std::memcpy(wal.pending_header.data(), bytes, kWalFrameHeaderSize);
      wal.pending_frame = position;
      return SQLITE_OK;
    }
    if (frame_header) return SQLITE_OK;  // written with its page image, which follows
    if (int rc = flush_pending(db, real); rc != SQLITE_OK) return rc;
    if (position == 0 && count == kWalHeaderSize) {
      // A new log: its chain starts at this header.
      wal.little_endian = wal_sums_little_endian(std::span(bytes, kWalHeaderSize));
      wal.sealed = wal_header_chain(std::span(bytes, kWalHeaderSize));
    }
    return real_write(real, bytes, count, position);
  };
  auto page = [&](sqlite3_int64 frame_start, sqlite3_int64 position) {
    const std::uint8_t* header = frame_start >= offset ? in + (frame_start - offset) : nullptr;
    if (header == nullptr && wal.pending_frame != frame_start) {
      if (int rc = flush_pending(db, real); rc != SQLITE_OK) return rc;
    }
    return write_wal_page(db, real, frame_start, in + (position - offset), header);
  };
  return walk_wal(amount, offset, raw, page);
}

// ---- rollback journal ----

bool is_journal_page(sqlite3_int64 amount, sqlite3_int64 offset) {
  return amount == kPage && offset % 8 == 4;
}

int journal_read(DbState& db, sqlite3_file* real, std::uint8_t* out, sqlite3_int64 amount,
                 sqlite3_int64 offset) {
  if (db.plain || !is_journal_page(amount, offset)) {
    if (!db.keyed()) return SQLITE_AUTH;
    return real_read(real, out, amount, offset);
  }
  int rc = real_read(real, db.stored.data(), kPage, offset);
  if (rc == SQLITE_IOERR_SHORT_READ) {
    std::memset(out, 0, kPageSize);
    return rc;
  }
  if (rc != SQLITE_OK) return rc;
  std::uint32_t pgno = 0;
  if (rc = stored_pgno(real, offset - 4, pgno); rc != SQLITE_OK) return rc;
  return open_page(db, pgno, out);
}

int journal_write(DbState& db, sqlite3_file* real, const std::uint8_t* in, sqlite3_int64 amount,
                  sqlite3_int64 offset) {
  if (db.plain || !is_journal_page(amount, offset)) {
    if (!db.keyed()) return SQLITE_AUTH;
    return real_write(real, in, amount, offset);
  }
  std::uint32_t pgno = 0;
  if (int rc = stored_pgno(real, offset - 4, pgno); rc != SQLITE_OK) return rc;
  if (int rc = seal_page(db, pgno, in); rc != SQLITE_OK) return rc;
  return real_write(real, db.stored.data(), kPage, offset);
}

// ---- pragmas ----

// Fails the pragma with `message` as its error.
int refuse_pragma(char** arguments, const char* message) {
  arguments[0] = sqlite3_mprintf("%s", message);
  return SQLITE_ERROR;
}

int handle_pragma(DbState& db, char** arguments) {
  const char* name = arguments[1];
  const char* value = arguments[2];
  if (sqlite3_stricmp(name, "rekey") == 0 || sqlite3_stricmp(name, "hexrekey") == 0) {
    // Nothing here re-encrypts pages: accepting it would leave the old key in force silently.
    return refuse_pragma(arguments, "changing the key of an encrypted database is not supported");
  }
  if (sqlite3_stricmp(name, "hexkey") == 0) {
    return refuse_pragma(arguments, "raw keys are not supported: give the passphrase");
  }
  if (sqlite3_stricmp(name, "key") == 0 && value != nullptr) {
    if ((value[0] == 'x' || value[0] == 'X') && value[1] == '\'') {
      // A raw key would otherwise be taken for a passphrase and derive other keys.
      return refuse_pragma(arguments, "raw keys (x'...') are not supported: give the passphrase");
    }
    db.keys.reset();
    db.plain = value[0] == '\0';
    if (db.plain) {
      db.passphrase.reset();
    } else {
      db.passphrase.emplace(std::string(value));
    }
    return SQLITE_OK;
  }
  if (sqlite3_stricmp(name, kStatePragma) == 0 && value == nullptr) {
    const char* state = db.plain ? "plain" : db.passphrase ? "keyed" : "unkeyed";
    arguments[0] = sqlite3_mprintf("%s", state);
    return SQLITE_OK;
  }
  return SQLITE_NOTFOUND;
}

// ---- io methods of files on disk ----

// Writes a WAL frame header still held, before the WAL is synced, cut, closed or unlocked.
int settle_wal(FileState& state) {
  if (state.kind != Kind::kWal || !state.db || state.db->plain) return SQLITE_OK;
  try {
    return flush_pending(*state.db, state.db->wal.real);
  } catch (...) {
    return SQLITE_IOERR_WRITE;
  }
}

int x_close(sqlite3_file* file) {
  FileState* state = as_cipher(file)->state;
  sqlite3_file* real = real_of(file);
  int settled = real->pMethods != nullptr ? settle_wal(*state) : SQLITE_OK;
  if (state->kind == Kind::kWal && state->db) state->db->wal = WalTrack{};
  int rc = real->pMethods != nullptr ? real->pMethods->xClose(real) : SQLITE_OK;
  if (rc == SQLITE_OK) rc = settled;
  if (state->kind == Kind::kMainDb) {
    std::lock_guard lock(registry_mutex);
    registry().erase(state->db_name);
  }
  delete state;
  as_cipher(file)->state = nullptr;
  return rc;
}

int x_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  FileState& state = state_of(file);
  auto* out = static_cast<std::uint8_t*>(buffer);
  try {
    switch (state.kind) {
      case Kind::kMainDb:
        return main_read(*state.db, out, amount, offset);
      case Kind::kWal:
        return wal_read(*state.db, real_of(file), out, amount, offset);
      case Kind::kJournal:
        return journal_read(*state.db, real_of(file), out, amount, offset);
      default:
        return real_read(real_of(file), out, amount, offset);
    }
  } catch (...) {
    return SQLITE_IOERR_READ;
  }
}

int x_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  FileState& state = state_of(file);
  const auto* in = static_cast<const std::uint8_t*>(buffer);
  try {
    switch (state.kind) {
      case Kind::kMainDb:
        return main_write(*state.db, in, amount, offset);
      case Kind::kWal:
        return wal_write(*state.db, real_of(file), in, amount, offset);
      case Kind::kJournal:
        return journal_write(*state.db, real_of(file), in, amount, offset);
      default:
        return real_write(real_of(file), in, amount, offset);
    }
  } catch (...) {
    return SQLITE_IOERR_WRITE;
  }
}

int x_truncate(sqlite3_file* file, sqlite3_int64 size) {
  if (int rc = settle_wal(state_of(file)); rc != SQLITE_OK) return rc;
  return real_of(file)->pMethods->xTruncate(real_of(file), size);
}
int x_sync(sqlite3_file* file, int flags) {
  if (int rc = settle_wal(state_of(file)); rc != SQLITE_OK) return rc;
  return real_of(file)->pMethods->xSync(real_of(file), flags);
}
int x_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int x_lock(sqlite3_file* file, int level) {
  return real_of(file)->pMethods->xLock(real_of(file), level);
}
int x_unlock(sqlite3_file* file, int level) {
  return real_of(file)->pMethods->xUnlock(real_of(file), level);
}
int x_check_reserved_lock(sqlite3_file* file, int* result) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), result);
}

int x_file_control(sqlite3_file* file, int op, void* argument) {
  FileState& state = state_of(file);
  if (state.kind == Kind::kMainDb &&
      (op == SQLITE_FCNTL_CKPT_START || op == SQLITE_FCNTL_CKPT_DONE)) {
    state.db->checkpointing = op == SQLITE_FCNTL_CKPT_START && !state.db->plain;
    state.db->copy_pgno.reset();
  }
  if (state.kind == Kind::kMainDb && op == SQLITE_FCNTL_PRAGMA) {
    try {
      int rc = handle_pragma(*state.db, static_cast<char**>(argument));
      if (rc != SQLITE_NOTFOUND) return rc;
    } catch (...) {
      return SQLITE_NOMEM;
    }
  }
  return real_of(file)->pMethods->xFileControl(real_of(file), op, argument);
}

int x_sector_size(sqlite3_file* file) {
  return real_of(file)->pMethods->xSectorSize(real_of(file));
}
int x_device_characteristics(sqlite3_file* file) {
  // Batch-atomic writes would let SQLite skip the journal; keep every write on our paths.
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file)) &
         ~SQLITE_IOCAP_BATCH_ATOMIC;
}
int x_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** pointer) {
  return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, pointer);
}
int x_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  FileState& state = state_of(file);
  if (state.kind == Kind::kMainDb && state.db->wal.real != nullptr) {
    try {
      if (int rc = flush_pending(*state.db, state.db->wal.real); rc != SQLITE_OK) return rc;
    } catch (...) {
      return SQLITE_IOERR_WRITE;
    }
  }
  int rc = real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
  // Slot 1 is the checkpoint lock: a checkpoint never outlives it, whatever hints it gave.
  if (state.kind == Kind::kMainDb && (flags & SQLITE_SHM_UNLOCK) != 0 && offset <= 1 &&
      offset + count > 1) {
    state.db->checkpointing = false;
    state.db->copy_pgno.reset();
  }
  // Slot 0 is the WAL's write lock: whoever held it before may have rewritten the log's tail.
  if (rc == SQLITE_OK && state.kind == Kind::kMainDb && offset == 0 &&
      (flags & SQLITE_SHM_LOCK) != 0 && (flags & SQLITE_SHM_EXCLUSIVE) != 0) {
    state.db->wal.sealed.reset();
  }
  return rc;
}
void x_shm_barrier(sqlite3_file* file) {
  real_of(file)->pMethods->xShmBarrier(real_of(file));
}
int x_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}

// Version 2: shared memory for WAL, and no xFetch, so SQLite never maps the file.
const sqlite3_io_methods kDiskMethods = {
    2,
    x_close,
    x_read,
    x_write,
    x_truncate,
    x_sync,
    x_file_size,
    x_lock,
    x_unlock,
    x_check_reserved_lock,
    x_file_control,
    x_sector_size,
    x_device_characteristics,
    x_shm_map,
    x_shm_lock,
    x_shm_barrier,
    x_shm_unmap,
    nullptr,
    nullptr,
};

// ---- io methods of temporary files (memory) ----

std::vector<std::uint8_t>& memory_of(sqlite3_file* file) {
  return state_of(file).memory;
}

int m_close(sqlite3_file* file) {
  delete as_cipher(file)->state;
  as_cipher(file)->state = nullptr;
  return SQLITE_OK;
}

int m_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  std::vector<std::uint8_t>& memory = memory_of(file);
  auto* out = static_cast<std::uint8_t*>(buffer);
  auto size = static_cast<sqlite3_int64>(memory.size());
  sqlite3_int64 available = offset >= size ? 0 : std::min<sqlite3_int64>(amount, size - offset);
  if (available > 0) std::memcpy(out, memory.data() + offset, static_cast<size_t>(available));
  if (available < amount) {
    std::memset(out + available, 0, static_cast<size_t>(amount - available));
    return SQLITE_IOERR_SHORT_READ;
  }
  return SQLITE_OK;
}

int m_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  try {
    std::vector<std::uint8_t>& memory = memory_of(file);
    auto end = static_cast<std::size_t>(offset + amount);
    if (memory.size() < end) memory.resize(end);
    std::memcpy(memory.data() + offset, buffer, static_cast<size_t>(amount));
    return SQLITE_OK;
  } catch (...) {
    return SQLITE_IOERR_NOMEM;
  }
}

int m_truncate(sqlite3_file* file, sqlite3_int64 size) {
  std::vector<std::uint8_t>& memory = memory_of(file);
  if (static_cast<sqlite3_int64>(memory.size()) > size) memory.resize(static_cast<size_t>(size));
  return SQLITE_OK;
}
int m_sync(sqlite3_file*, int) {
  return SQLITE_OK;
}
int m_file_size(sqlite3_file* file, sqlite3_int64* size) {
  *size = static_cast<sqlite3_int64>(memory_of(file).size());
  return SQLITE_OK;
}
int m_lock(sqlite3_file*, int) {
  return SQLITE_OK;
}
int m_check_reserved_lock(sqlite3_file*, int* result) {
  *result = 0;
  return SQLITE_OK;
}
int m_file_control(sqlite3_file*, int, void*) {
  return SQLITE_NOTFOUND;
}
int m_sector_size(sqlite3_file*) {
  return 4096;
}
int m_device_characteristics(sqlite3_file*) {
  return 0;
}

const sqlite3_io_methods kMemoryMethods = {
    1,
    m_close,
    m_read,
    m_write,
    m_truncate,
    m_sync,
    m_file_size,
    m_lock,
    m_lock,
    m_check_reserved_lock,
    m_file_control,
    m_sector_size,
    m_device_characteristics,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
};

// ---- the VFS ----

constexpr int kTemporaryFlags = SQLITE_OPEN_TEMP_DB | SQLITE_OPEN_TEMP_JOURNAL |
                                SQLITE_OPEN_SUBJOURNAL | SQLITE_OPEN_TRANSIENT_DB;

int open_main(const char* name, FileState& state, sqlite3_file* real) {
  state.kind = Kind::kMainDb;
  state.db = std::make_shared<DbState>();
  state.db->real = real;
  state.db_name = name;
  if (const char* token = sqlite3_uri_parameter(name, kKeyRefParameter)) {
    std::optional<Grant> grant = redeem_grant(token);
    if (!grant) return SQLITE_AUTH;
    state.db->plain = grant->plain;
    if (!grant->plain) state.db->passphrase.emplace(std::move(grant->passphrase));
  }
  std::lock_guard lock(registry_mutex);
  registry()[name] = state.db;
  return SQLITE_OK;
}

int open_companion(const char* name, Kind kind, FileState& state) {
  state.kind = kind;
  std::lock_guard lock(registry_mutex);
  auto found = registry().find(sqlite3_filename_database(name));
  if (found != registry().end()) state.db = found->second.lock();
  // A journal or WAL without its database would bypass the cipher: refuse it.
  return state.db ? SQLITE_OK : SQLITE_CANTOPEN;
}

// The store's files hold the user's data: each is created readable by its owner alone, where
// SQLite would create it 0644. Exclusive opens (super-journals) are left to SQLite, which must
// create them itself.
void create_private(const char* name, int flags) {
  constexpr int kOwnFiles = SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL | SQLITE_OPEN_MAIN_JOURNAL;
  if ((flags & SQLITE_OPEN_CREATE) == 0 || (flags & SQLITE_OPEN_EXCLUSIVE) != 0 ||
      (flags & kOwnFiles) == 0) {
    return;
  }
  // Any failure (the file exists, its folder does not) is SQLite's own open to report.
  int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) ::close(fd);
}

int x_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  CipherFile* cipher_file = as_cipher(file);
  cipher_file->base.pMethods = nullptr;
  cipher_file->real = reinterpret_cast<sqlite3_file*>(cipher_file + 1);
  cipher_file->real->pMethods = nullptr;
  try {
    auto state = std::make_unique<FileState>();
    if (name == nullptr || (flags & kTemporaryFlags) != 0) {
      state->kind = Kind::kMemory;
      cipher_file->state = state.release();
      cipher_file->base.pMethods = &kMemoryMethods;
      if (out_flags != nullptr) *out_flags = flags;
      return SQLITE_OK;
    }
    create_private(name, flags);
    int rc = base_vfs->xOpen(base_vfs, name, cipher_file->real, flags, out_flags);
    if (rc != SQLITE_OK) return rc;
    if (flags & SQLITE_OPEN_MAIN_DB) {
      rc = open_main(name, *state, cipher_file->real);
    } else if (flags & SQLITE_OPEN_WAL) {
      rc = open_companion(name, Kind::kWal, *state);
      if (rc == SQLITE_OK) {
        state->db->wal = WalTrack{};
        state->db->wal.real = cipher_file->real;
      }
    } else if (flags & SQLITE_OPEN_MAIN_JOURNAL) {
      rc = open_companion(name, Kind::kJournal, *state);
    }
    if (rc != SQLITE_OK) {
      if (state->kind == Kind::kMainDb) {
        std::lock_guard lock(registry_mutex);
        registry().erase(name);
      }
      cipher_file->real->pMethods->xClose(cipher_file->real);
      return rc;
    }
    cipher_file->state = state.release();
    cipher_file->base.pMethods = &kDiskMethods;
    return SQLITE_OK;
  } catch (...) {
    if (cipher_file->real->pMethods != nullptr)
      cipher_file->real->pMethods->xClose(cipher_file->real);
    return SQLITE_NOMEM;
  }
}

int x_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  return base_vfs->xDelete(base_vfs, name, sync_dir);
}
int x_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return base_vfs->xAccess(base_vfs, name, flags, result);
}
int x_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return base_vfs->xFullPathname(base_vfs, name, size, out);
}
void* x_dl_open(sqlite3_vfs*, const char* name) {
  return base_vfs->xDlOpen(base_vfs, name);
}
void x_dl_error(sqlite3_vfs*, int size, char* message) {
  base_vfs->xDlError(base_vfs, size, message);
}
void (*x_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return base_vfs->xDlSym(base_vfs, handle, symbol);
}
void x_dl_close(sqlite3_vfs*, void* handle) {
  base_vfs->xDlClose(base_vfs, handle);
}
int x_randomness(sqlite3_vfs*, int size, char* out) {
  return base_vfs->xRandomness(base_vfs, size, out);
}
int x_sleep(sqlite3_vfs*, int micros) {
  return base_vfs->xSleep(base_vfs, micros);
}
int x_current_time(sqlite3_vfs*, double* now) {
  return base_vfs->xCurrentTime(base_vfs, now);
}
int x_get_last_error(sqlite3_vfs*, int size, char* out) {
  return base_vfs->xGetLastError ? base_vfs->xGetLastError(base_vfs, size, out) : 0;
}
int x_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  return base_vfs->xCurrentTimeInt64(base_vfs, now);
}

int register_once() {
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  base_vfs = sqlite3_vfs_find(nullptr);
  if (base_vfs == nullptr || base_vfs->iVersion < 2) return SQLITE_ERROR;
  cipher_vfs.iVersion = 2;
  cipher_vfs.szOsFile = static_cast<int>(sizeof(CipherFile)) + base_vfs->szOsFile;
  cipher_vfs.mxPathname = base_vfs->mxPathname;
  cipher_vfs.zName = kVfsName;
  cipher_vfs.xOpen = x_open;
  cipher_vfs.xDelete = x_delete;
  cipher_vfs.xAccess = x_access;
  cipher_vfs.xFullPathname = x_full_pathname;
  cipher_vfs.xDlOpen = x_dl_open;
  cipher_vfs.xDlError = x_dl_error;
  cipher_vfs.xDlSym = x_dl_sym;
  cipher_vfs.xDlClose = x_dl_close;
  cipher_vfs.xRandomness = x_randomness;
  cipher_vfs.xSleep = x_sleep;
  cipher_vfs.xCurrentTime = x_current_time;
  cipher_vfs.xGetLastError = x_get_last_error;
  cipher_vfs.xCurrentTimeInt64 = x_current_time_int64;
  return sqlite3_vfs_register(&cipher_vfs, 0);
}

}  // namespace

common::Status register_vfs() {
  static const int rc = register_once();
  if (rc != SQLITE_OK) return db_error(nullptr, rc, "registering the encrypting VFS");
  return common::ok();
}

std::string file_uri(std::string_view path, std::string_view key_ref) {
  std::string uri = "file:";
  // "file:" then "//" opens an empty authority, so an absolute path reads "file:///...".
  if (!path.empty() && path.front() == '/') uri += "//";
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      auto byte = static_cast<unsigned char>(c);
      uri += '%';
      uri += kHex[byte >> 4];
      uri += kHex[byte & 0xf];
    } else {
      uri += c;
    }
  }
  if (!key_ref.empty()) {
    uri += '?';
    uri += kKeyRefParameter;
    uri += '=';
    uri += key_ref;
  }
  return uri;
}

bool uses_cipher_vfs(Connection& connection) {
  sqlite3_vfs* vfs = nullptr;
  if (sqlite3_file_control(connection.handle(), "main", SQLITE_FCNTL_VFS_POINTER, &vfs) !=
      SQLITE_OK) {
    return false;
  }
  return vfs == &cipher_vfs;
}

}  // namespace sqlite::cipher

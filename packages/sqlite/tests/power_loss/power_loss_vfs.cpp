// The power-loss VFS (see power_loss_vfs.h).
//
// Invariants: a file's record holds its content as of its last sync and, in order, every change
// that reached the platform's file since; a change is recorded only once it has been made; after
// the power fails no change is made and no file is opened until restore().
#include "power_loss/power_loss_vfs.h"

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace sqlite::testing::power_loss {

namespace {

// Torn writes are split at multiples of this many bytes, counted from the start of the file and
// not from the start of the write.
constexpr sqlite3_int64 kSector = 512;

// A write (bytes at offset) or a truncation (to offset) made since the file's last sync.
struct Change {
  bool truncation = false;
  sqlite3_int64 offset = 0;
  std::string bytes;
};

// Replaying `changes` in order over `synced` gives the content the platform's file has now. l_sync
// folds the changes in, and restore() drops or tears them.
struct FileRecord {
  std::string synced;
  std::vector<Change> changes;
};

// Shared by every file of the VFS and guarded by `mutex`. Records are keyed by the name given to
// l_open and stay after the file is closed, so a loss also reaches files no longer open.
struct State {
  std::mutex mutex;
  std::map<std::string, FileRecord> files;
  std::uint64_t events = 0;
  // The count at which the power fails; 0 means it never does, which lets a clean run count its
  // events.
  std::uint64_t fail_at = 0;
  bool failed = false;
};

// Allocated once and never deleted, so it stays valid even for calls made while other statics are
// being destroyed.
State& state() {
  static auto* shared = new State();
  return *shared;
}

// `base` must stay the first member: SQLite sees only a sqlite3_file*, which as_loss casts back.
// The platform's own file object lies directly behind this struct, in the same block that SQLite
// allocates.
struct LossFile {
  sqlite3_file base;
  std::string* path;  // none for a file without a name
  sqlite3_file* real;
};

sqlite3_vfs* platform = nullptr;
sqlite3_vfs loss_vfs{};

LossFile* as_loss(sqlite3_file* file) {
  return reinterpret_cast<LossFile*>(file);
}
sqlite3_file* real_of(sqlite3_file* file) {
  return as_loss(file)->real;
}

// A file that cannot be opened reads as empty.
std::string read_whole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put(std::string& image, sqlite3_int64 offset, const char* bytes, sqlite3_int64 size) {
  auto end = static_cast<std::size_t>(offset + size);
  // A write past the end fills the gap with zeros: 10 bytes at offset 200 of a 100-byte image make
  // it 210 bytes long, with 100 to 199 zero.
  if (image.size() < end) image.resize(end, '\0');
  std::copy(bytes, bytes + size, image.begin() + offset);
}

void apply(std::string& image, const Change& change) {
  if (change.truncation) {
    // A truncation only ever shortens the image; a size at or beyond its end leaves it as it is.
    if (image.size() > static_cast<std::size_t>(change.offset)) {
      image.resize(static_cast<std::size_t>(change.offset));
    }
    return;
  }
  put(image, change.offset, change.bytes.data(), static_cast<sqlite3_int64>(change.bytes.size()));
}

// Applies a random subset of the change's sectors (a truncation: all or nothing).
void apply_torn(std::string& image, const Change& change, std::mt19937& random) {
  if (change.truncation) {
    if (random() % 2 == 0) apply(image, change);
    return;
  }
  sqlite3_int64 end = change.offset + static_cast<sqlite3_int64>(change.bytes.size());
  for (sqlite3_int64 start = change.offset; start < end;) {
    // Each piece ends at the next sector boundary or at the end of the write. 1000 bytes at offset
    // 700 give the pieces 700-1024, 1024-1536 and 1536-1700, and each is kept or lost on its own
    // draw.
    sqlite3_int64 stop = std::min(end, (start / kSector + 1) * kSector);
    if (random() % 2 == 0) {
      put(image, start, change.bytes.data() + (start - change.offset), stop - start);
    }
    start = stop;
  }
}

// Counts an event; false when the power is (now) off and the event must not happen.
bool power_on(State& shared) {
  // Once the power is off the count stands still. The event that reaches `fail_at` is counted but
  // not carried out: with `fail_at` 3, events 1 and 2 happen, and the third and all later ones are
  // refused. The caller must hold the mutex.
  if (shared.failed) return false;
  ++shared.events;
  if (shared.fail_at != 0 && shared.events >= shared.fail_at) shared.failed = true;
  return !shared.failed;
}

// ---- io methods ----

int l_close(sqlite3_file* file) {
  // Closing works with the power off too, so a connection can be torn down after the loss. SQLite
  // owns the memory of the file object; only the path is freed here.
  int rc = real_of(file)->pMethods->xClose(real_of(file));
  delete as_loss(file)->path;
  return rc;
}

int l_read(sqlite3_file* file, void* buffer, int amount, sqlite3_int64 offset) {
  // Reads are no events and go on after the loss. They see the platform's file, unsynced changes
  // included, as a running system would.
  return real_of(file)->pMethods->xRead(real_of(file), buffer, amount, offset);
}

// Makes a change through `make` and records it, unless the power is off.
template <class Make>
int change_file(sqlite3_file* file, Change change, int failure, Make make) {
  State& shared = state();
  // Held across `make` as well, so that changes are recorded in the order in which they reached
  // the file.
  std::lock_guard lock(shared.mutex);
  if (!power_on(shared)) return failure;
  int rc = make();
  // A file without a name still counts its events, but has no record: nothing could reopen it
  // after a loss.
  if (rc == SQLITE_OK && as_loss(file)->path != nullptr) {
    shared.files[*as_loss(file)->path].changes.push_back(std::move(change));
  }
  return rc;
}

int l_write(sqlite3_file* file, const void* buffer, int amount, sqlite3_int64 offset) {
  const auto* bytes = static_cast<const char*>(buffer);
  return change_file(
      file, Change{false, offset, std::string(bytes, bytes + amount)}, SQLITE_IOERR_WRITE,
      [&] { return real_of(file)->pMethods->xWrite(real_of(file), buffer, amount, offset); });
}

int l_truncate(sqlite3_file* file, sqlite3_int64 size) {
  return change_file(file, Change{true, size, {}}, SQLITE_IOERR_TRUNCATE,
                     [&] { return real_of(file)->pMethods->xTruncate(real_of(file), size); });
}

int l_sync(sqlite3_file* file, int flags) {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!power_on(shared)) return SQLITE_IOERR_FSYNC;
  int rc = real_of(file)->pMethods->xSync(real_of(file), flags);
  // Only a sync that succeeded makes the changes durable. When the power fails at this very sync,
  // they stay in the record and restore() may still lose them.
  if (rc == SQLITE_OK && as_loss(file)->path != nullptr) {
    FileRecord& record = shared.files[*as_loss(file)->path];
    for (const Change& change : record.changes) apply(record.synced, change);
    record.changes.clear();
  }
  return rc;
}

int l_file_size(sqlite3_file* file, sqlite3_int64* size) {
  return real_of(file)->pMethods->xFileSize(real_of(file), size);
}
int l_lock(sqlite3_file* file, int level) {
  return real_of(file)->pMethods->xLock(real_of(file), level);
}
int l_unlock(sqlite3_file* file, int level) {
  return real_of(file)->pMethods->xUnlock(real_of(file), level);
}
int l_check_reserved_lock(sqlite3_file* file, int* result) {
  return real_of(file)->pMethods->xCheckReservedLock(real_of(file), result);
}
int l_file_control(sqlite3_file* file, int op, void* argument) {
  return real_of(file)->pMethods->xFileControl(real_of(file), op, argument);
}
int l_sector_size(sqlite3_file* file) {
  return real_of(file)->pMethods->xSectorSize(real_of(file));
}
int l_device_characteristics(sqlite3_file* file) {
  return real_of(file)->pMethods->xDeviceCharacteristics(real_of(file));
}
int l_shm_map(sqlite3_file* file, int region, int size, int extend, void volatile** pointer) {
  // Shared memory goes straight to the platform, neither counted nor recorded: SQLite can rebuild
  // the WAL index from the WAL.
  return real_of(file)->pMethods->xShmMap(real_of(file), region, size, extend, pointer);
}
int l_shm_lock(sqlite3_file* file, int offset, int count, int flags) {
  return real_of(file)->pMethods->xShmLock(real_of(file), offset, count, flags);
}
void l_shm_barrier(sqlite3_file* file) {
  real_of(file)->pMethods->xShmBarrier(real_of(file));
}
int l_shm_unmap(sqlite3_file* file, int delete_flag) {
  return real_of(file)->pMethods->xShmUnmap(real_of(file), delete_flag);
}

// Version 2: no memory-mapped reads, which would bypass the record.
const sqlite3_io_methods kMethods = {
    2,
    l_close,
    l_read,
    l_write,
    l_truncate,
    l_sync,
    l_file_size,
    l_lock,
    l_unlock,
    l_check_reserved_lock,
    l_file_control,
    l_sector_size,
    l_device_characteristics,
    l_shm_map,
    l_shm_lock,
    l_shm_barrier,
    l_shm_unmap,
    nullptr,
    nullptr,
};

// ---- the VFS ----

int l_open(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* out_flags) {
  LossFile* loss_file = as_loss(file);
  // SQLite calls xClose after a failed open only if pMethods is set. It therefore stays null until
  // everything has succeeded, and the early returns below leave no path to free.
  loss_file->base.pMethods = nullptr;
  loss_file->path = nullptr;
  loss_file->real = reinterpret_cast<sqlite3_file*>(loss_file + 1);
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  if (shared.failed) return SQLITE_CANTOPEN;
  int rc = platform->xOpen(platform, name, loss_file->real, flags, out_flags);
  if (rc != SQLITE_OK) return rc;
  if (name != nullptr) {
    loss_file->path = new std::string(name);
    // Only the first open takes the content on disk as synced. On a later open the file may hold
    // unsynced changes, and reading it again would wrongly count them as durable.
    if (shared.files.count(*loss_file->path) == 0) {
      shared.files[*loss_file->path].synced = read_whole(*loss_file->path);
    }
  }
  loss_file->base.pMethods = &kMethods;
  return SQLITE_OK;
}

int l_delete(sqlite3_vfs*, const char* name, int sync_dir) {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  if (!power_on(shared)) return SQLITE_IOERR_DELETE;
  int rc = platform->xDelete(platform, name, sync_dir);
  // A deletion is durable at once: with its record gone, restore() cannot bring the file back. If
  // the power fails at the deletion, both the file and its record remain.
  if (rc == SQLITE_OK) shared.files.erase(name);
  return rc;
}
int l_access(sqlite3_vfs*, const char* name, int flags, int* result) {
  return platform->xAccess(platform, name, flags, result);
}
int l_full_pathname(sqlite3_vfs*, const char* name, int size, char* out) {
  return platform->xFullPathname(platform, name, size, out);
}
void* l_dl_open(sqlite3_vfs*, const char* name) {
  return platform->xDlOpen(platform, name);
}
void l_dl_error(sqlite3_vfs*, int size, char* message) {
  platform->xDlError(platform, size, message);
}
void (*l_dl_sym(sqlite3_vfs*, void* handle, const char* symbol))(void) {
  return platform->xDlSym(platform, handle, symbol);
}
void l_dl_close(sqlite3_vfs*, void* handle) {
  platform->xDlClose(platform, handle);
}
int l_randomness(sqlite3_vfs*, int size, char* out) {
  return platform->xRandomness(platform, size, out);
}
int l_sleep(sqlite3_vfs*, int micros) {
  return platform->xSleep(platform, micros);
}
int l_current_time(sqlite3_vfs*, double* now) {
  return platform->xCurrentTime(platform, now);
}
int l_get_last_error(sqlite3_vfs*, int size, char* out) {
  // This method may be absent from the platform's VFS; 0 is then returned and `out` is left
  // untouched.
  return platform->xGetLastError ? platform->xGetLastError(platform, size, out) : 0;
}
int l_current_time_int64(sqlite3_vfs*, sqlite3_int64* now) {
  return platform->xCurrentTimeInt64(platform, now);
}

int register_once() {
  int rc = sqlite3_initialize();
  if (rc != SQLITE_OK) return rc;
  // Must be looked up before loss_vfs is registered as the default; afterwards this call would
  // return loss_vfs itself, and every forwarded call would recurse.
  platform = sqlite3_vfs_find(nullptr);
  // xCurrentTimeInt64, which is forwarded below, exists only from version 2 of the structure.
  if (platform == nullptr || platform->iVersion < 2) return SQLITE_ERROR;
  loss_vfs.iVersion = 2;
  // SQLite allocates this many bytes for each file, which must hold a LossFile and the platform's
  // file object behind it.
  loss_vfs.szOsFile = static_cast<int>(sizeof(LossFile)) + platform->szOsFile;
  loss_vfs.mxPathname = platform->mxPathname;
  loss_vfs.zName = "nemlo-power-loss";
  loss_vfs.xOpen = l_open;
  loss_vfs.xDelete = l_delete;
  loss_vfs.xAccess = l_access;
  loss_vfs.xFullPathname = l_full_pathname;
  loss_vfs.xDlOpen = l_dl_open;
  loss_vfs.xDlError = l_dl_error;
  loss_vfs.xDlSym = l_dl_sym;
  loss_vfs.xDlClose = l_dl_close;
  loss_vfs.xRandomness = l_randomness;
  loss_vfs.xSleep = l_sleep;
  loss_vfs.xCurrentTime = l_current_time;
  loss_vfs.xGetLastError = l_get_last_error;
  loss_vfs.xCurrentTimeInt64 = l_current_time_int64;
  // The 1 makes this the default VFS, so whatever asks for the default from now on gets it. Code
  // that fetched the platform's VFS earlier keeps bypassing the record.
  return sqlite3_vfs_register(&loss_vfs, 1);
}

}  // namespace

void install() {
  // Registration runs once per process and its result is kept, so after a failure each later call
  // throws again.
  static const int rc = register_once();
  if (rc != SQLITE_OK) throw std::runtime_error("registering the power-loss VFS failed");
}

// Restarts the count and turns the power on, but keeps the file records; forget_files() clears
// those.
void arm(std::uint64_t event) {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.events = 0;
  shared.fail_at = event;
  shared.failed = false;
}

std::uint64_t events() {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.events;
}

bool failed() {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  return shared.failed;
}

// Rewrites the files beneath SQLite, so connections to them should be closed first. The same seed,
// records and paths give the same tears, which makes a failing point repeatable.
void restore(Loss loss, std::uint32_t seed) {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  std::mt19937 random(seed);
  for (auto& [path, record] : shared.files) {
    // With a dropped loss this image is already the result: a file created but never synced comes
    // back empty, though it still exists.
    std::string image = record.synced;
    if (loss == Loss::kTear) {
      for (const Change& change : record.changes) apply_torn(image, change, random);
    }
    // A recorded file that is no longer on disk is not created anew.
    if (std::filesystem::exists(path)) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      out.write(image.data(), static_cast<std::streamsize>(image.size()));
    }
    // What survived is now what is on disk, so it becomes the base for later changes, and the
    // restart runs with the power on and no failure set.
    record.synced = std::move(image);
    record.changes.clear();
  }
  shared.failed = false;
  shared.fail_at = 0;
  shared.events = 0;
}

// For use when files were replaced outside the VFS and none is open: the next open then takes the
// content on disk as synced. A file still open would begin a new record from an empty image.
void forget_files() {
  State& shared = state();
  std::lock_guard lock(shared.mutex);
  shared.files.clear();
}

}  // namespace sqlite::testing::power_loss

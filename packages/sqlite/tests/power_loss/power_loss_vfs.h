// A VFS that simulates a power loss beneath the store: registered as the default VFS (so the
// encrypting VFS, registered later, sits on top of it), it passes every call to the platform's
// VFS and remembers, per file, what was last synced and every write and truncation since. At a
// chosen event (a write, sync, truncation or deletion) the power fails: that event and every
// later change fail without reaching the disk. Once every connection is closed, restore() leaves
// on disk what the power loss kept of each file: its synced content with each later change
// dropped, or torn (a random subset of its 512-byte sectors kept), as a disk may do.
//
// Thread-safety: every function and callback may be called from any thread.
#pragma once

#include <cstdint>

namespace sqlite::testing::power_loss {

enum class Loss {
  kDrop,  // every change since the file's last sync is lost
  kTear,  // each change keeps a random subset of its sectors (a truncation: kept or not)
};

// Registers the VFS as the default once; must run before the encrypting VFS registers.
void install();
// Fails the power at the `event`-th event from now (1-based); 0 never fails it.
void arm(std::uint64_t event);
// Events counted since the last arm().
std::uint64_t events();
// True once the power has failed.
bool failed();
// Writes what the power loss kept of every file to disk (call with every file closed), seeded
// for tearing, and restores the power.
void restore(Loss loss, std::uint32_t seed);
// Forgets every file (for a new, empty directory).
void forget_files();

}  // namespace sqlite::testing::power_loss

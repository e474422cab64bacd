// The WAL's frame checksums as the encrypted file format stores them.
//
// SQLite chains two 32-bit sums through the log: the header's sums start the chain and each frame
// continues it over its first 8 header bytes and its page image. The format stores the sums of
// the encrypted page images, so a log is interchangeable and no sum over plaintext reaches the
// disk. SQLite itself only ever sees page images in the clear, so the VFS recomputes the sums it
// shows SQLite while the log is recovered and stores its own when frames are written.
//
// Thread-safety: plain values and pure functions.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace sqlite::cipher {

inline constexpr std::size_t kWalHeaderBytes = 32;
inline constexpr std::size_t kWalFrameHeaderBytes = 24;

// The running checksum after one frame (frame 0: the WAL header) of the log with `salt`.
struct WalChain {
  std::uint32_t frame = 0;
  std::array<std::uint8_t, 8> salt{};
  std::array<std::uint32_t, 2> sums{};
};

// Whether the log of `header` (its first 4 bytes: the magic) sums words in little-endian order.
bool wal_sums_little_endian(std::span<const std::uint8_t> header);

// The chain at frame 0 of the WAL `header` (32 bytes): its salt and its own sums.
WalChain wal_header_chain(std::span<const std::uint8_t> header);

// The sums after a frame with `frame_header` (its first 8 bytes count) and `page`, continuing `in`.
std::array<std::uint32_t, 2> wal_frame_sums(bool little_endian, std::array<std::uint32_t, 2> in,
                                            std::span<const std::uint8_t> frame_header,
                                            std::span<const std::uint8_t> page);

// The sums stored at bytes 16-23 of a frame header (or 24-31 of the WAL header), big-endian.
std::array<std::uint32_t, 2> read_sums(const std::uint8_t* bytes);
void write_sums(std::uint8_t* bytes, std::array<std::uint32_t, 2> sums);

}  // namespace sqlite::cipher

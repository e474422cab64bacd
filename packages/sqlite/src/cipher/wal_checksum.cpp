// WAL frame checksums: SQLite's two-sum chain over 32-bit words in the byte order the log's
// magic names (odd magic: big-endian words).
#include "cipher/wal_checksum.h"

#include <cassert>

namespace sqlite::cipher {
namespace {

// Bytes are combined by shifts, so the result does not depend on the host's byte order or on
// alignment.
std::uint32_t be32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[0]} << 24) | (std::uint32_t{bytes[1]} << 16) |
         (std::uint32_t{bytes[2]} << 8) | std::uint32_t{bytes[3]};
}

std::uint32_t le32(const std::uint8_t* bytes) {
  return (std::uint32_t{bytes[3]} << 24) | (std::uint32_t{bytes[2]} << 16) |
         (std::uint32_t{bytes[1]} << 8) | std::uint32_t{bytes[0]};
}

// Folds word pairs into the running sums, each sum taking in the other; additions wrap at 32 bits.
// From {0, 0}, the words 1, 2, 3, 4 give {1, 3} and then {7, 14}.
void add_words(bool little_endian, std::span<const std::uint8_t> bytes,
               std::array<std::uint32_t, 2>& sums) {
  // Each turn reads a full 8 bytes, so a shorter tail would be read past its end.
  assert(bytes.size() % 8 == 0);
  std::uint32_t s1 = sums[0], s2 = sums[1];
  const std::uint8_t* data = bytes.data();
  const std::uint8_t* end = data + bytes.size();
  if (little_endian) {
    for (; data < end; data += 8) {
      s1 += le32(data) + s2;
      s2 += le32(data + 4) + s1;
    }
  } else {
    for (; data < end; data += 8) {
      s1 += be32(data) + s2;
      s2 += be32(data + 4) + s1;
    }
  }
  sums = {s1, s2};
}

}  // namespace

bool wal_sums_little_endian(std::span<const std::uint8_t> header) {
  // The magic itself is read big-endian in both cases; its lowest bit sits in the fourth byte.
  return (be32(header.data()) & 1) == 0;
}

WalChain wal_header_chain(std::span<const std::uint8_t> header) {
  WalChain chain;
  for (std::size_t i = 0; i < chain.salt.size(); ++i) chain.salt[i] = header[16 + i];
  chain.sums = read_sums(header.data() + 24);
  return chain;
}

std::array<std::uint32_t, 2> wal_frame_sums(bool little_endian, std::array<std::uint32_t, 2> in,
                                            std::span<const std::uint8_t> frame_header,
                                            std::span<const std::uint8_t> page) {
  // Header before page: each sum depends on the ones before it, so swapping the calls changes the
  // result. The salt and stored sums that follow byte 8 are left out.
  add_words(little_endian, frame_header.first(8), in);
  add_words(little_endian, page, in);
  return in;
}

std::array<std::uint32_t, 2> read_sums(const std::uint8_t* bytes) {
  return {be32(bytes), be32(bytes + 4)};
}

void write_sums(std::uint8_t* bytes, std::array<std::uint32_t, 2> sums) {
  for (int word = 0; word < 2; ++word) {
    for (int i = 0; i < 4; ++i) {
      // The shifts run 24, 16, 8, 0, so 0x11223344 is stored as 11 22 33 44, whatever order the
      // log sums its words in.
      bytes[word * 4 + i] = static_cast<std::uint8_t>(sums[word] >> (24 - 8 * i));
    }
  }
}

}  // namespace sqlite::cipher

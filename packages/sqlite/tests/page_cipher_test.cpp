// The page cipher's reused contexts: one PageCrypto serving several key sets in turn must seal
// and open every page exactly as a fresh one would, and never under the wrong keys; every sealing
// draws its own IV.
#include "cipher/page_cipher.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

namespace sqlite::cipher {
namespace {

std::shared_ptr<const PageKeys> keys_of(std::uint8_t salt_byte) {
  Salt salt{};
  salt.fill(salt_byte);
  auto keys = derive_keys("cGFnZS1jaXBoZXItdGVzdC1wYXNzcGhyYXNlLTAxMjM=", salt);
  EXPECT_TRUE(keys.ok());
  return *keys;
}

std::vector<std::uint8_t> page_image(std::uint8_t fill) {
  std::vector<std::uint8_t> image(kPageSize, fill);
  std::fill(image.begin() + kUsableSize, image.end(), 0);
  return image;
}

TEST(PageCrypto, SwitchingBetweenKeySetsKeepsEveryPageRight) {
  auto first = keys_of(1);
  auto second = keys_of(2);
  PageCrypto shared;
  std::vector<std::uint8_t> stored(kPageSize);
  std::vector<std::uint8_t> opened(kPageSize);
  // Alternate key sets on one context; each page is checked by a fresh context.
  const std::shared_ptr<const PageKeys>* order[] = {&first, &second, &first, &second, &second};
  std::uint8_t fill = 10;
  for (const auto* keys : order) {
    std::vector<std::uint8_t> image = page_image(++fill);
    ASSERT_TRUE(shared.encrypt(**keys, 7, image, stored));
    PageCrypto fresh;
    ASSERT_TRUE(fresh.decrypt(**keys, 7, stored, opened));
    EXPECT_EQ(opened, image);
    ASSERT_TRUE(shared.decrypt(**keys, 7, stored, opened));
    EXPECT_EQ(opened, image);
    const auto& other = keys == &first ? second : first;
    EXPECT_FALSE(shared.decrypt(*other, 7, stored, opened));
    EXPECT_FALSE(shared.decrypt(**keys, 8, stored, opened)) << "the page number is authenticated";
  }
}

// Each sealing draws a fresh random IV: for another page, and for the same page image sealed again
// (a rewrite), so that equal plaintexts never give equal ciphertexts.
TEST(PageCrypto, EverySealingDrawsAFreshIv) {
  auto keys = keys_of(3);
  PageCrypto crypto;
  std::vector<std::uint8_t> image = page_image(0x42);
  std::set<std::vector<std::uint8_t>> ivs;
  std::set<std::vector<std::uint8_t>> ciphertexts;
  for (std::uint32_t pgno : {1u, 2u, 2u, 2u, 9u, 9u}) {
    std::vector<std::uint8_t> stored(kPageSize);
    ASSERT_TRUE(crypto.encrypt(*keys, pgno, image, stored));
    std::vector<std::uint8_t> iv(stored.begin() + kUsableSize,
                                 stored.begin() + kUsableSize + kIvSize);
    EXPECT_NE(iv, std::vector<std::uint8_t>(kIvSize, 0)) << "page " << pgno;
    EXPECT_TRUE(ivs.insert(iv).second) << "page " << pgno << " repeats an IV";
    EXPECT_TRUE(ciphertexts.insert({stored.begin() + 16, stored.begin() + kUsableSize}).second)
        << "page " << pgno << " repeats a ciphertext";
  }
}

}  // namespace
}  // namespace sqlite::cipher

// The embedded interface table: lookup, the entry page for client routes, decompression of every
// file, and the built interface's entry page and policy (the build embeds nothing else).
#include "nemlo/web_assets.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace nemlo::web_assets {
namespace {

// Checks lookup, route fallback and decompression against the table linked into the test, not a
// fixture, so the results depend on what the build embedded. Some tests loop over the whole table,
// others start from the entry page. The table is never altered; the damage test edits a copy of
// one entry.
TEST(WebAssets, EveryFileDecompressesToItsSize) {
  ASSERT_FALSE(all().empty());
  for (const Asset& asset : all()) {
    auto bytes = decompress(asset);
    ASSERT_TRUE(bytes.ok()) << bytes.error().chain();
    EXPECT_EQ(bytes->size(), asset.size) << asset.path;
    // Compares addresses, so a duplicate path or a table out of order fails here even when the
    // contents match.
    EXPECT_EQ(find(asset.path), &asset);
    EXPECT_FALSE(asset.content_type.empty()) << asset.path;
  }
}

TEST(WebAssets, EntryPageIsHtmlWithTheRootElement) {
  const Asset* page = find("/index.html");
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->content_type, "text/html; charset=utf-8");
  // Stops at a placeholder build, whose policy is empty and would fail the script-src check below
  // without naming the cause.
  ASSERT_FALSE(is_placeholder()) << "the build embedded no interface";
  auto html = decompress(*page);
  ASSERT_TRUE(html.ok()) << html.error().chain();
  EXPECT_NE(html->find("<div id=\"root\"></div>"), std::string::npos);
  EXPECT_NE(content_security_policy().find("script-src 'self'"), std::string_view::npos);
}

TEST(WebAssets, ClientRoutesResolveToTheEntryPageAndMissingFilesToNothing) {
  const Asset* page = find("/index.html");
  struct Case {
    std::string_view path;
    const Asset* expected;
  };
  // The null cases meet different rules: "/assets/dir" has no extension but lies under "/assets/",
  // "/favicon.ico" has an extension, and "relative" and "" lack the leading slash.
  for (const Case& c : {Case{"/", page}, Case{"/dict/eng", page}, Case{"/cards/3f1e", page},
                        Case{"/settings/shortcuts", page}, Case{"/assets/missing.js", nullptr},
                        Case{"/assets/dir", nullptr}, Case{"/favicon.ico", nullptr},
                        Case{"relative", nullptr}, Case{"", nullptr}}) {
    EXPECT_EQ(resolve(c.path), c.expected) << c.path;
  }
}

TEST(WebAssets, ScriptsAndStylesCarryTheirTypes) {
  for (const Asset& asset : all()) {
    if (asset.path.ends_with(".js")) {
      EXPECT_EQ(asset.content_type, "text/javascript; charset=utf-8");
    }
    if (asset.path.ends_with(".css")) {
      EXPECT_EQ(asset.content_type, "text/css; charset=utf-8");
    }
  }
}

TEST(WebAssets, ADamagedFrameIsAnErrorNotACrash) {
  const Asset* page = find("/index.html");
  ASSERT_NE(page, nullptr);
  Asset damaged = *page;
  // Narrows only the copied span. While the remaining half still holds the frame header, the size
  // check passes and the error comes from ZSTD_decompress.
  damaged.compressed = damaged.compressed.first(damaged.compressed.size() / 2);
  EXPECT_FALSE(decompress(damaged).ok());
  damaged = *page;
  // Here the frame is whole but the table's size is one too large, so the size comparison rejects
  // it.
  damaged.size += 1;
  EXPECT_FALSE(decompress(damaged).ok());
}

}  // namespace
}  // namespace nemlo::web_assets

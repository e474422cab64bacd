// The request card made from a local card: every field carried over, the ids and the language
// with their fallbacks, and the local-only fields left behind.
#include <gtest/gtest.h>

#include "common/time.h"
#include "darurored/api/types/cards.h"
#include "zari/models/card.h"

namespace darurored::api::types {
namespace {

// Builds a fully populated local card, turns it into the request card with CardParamsCard::from
// and checks the JSON that to_json_value makes of it. Each test starts from a fresh local_card()
// and changes only the fields it is about, so a field that is set here and missing from the
// expected JSON was left out by the conversion. The timestamps are dereferenced unchecked, so
// their literals must stay valid RFC 3339.
zari::models::card::Card local_card() {
  zari::models::card::Card card;
  card.id = "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a";
  card.user_id = "user";
  // Upper case on purpose: the expected JSON has this id in lower case, which shows that it is
  // parsed and printed again, not copied as text.
  card.entry_id = "9D8C7B6A-5F4E-4D3C-8B2A-1F0E9D8C7B6A";
  card.target_lang = "jpn";
  card.next_review_at = *common::parse_rfc3339("2026-01-03T00:00:00Z");
  card.inserted_at = *common::parse_rfc3339("2026-01-01T00:00:00Z");
  card.updated_at = *common::parse_rfc3339("2026-01-02T00:00:00.120Z");
  // deleted_at, synced_at and user_id are set so that their absence from the JSON means something.
  card.deleted_at = card.updated_at;
  card.synced_at = card.updated_at;
  card.notes = "n";
  card.original_url = "https://example.com/";
  card.original_page_title = "t";
  card.original_sentence = "s";
  card.stability = 1.5;
  card.difficulty = 4.25;
  card.last_reviewed_at = card.inserted_at;
  card.status = zari::models::card::CardStatus::Known;
  // Not in sorted order, so a conversion that sorted the answers would fail the comparison.
  card.accepted_answers = {"b", "a"};
  return card;
}

TEST(CardParamsCardFrom, CarriesTheFifteenFieldsAndLeavesTheLocalOnesBehind) {
  // Comparing the whole dump also catches an extra key, which checks on single fields would miss.
  // nlohmann::json keeps object keys sorted, so the expected text lists them alphabetically, not
  // in assignment order.
  EXPECT_EQ(to_json_value(CardParamsCard::from(local_card())).dump(),
            R"({"accepted_answers":["b","a"],"difficulty":4.25,)"
            R"("entry_id":"9d8c7b6a-5f4e-4d3c-8b2a-1f0e9d8c7b6a",)"
            R"("id":"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a","inserted_at":"2026-01-01T00:00:00Z",)"
            R"("last_reviewed_at":"2026-01-01T00:00:00Z","next_review_at":"2026-01-03T00:00:00Z",)"
            R"("notes":"n","original_page_title":"t","original_sentence":"s",)"
            R"("original_url":"https://example.com/","stability":1.5,"status":"known",)"
            R"("target_lang":"jpn","updated_at":"2026-01-02T00:00:00.120Z"})");
}

TEST(CardParamsCardFrom, SendsEveryStatusAsItself) {
  using zari::models::card::CardStatus;
  for (const auto& [status, text] :
       {std::pair{CardStatus::Learning, "learning"}, std::pair{CardStatus::Later, "later"},
        std::pair{CardStatus::Known, "known"}}) {
    zari::models::card::Card card = local_card();
    card.status = status;
    EXPECT_EQ(to_json_value(CardParamsCard::from(card))["status"], text);
  }
}

TEST(CardParamsCardFrom, FallsBackOnIdsAndLanguagesItCannotRead) {
  struct Case {
    std::string id;
    std::string lang;
    std::string expected_id;
    CardParamsCardTargetLang expected_lang;
  };
  // An id that does not parse becomes the nil UUID; the conversion still yields a card.
  const std::string nil = "00000000-0000-0000-0000-000000000000";
  // "JPN" ends as Eng because the code is matched with its case. The "eng" row alone could not
  // tell a match from the fallback; the "jpn" row shows that a known code is kept.
  for (const Case& c :
       {Case{"not-a-uuid", "fra", nil, CardParamsCardTargetLang::Eng},
        Case{"", "JPN", nil, CardParamsCardTargetLang::Eng},
        Case{"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", "eng", "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a",
             CardParamsCardTargetLang::Eng},
        Case{"0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a", "jpn", "0b6f7c1e-5d1a-4c1e-9a57-6f0e2d3c4b5a",
             CardParamsCardTargetLang::Jpn}}) {
    zari::models::card::Card card = local_card();
    card.id = c.id;
    card.target_lang = c.lang;
    // An empty list and an unset note must leave their keys out of the JSON altogether, not appear
    // as [] or null.
    card.accepted_answers.clear();
    card.notes.reset();
    CardParamsCard sent = CardParamsCard::from(card);
    EXPECT_EQ(sent.id.to_string(), c.expected_id) << c.id;
    EXPECT_EQ(sent.target_lang, c.expected_lang) << c.lang;
    nlohmann::json json = to_json_value(sent);
    EXPECT_FALSE(json.contains("accepted_answers"));
    EXPECT_FALSE(json.contains("notes"));
  }
}

}  // namespace
}  // namespace darurored::api::types

// Decoding of backend answers: a page of cards read in one pass into records, against building a
// JSON tree of the same body (what the one-pass reader avoids).
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <nlohmann/json.hpp>
#include <string>

#include "darurored/api/types/cards.h"

namespace {

// Generates a page of cards as JSON text and times two ways of parsing it, into CardsPage and into
// an nlohmann tree. Both benchmarks build the body before the timed loop, from the same generator
// and arguments, so their figures compare directly. The first argument is the number of cards; the
// second, when not zero, nests an entry in each card.
std::string card_page(int cards, bool with_entries) {
  std::string body = R"({"entries":[)";
  for (int i = 0; i < cards; ++i) {
    if (i > 0) body += ',';
    // The fragment ends with its own comma because it is spliced in just before "entry_id"; the
    // empty string leaves the JSON valid as well.
    std::string entry =
        with_entries
            ? fmt::format(R"("entry":{{"headword":"word{}","id":"9d8c7b6a-5f4e-4d3c-8b2a-{:012}",)"
                          R"("inflections":[],"lang":"eng","pronunciations":[],"senses":[],)"
                          R"("updated_at":"2024-03-05T07:08:09Z"}},)",
                          i, i)
            : "";
    // Doubled braces come out as single ones, {0} is the card's index and {1} the fragment.
    // {0:012} pads to twelve digits, so card 7 ends in 000000000007 and ids keep one length.
    body += fmt::format(
        R"({{"accepted_answers":["word{0}","another"],"difficulty":5.123456789,{1})"
        R"("entry_id":"9d8c7b6a-5f4e-4d3c-8b2a-{0:012}","id":"0b6f7c1e-5d1a-4c1e-9a57-{0:012}",)"
        R"("inserted_at":"2024-03-05T07:08:09.120Z","last_reviewed_at":"2024-03-06T07:08:09Z",)"
        R"("next_review_at":"2024-03-09T07:08:09Z","notes":"a note of some length for card {0}",)"
        R"("server_updated_at":"2024-03-06T07:08:09.123456Z","stability":12.5,)"
        R"("status":"learning","target_lang":"eng","updated_at":"2024-03-06T07:08:09Z"}})",
        i, entry);
  }
  // This tail is not passed through fmt, so its braces are single. The limit stays 500 whatever
  // the card count.
  return body + R"(],"metadata":{"after":"c2VxOjEwMA","limit":500}})";
}

void BM_DecodeCardsPage(benchmark::State& state) {
  const std::string body = card_page(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    auto page = darurored::api::types::decode<darurored::api::types::CardsPage>(body);
    if (!page.ok()) state.SkipWithError(page.error().message().c_str());
    // Keeps the compiler from discarding the unused result. The page is destroyed inside the loop,
    // so freeing it is timed too.
    benchmark::DoNotOptimize(page);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DecodeCardsPage)->Args({500, 0})->Args({500, 1});

void BM_JsonTreeOfCardsPage(benchmark::State& state) {
  const std::string body = card_page(static_cast<int>(state.range(0)), state.range(1) != 0);
  for (auto _ : state) {
    // parse throws on malformed text, so there is no result to test here.
    auto tree = nlohmann::json::parse(body);
    benchmark::DoNotOptimize(tree);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
// Keep these argument pairs equal to those of BM_DecodeCardsPage, or the rows no longer match.
BENCHMARK(BM_JsonTreeOfCardsPage)->Args({500, 0})->Args({500, 1});

}  // namespace

BENCHMARK_MAIN();

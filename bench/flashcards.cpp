// The review queue (due cards in review order plus the pace) and one grading, at 1,000, 10,000
// and 50,000 due cards of one user, on the real encrypted database. The queue runs twice: with
// bare entries (a headword only) and with entries shaped like the dictionary's (three senses with
// glosses in two languages and examples, inflections, a pronunciation with a sound).
//
// The user is signed in to a development backend the benchmark starts on a free loopback port, so
// each grading's follow-up push goes there and succeeds. Only the grading itself is timed; its
// push is waited for between gradings, as a reader grades a card every few seconds.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>

#include "common/background.h"
#include "common/clock.h"
#include "common/log.h"
#include "common/uuid.h"
#include "darurored/api/types/dictionary.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/dict/storage.h"
#include "zari/queries/cards.h"
#include "zari/srs/mod.h"

namespace {

using namespace std::chrono_literals;

// Cards are dealt to entries by i % kEntries, so 1,000 cards put 5 on each entry and 50,000 put
// 250.
constexpr int kEntries = 200;

// Aborts because the callers have no way to pass an error up. An abort runs no destructors, so the
// fixture's folder stays on disk.
void check(const common::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "bench set-up failed: %s\n", status.error().chain().c_str());
    std::abort();
  }
}

// The overload for calls that return a value: it aborts the same way on an error and otherwise
// moves the value out, so calls can be nested in an expression.
template <class T>
T check(common::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "bench set-up failed: %s\n", result.error().chain().c_str());
    std::abort();
  }
  return std::move(result).value();
}

namespace api = darurored::api::types;

// An entry like the dictionary's: three senses, each with two translations of three glosses and
// an example of two sentences; two inflections; one pronunciation with a sound.
api::ModifiedDictionaryEntry realistic_entry(int i) {
  // Headwords and texts follow from i, while the ids are random on each run. In total an entry
  // carries 18 glosses (3 senses, 2 languages, 3 each) and 6 example sentences.
  api::ModifiedDictionaryEntry wire;
  wire.headword = "headword" + std::to_string(i);
  wire.id = common::Uuid::random_v4();
  wire.frequency_rank = i + 1;
  for (int s = 0; s < 3; ++s) {
    api::DictionarySense sense;
    sense.id = common::Uuid::random_v4();
    sense.pos = s % 2 ? "verb" : "noun";
    sense.definition = "the " + std::to_string(s) + "th meaning of " + wire.headword +
                       ", explained in a sentence of ordinary length";
    sense.pos_translations = {s % 2 ? "verb" : "noun", s % 2 ? "動詞" : "名詞"};
    for (const char* lang : {"eng", "jpn"}) {
      api::DictionaryTranslationsValue translation;
      for (int g = 0; g < 3; ++g) {
        translation.glosses.push_back(
            {common::Uuid::random_v4(), {}, std::string(lang) + " gloss " + std::to_string(g)});
      }
      sense.translations[lang] = std::move(translation);
    }
    api::DictionaryExample example{common::Uuid::random_v4(), {}};
    example.sentences.push_back({common::Uuid::random_v4(), api::DictionaryExampleSentenceLang::Eng,
                                 "An example sentence that uses " + wire.headword + "."});
    example.sentences.push_back({common::Uuid::random_v4(), api::DictionaryExampleSentenceLang::Jpn,
                                 "例文の訳がここに入ります。"});
    sense.examples.push_back(std::move(example));
    wire.senses.push_back(std::move(sense));
  }
  // For entry 0 this gives "headword0ed" as the past form with sequence 0, then "headword0s" as
  // the plural with sequence 1.
  for (int f = 0; f < 2; ++f) {
    api::DictionaryInflection inflection;
    inflection.id = common::Uuid::random_v4();
    inflection.form = f ? "plural" : "past";
    inflection.form_sequence = f;
    inflection.pos = "noun";
    inflection.text = wire.headword + (f ? "s" : "ed");
    wire.inflections.push_back(std::move(inflection));
  }
  api::DictionaryPronunciation pronunciation;
  pronunciation.id = common::Uuid::random_v4();
  pronunciation.ipa = "ˈhɛdwɜːd";
  pronunciation.sounds.push_back({api::DictionarySoundAlphabet::Ipa,
                                  api::DictionarySoundGender::Female, common::Uuid::random_v4(),
                                  "sounds/" + wire.headword + ".mp3",
                                  "https://example.com/sounds/" + wire.headword + ".mp3", "en-1"});
  wire.pronunciations.push_back(std::move(pronunciation));
  return wire;
}

// Uses the same headwords as realistic_entry and leaves the rest at its defaults, so the two queue
// benchmarks differ in what the entries carry and not in the cards' schedule.
api::ModifiedDictionaryEntry bare_entry(int i) {
  api::ModifiedDictionaryEntry wire;
  wire.headword = "headword" + std::to_string(i);
  wire.id = common::Uuid::random_v4();
  return wire;
}

// The backend every fixture's user is signed in to; started on first use, stopped by main() after
// the fixtures are gone, never shared with another program.
struct Backend {
  std::unique_ptr<devserver::Server> server;
  std::string user_id;
  std::string token;

  Backend() {
    server = check(devserver::Server::start({}));
    darurored::testing::set_api_url(server->api_url());
    user_id = check(server->store().create_user("bench@example.com", "bench"));
    token = check(server->store().create_session(user_id));
  }
};

std::unique_ptr<Backend>& started_backend() {
  static std::unique_ptr<Backend> started;
  return started;
}

Backend& backend() {
  if (!started_backend()) started_backend() = std::make_unique<Backend>();
  return *started_backend();
}

// A data directory with `cards` due cards (a fifth never graded) spread over kEntries entries.
struct Fixture {
  std::filesystem::path dir;
  sqlite::DbPool pool;
  // In insertion order; BM_GradeOneCard walks it by index.
  std::vector<std::string> card_ids;

  Fixture(int cards, bool realistic) {
    std::string pattern = (std::filesystem::temp_directory_path() / "nemlo-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    pool = check(zari::db::init_device(dir, 1));
    const std::string user =
        check(zari::account::create_account(
                  pool, {backend().user_id, "bench@example.com", "bench", backend().token}))
            .user_id;
    auto connection = check(pool->get());
    std::vector<std::string> entries;
    for (int i = 0; i < kEntries; ++i) {
      api::ModifiedDictionaryEntry wire = realistic ? realistic_entry(i) : bare_entry(i);
      check(zari::dict::create_entry_from_kesto_entry(*connection, wire));
      entries.push_back(wire.id.to_string());
    }
    const common::Time now = common::clock::now();
    check(sqlite::with_transaction(*connection, [&](sqlite::Connection& db) -> common::Status {
      for (int i = 0; i < cards; ++i) {
        zari::models::card::Card card = zari::models::card::Card::make_default();
        card.user_id = user;
        card.entry_id = entries[static_cast<std::size_t>(i % kEntries)];
        card.next_review_at = now - std::chrono::minutes(i % 5000);
        if (i % 5 != 0) {
          card.stability = 1.0 + (i % 97);
          card.difficulty = 1.0 + (i % 9);
          card.last_reviewed_at = now - std::chrono::hours(1 + i % 700);
        }
        NEMLO_TRY_ASSIGN(auto stored, zari::queries::cards::insert_card(db, card));
        card_ids.push_back(stored.id);
      }
      return common::ok();
    }));
  }
  ~Fixture() {
    pool.reset();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored);
  }
};

// Built on first use and removed by main() after the run, while the pools can still stop cleanly.
std::map<std::pair<int, bool>, std::unique_ptr<Fixture>>& fixtures() {
  static std::map<std::pair<int, bool>, std::unique_ptr<Fixture>> built;
  return built;
}

Fixture& fixture(int cards, bool realistic = false) {
  // A missing key creates an empty slot, which is then filled. The library may call a benchmark
  // function several times while it settles the iteration count, and the slot spares those calls a
  // rebuild. Building happens before the state loop, so it is not timed.
  auto& slot = fixtures()[{cards, realistic}];
  if (!slot) slot = std::make_unique<Fixture>(cards, realistic);
  return *slot;
}

void run_review_queue(benchmark::State& state, bool realistic) {
  Fixture& f = fixture(static_cast<int>(state.range(0)), realistic);
  for (auto _ : state) {
    auto queue = check(zari::srs::review_queue(f.pool));
    benchmark::DoNotOptimize(queue.cards.data());
  }
  // The number of cards stored in the fixture, not the length of the queue returned.
  state.counters["cards"] = static_cast<double>(f.card_ids.size());
}

void BM_ReviewQueue(benchmark::State& state) {
  run_review_queue(state, false);
}

void BM_ReviewQueueRealisticEntries(benchmark::State& state) {
  run_review_queue(state, true);
}

void BM_GradeOneCard(benchmark::State& state) {
  Fixture& f = fixture(static_cast<int>(state.range(0)));
  std::size_t next = 0;
  for (auto _ : state) {
    zari::models::card::ZariCard card;
    card.id = f.card_ids[next++ % f.card_ids.size()];
    const auto start = std::chrono::steady_clock::now();
    auto graded = check(zari::srs::grade_card(f.pool, card, next % 3 != 0, {}));
    state.SetIterationTime(
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    benchmark::DoNotOptimize(graded.stability);
    if (!common::background::wait_idle(10s)) {
      std::fprintf(stderr, "bench: a grading's push did not finish within 10 s\n");
      std::abort();
    }
  }
  // Every push reached the benchmark's own backend: nothing is left unsynced.
  auto connection = check(f.pool->get());
  auto unsynced =
      check(connection->query_one("SELECT count(*) FROM reviews WHERE synced_at IS NULL",
                                  [](const sqlite::Row& row) { return row.int64(0); }));
  state.counters["unsynced_reviews"] = static_cast<double>(unsynced);
}

BENCHMARK(BM_ReviewQueue)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReviewQueueRealisticEntries)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GradeOneCard)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(50000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  common::log::configure({}, "%v", spdlog::level::off);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fixtures().clear();
  if (!common::background::wait_idle(10s)) return 1;
  started_backend().reset();
  return 0;
}

// The first card pull of an account (10,000 cards and 50,000 reviews into an empty encrypted
// user.db) and the push of 10,000 changed cards, against the development backend on loopback.
//
// Each figure is split into the time spent waiting for the backend (requests sent raw, answers
// not decoded), decoding the answers, and the rest, which is the local SQLite work. Beside it, a
// bulk insert of the same rows with one prepared statement in one transaction: the floor of the
// local side.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "common/clock.h"
#include "common/log.h"
#include "common/uuid.h"
#include "darurored/api/types/cards.h"
#include "darurored/api/types/reviews.h"
#include "darurored/client.h"
#include "darurored/endpoints.h"
#include "darurored/testing.h"
#include "devserver/server.h"
#include "zari/account.h"
#include "zari/db.h"
#include "zari/flash/pull_worker.h"
#include "zari/flash/push_worker.h"
#include "zari/flash/review_pull_worker.h"
#include "zari/flash/server_cards.h"
#include "zari/queries/cards.h"

namespace {

namespace api = darurored::api::types;
using Clock = std::chrono::steady_clock;

// Review i belongs to card i % kCards, so 50,000 reviews over 10,000 cards give five per card.
constexpr int kCards = 10000;
// Has to stay a multiple of 1000, because the seeding loop sends reviews only when a batch reaches
// that size.
constexpr int kReviews = 50000;
constexpr int kPageSize = 500;

// Unwraps a result by moving its value out, or prints the error chain and aborts. A failed step
// therefore ends the whole run instead of leaving a misleading figure.
template <class T>
T check(common::Result<T> result) {
  if (!result.ok()) {
    std::fprintf(stderr, "bench failed: %s\n", result.error().chain().c_str());
    std::abort();
  }
  return std::move(result).value();
}
void check(const common::Status& status) {
  if (!status.ok()) {
    std::fprintf(stderr, "bench failed: %s\n", status.error().chain().c_str());
    std::abort();
  }
}

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// A backend holding one user's cards and reviews.
struct Backend {
  std::unique_ptr<devserver::Server> server;
  std::string user_id;
  std::string token;

  // The order matters: the client needs the URL of a started server, a session needs its user, and
  // reviews need the ids of cards already generated.
  Backend() {
    devserver::Options options;
    options.page_size = kPageSize;
    server = check(devserver::Server::start(options));
    darurored::testing::set_api_url(server->api_url());
    user_id = check(server->store().create_user("bench@example.com", "bench"));
    token = check(server->store().create_session(user_id));
    // One time, a day back, serves every seeded row, so the push benchmark's local edits, stamped
    // with the current time, are later than the backend's copies.
    const common::Time t0 = common::clock::now() - std::chrono::hours(24);
    std::vector<std::string> card_ids;
    for (int i = 0; i < kCards; ++i) {
      card_ids.push_back(common::new_uuid_text());
      devserver::Json card = {{"id", card_ids.back()},
                              {"entry_id", common::new_uuid_text()},
                              {"target_lang", i % 2 ? "jpn" : "eng"},
                              {"status", "learning"},
                              {"notes", "a note of some length for card " + std::to_string(i)},
                              {"stability", 3.25},
                              {"difficulty", 5.5},
                              {"accepted_answers", {"one", "two"}},
                              {"inserted_at", common::format_rfc3339(t0)},
                              {"next_review_at", common::format_rfc3339(t0)},
                              {"updated_at", common::format_rfc3339(t0)}};
      check(server->store().upsert_card(user_id, card));
    }
    std::vector<devserver::Json> batch;
    // The card count is divisible by 2, 4 and 5000, so a card's five reviews differ only in their
    // ids. Reviews 0, 10000, 20000, 30000 and 40000 all go to card 0 with rating 1, 1000 ms and
    // mode "type".
    for (int i = 0; i < kReviews; ++i) {
      batch.push_back({{"id", common::new_uuid_text()},
                       {"card_id", card_ids[static_cast<std::size_t>(i % kCards)]},
                       {"rating", 1 + i % 4},
                       {"duration_ms", 1000 + i % 5000},
                       {"mode", i % 2 ? "flip" : "type"},
                       {"reviewed_at", common::format_rfc3339(t0)}});
      if (batch.size() == 1000) {
        check(server->store().insert_reviews(user_id, batch));
        batch.clear();
      }
    }
  }
};

// Built on the first call and never deleted, so one server and its seeded rows serve both
// benchmarks until the process ends. Cards pushed by one benchmark stay changed for whatever runs
// after it.
Backend& backend() {
  static Backend* shared = new Backend();
  return *shared;
}

// A temporary directory with its own database pool, both gone when the object leaves scope. Any
// connection taken from the pool should be released before that.
struct DataDir {
  std::filesystem::path dir;
  sqlite::DbPool pool;
  DataDir() {
    // mkdtemp replaces the X characters in place, so it needs a writable string rather than a
    // literal.
    std::string pattern = (std::filesystem::temp_directory_path() / "nemlo-bench-XXXXXX").string();
    dir = mkdtemp(pattern.data());
    pool = check(zari::db::init_device(dir, 1));
  }
  ~DataDir() {
    // Members are destroyed only after this body has run, so the pool is dropped by hand to let go
    // of the database before its directory is deleted.
    pool.reset();
    std::filesystem::remove_all(dir);
  }
  void sign_in() {
    check(zari::account::create_account(
        pool, {backend().user_id, "bench@example.com", "bench", backend().token}));
  }
};

// Every page of a modifications list as raw bodies, and the time the backend took for them.
std::vector<std::string> fetch_raw(const std::string& path, double& backend_ms) {
  std::vector<std::string> bodies;
  std::optional<std::string> after;
  const Clock::time_point start = Clock::now();
  // Follows the cursor: the "after" value in one page's metadata becomes the query parameter of
  // the next request, and a page without it is the last.
  while (true) {
    std::string url = check(darurored::joined_url(path));
    if (after) url += "?after=" + *after;
    darurored::http::Request request;
    request.url = url;
    darurored::add_bearer(request, backend().token);
    auto response = check(darurored::client_for(false).perform(request));
    bodies.push_back(std::move(response.body));
    // Reads from the stored copy, since the response body has just been moved away. The clock
    // covers this parse too, as the cursor is needed before the next request.
    auto page = nlohmann::json::parse(bodies.back());
    if (!page["metadata"].contains("after")) break;
    after = page["metadata"]["after"].get<std::string>();
  }
  backend_ms = ms_since(start);
  return bodies;
}

// Page appears only in the return type, so callers have to name it. The decoded pages are kept
// because the bulk insert uses them as its input.
template <class Page>
std::vector<Page> decode_all(const std::vector<std::string>& bodies, double& decode_ms) {
  const Clock::time_point start = Clock::now();
  std::vector<Page> pages;
  for (const std::string& body : bodies) pages.push_back(check(api::decode<Page>(body)));
  decode_ms = ms_since(start);
  return pages;
}

// The same rows as the first pull, with one prepared statement each in one transaction.
double bulk_insert(const std::vector<api::CardsPage>& cards,
                   const std::vector<api::ReviewsPage>& reviews) {
  DataDir data;
  auto connection = check(data.pool->get());
  // Starts once the database exists and a connection is held, so the floor covers converting the
  // rows, preparing, inserting and committing, but not creating the files.
  const Clock::time_point start = Clock::now();
  check(connection->execute("BEGIN"));
  auto insert_card = check(connection->prepare(
      "INSERT INTO cards (id, user_id, entry_id, target_lang, next_review_at, inserted_at, "
      "updated_at, synced_at, notes, stability, difficulty, status, accepted_answers) "
      "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
  for (const api::CardsPage& page : cards) {
    for (const api::Card& card : page.entries) {
      zari::models::card::Card row = zari::flash::local_card_from_server(card, "u", false);
      // The statement is reused for every row, and SQLite refuses new bindings on a statement that
      // has been stepped and not reset.
      insert_card.reset();
      insert_card.bind_all(row.id, row.user_id, row.entry_id, row.target_lang, row.next_review_at,
                           row.inserted_at, row.updated_at, row.synced_at, row.notes, row.stability,
                           row.difficulty, std::string("learning"),
                           zari::models::card::accepted_answers_to_db(row.accepted_answers));
      check(insert_card.run());
    }
  }
  auto insert_review = check(connection->prepare(
      "INSERT INTO reviews (id, card_id, rating, reviewed_at, synced_at, duration_ms, mode, "
      "user_id) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"));
  for (const api::ReviewsPage& page : reviews) {
    for (const api::Review& review : page.entries) {
      insert_review.reset();
      // Values follow the column list by position: the server's updated_at fills synced_at, and a
      // review without a mode is stored as "flip".
      insert_review.bind_all(review.id.to_string(), review.card_id.to_string(), review.rating,
                             review.reviewed_at, review.updated_at, review.duration_ms,
                             std::string(review.mode ? api::value_text(*review.mode) : "flip"),
                             std::string("u"));
      check(insert_review.run());
    }
  }
  // The commit stays inside the timed section, so the cost of writing the transaction out counts
  // towards the floor.
  check(connection->execute("COMMIT"));
  return ms_since(start);
}

void BM_FirstPull(benchmark::State& state) {
  common::log::configure({}, "%v", spdlog::level::off);
  Backend& server = backend();
  double card_backend = 0, review_backend = 0, card_decode = 0, review_decode = 0;
  // Backend and decoding times are measured here, outside the pull, once per repetition. The loop
  // below subtracts them from the workers' time.
  auto card_bodies = fetch_raw("cards/modifications", card_backend);
  auto review_bodies = fetch_raw("reviews/modifications", review_backend);
  auto card_pages = decode_all<api::CardsPage>(card_bodies, card_decode);
  auto review_pages = decode_all<api::ReviewsPage>(review_bodies, review_decode);
  const double floor = bulk_insert(card_pages, review_pages);
  for (auto _ : state) {
    // A new database for each iteration, so the pull starts empty. The framework's own time
    // includes this set-up; the counters start after sign-in.
    DataDir data;
    data.sign_in();
    const Clock::time_point start = Clock::now();
    auto cards = check(zari::flash::pull_worker::run(data.pool, server.token, std::nullopt));
    const double cards_ms = ms_since(start);
    const Clock::time_point reviews_start = Clock::now();
    auto reviews =
        check(zari::flash::review_pull_worker::run(data.pool, server.token, std::nullopt));
    const double reviews_ms = ms_since(reviews_start);
    benchmark::DoNotOptimize(cards);
    benchmark::DoNotOptimize(reviews);
    const double total = cards_ms + reviews_ms;
    const double backend_ms = card_backend + review_backend;
    const double decode_ms = card_decode + review_decode;
    state.counters["total_ms"] = total;
    state.counters["backend_ms"] = backend_ms;
    state.counters["decode_ms"] = decode_ms;
    // A remainder, not a measurement, so noise between the separate fetch and the pull ends up
    // here. With a total of 900, backend 300 and decoding 100, it is 500.
    state.counters["sqlite_ms"] = total - backend_ms - decode_ms;
    state.counters["cards_ms"] = cards_ms;
    state.counters["reviews_ms"] = reviews_ms;
    state.counters["bulk_insert_ms"] = floor;
    // Decoding stays in this numerator, unlike in sqlite_ms. With a total of 900, backend 300 and
    // a floor of 250, the ratio is 2.4.
    state.counters["local_vs_bulk"] = (total - backend_ms) / floor;
  }
}
// Each part is timed once per repetition on a shared loopback; the median of five is the figure.
BENCHMARK(BM_FirstPull)
    ->Iterations(1)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Pushes the same cards twice: first step by step with the framework's timer paused, to time each
// part, then through the real worker for the total.
void BM_PushChangedCards(benchmark::State& state) {
  common::log::configure({}, "%v", spdlog::level::off);
  Backend& server = backend();
  DataDir data;
  data.sign_in();
  check(zari::flash::pull_worker::run(data.pool, server.token, std::nullopt));
  for (auto _ : state) {
    state.PauseTiming();
    {
      auto connection = check(data.pool->get());
      // Clears the sync mark on every card. SQLite's %f gives seconds with milliseconds, so the
      // text ends like 12:34:56.789+00:00, and 'now' is the same for all rows of one statement.
      check(connection->execute(
          "UPDATE cards SET synced_at = NULL, updated_at = strftime('%Y-%m-%d %H:%M:%f', 'now') "
          "|| '+00:00'"));
    }
    // The parts as the worker does them: listing, each card's request, then the marks of each
    // chunk of 500 accepted cards in one transaction.
    const Clock::time_point list_start = Clock::now();
    auto cards = check(zari::flash::push_worker::list_cards_to_push(data.pool));
    const double list_ms = ms_since(list_start);
    double request_ms = 0, mark_ms = 0;
    // Holds pointers into `cards`, which must not be resized or destroyed before the last chunk is
    // marked.
    std::vector<std::pair<const zari::models::card::Card*, common::Time>> accepted;
    auto mark_chunk = [&] {
      const Clock::time_point marked = Clock::now();
      auto connection = check(data.pool->get());
      auto writes = check(sqlite::Transaction::begin(*connection));
      for (const auto& [card, at] : accepted) {
        check(zari::queries::cards::mark_synced(*connection, card->id, card->updated_at, at));
      }
      check(writes.commit());
      accepted.clear();
      mark_ms += ms_since(marked);
    };
    for (const auto& card : cards) {
      const Clock::time_point sent = Clock::now();
      // Cards go one per request, each waiting for its answer, so request_ms also includes
      // building the parameters and decoding the reply.
      auto answer = check(darurored::update_card(server.token, api::CardParamsCard::from(card)));
      request_ms += ms_since(sent);
      accepted.emplace_back(&card, answer.updated_at);
      if (accepted.size() == 500) mark_chunk();
    }
    // Marks a last partial chunk. With 10,000 cards the loop has already marked 20 full chunks, so
    // this call commits an empty transaction.
    mark_chunk();
    {
      // The pass above marked every card as synced, so they are made unsynced again; otherwise the
      // worker would have nothing to push.
      auto connection = check(data.pool->get());
      check(connection->execute(
          "UPDATE cards SET synced_at = NULL, updated_at = strftime('%Y-%m-%d %H:%M:%f', 'now') "
          "|| '+00:00'"));
    }
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    check(zari::flash::push_worker::run(data.pool, server.token));
    // Counters are assigned, not added up, so with more than one iteration they would show the
    // last one.
    state.counters["worker_total_ms"] = ms_since(start);
    state.counters["list_sqlite_ms"] = list_ms;
    state.counters["requests_ms"] = request_ms;
    state.counters["marks_sqlite_ms"] = mark_ms;
    state.counters["cards"] = static_cast<double>(cards.size());
  }
}
BENCHMARK(BM_PushChangedCards)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

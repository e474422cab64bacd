// The first card pull of an account (10,000 cards and 50,000 reviews into an empty encrypted
// user.db) and the push of 10,000 changed cards, against a development backend on loopback that
// the benchmark starts itself.
//
// Every repetition measures every side, the worker's first or last by turns:
//  - pull: the workers; the same pages fetched raw (the backend's time, answers not decoded) and
//    decoded; and the floor of the local side, a bulk insert of the same rows with one prepared
//    statement per table in one transaction;
//  - push: the worker; the same requests sent raw; and the floor of its local side: the same
//    rows read with one prepared statement and marked synced with another in one transaction,
//    plus making the same request bodies and decoding the raw answers.
// The time a worker spends in its own HTTP transfers is taken inside the worker, by counting the
// time in every transfer it makes (the bench wraps curl_easy_perform at link time), so its local
// part is the worker's own time less its own transfers.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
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
// The time this thread has spent inside HTTP transfers.
thread_local std::chrono::steady_clock::duration transfer_time{};
}  // namespace

// Every transfer of the HTTP client goes through here (-Wl,--wrap=curl_easy_perform).
extern "C" CURLcode __real_curl_easy_perform(CURL* handle);  // NOLINT(bugprone-reserved-identifier)
extern "C" CURLcode __wrap_curl_easy_perform(
    CURL* handle) {  // NOLINT(bugprone-reserved-identifier)
  const auto start = std::chrono::steady_clock::now();
  const CURLcode code = __real_curl_easy_perform(handle);
  transfer_time += std::chrono::steady_clock::now() - start;
  return code;
}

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

// Every page of a modifications list as raw bodies, and the time spent in the requests alone
// (reading the next page's cursor from a body is left out).
std::vector<std::string> fetch_raw(const std::string& path, double& backend_ms) {
  std::vector<std::string> bodies;
  std::optional<std::string> after;
  backend_ms = 0;
  while (true) {
    std::string url = check(darurored::joined_url(path));
    if (after) url += "?after=" + *after;
    darurored::http::Request request;
    request.url = url;
    darurored::add_bearer(request, backend().token);
    const Clock::time_point sent = Clock::now();
    auto response = check(darurored::client_for(false).perform(request));
    backend_ms += ms_since(sent);
    bodies.push_back(std::move(response.body));
    auto page = nlohmann::json::parse(bodies.back());
    if (!page["metadata"].contains("after")) break;
    after = page["metadata"]["after"].get<std::string>();
  }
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

// The time `run` takes and the part of it spent in this thread's HTTP transfers.
struct Timed {
  double ms = 0;
  double transfers_ms = 0;
};

template <class F>
Timed timed(F run) {
  const auto transfers_before = transfer_time;
  const Clock::time_point start = Clock::now();
  run();
  Timed out;
  out.ms = ms_since(start);
  out.transfers_ms =
      std::chrono::duration<double, std::milli>(transfer_time - transfers_before).count();
  return out;
}

// Runs `worker` and `floors` in this repetition's order: the worker first in every other one.
void alternated(const std::function<void()>& worker, const std::function<void()>& floors) {
  static int repetition = 0;
  if (repetition++ % 2 == 0) {
    worker();
    floors();
  } else {
    floors();
    worker();
  }
}

void BM_FirstPull(benchmark::State& state) {
  common::log::configure({}, "%v", spdlog::level::off);
  Backend& server = backend();
  for (auto _ : state) {
    Timed cards, reviews;
    double card_backend = 0, review_backend = 0, card_decode = 0, review_decode = 0, floor = 0;
    auto worker = [&] {
      DataDir data;
      data.sign_in();
      cards = timed([&] {
        benchmark::DoNotOptimize(
            check(zari::flash::pull_worker::run(data.pool, server.token, std::nullopt)));
      });
      reviews = timed([&] {
        benchmark::DoNotOptimize(
            check(zari::flash::review_pull_worker::run(data.pool, server.token, std::nullopt)));
      });
    };
    auto floors = [&] {
      auto card_bodies = fetch_raw("cards/modifications", card_backend);
      auto review_bodies = fetch_raw("reviews/modifications", review_backend);
      auto card_pages = decode_all<api::CardsPage>(card_bodies, card_decode);
      auto review_pages = decode_all<api::ReviewsPage>(review_bodies, review_decode);
      floor = bulk_insert(card_pages, review_pages);
    };
    alternated(worker, floors);
    const double total = cards.ms + reviews.ms;
    const double worker_transfers = cards.transfers_ms + reviews.transfers_ms;
    const double backend_ms = card_backend + review_backend;
    const double decode_ms = card_decode + review_decode;
    state.SetIterationTime(total / 1000.0);
    state.counters["total_ms"] = total;
    state.counters["cards_ms"] = cards.ms;
    state.counters["reviews_ms"] = reviews.ms;
    state.counters["worker_transfers_ms"] = worker_transfers;
    state.counters["backend_ms"] = backend_ms;
    state.counters["decode_ms"] = decode_ms;
    // The worker's own time outside its transfers, less the decoding it does there.
    state.counters["sqlite_ms"] = total - worker_transfers - decode_ms;
    state.counters["bulk_insert_ms"] = floor;
    state.counters["local_vs_bulk"] = (total - worker_transfers) / floor;
  }
}

// Marks every card of the user to push again, as an edit of each would.
void make_all_cards_changed(DataDir& data) {
  auto connection = check(data.pool->get());
  check(connection->execute(
      "UPDATE cards SET synced_at = NULL, updated_at = strftime('%Y-%m-%d %H:%M:%f', 'now') "
      "|| '+00:00'"));
}

// The floor of the push's local side: the cards to push read with one prepared statement and
// each marked synced with another, all in one transaction.
double push_local_floor(DataDir& data) {
  auto connection = check(data.pool->get());
  const Clock::time_point start = Clock::now();
  check(connection->execute("BEGIN"));
  // Every column is read, as the worker reads whole cards; the id and updated_at are kept.
  auto rows = check(connection->query_all(
      "SELECT id, updated_at, * FROM cards WHERE user_id = ? AND synced_at IS NULL",
      [](const sqlite::Row& row) {
        for (int column = 2; column < row.column_count(); ++column) {
          benchmark::DoNotOptimize(row.optional_text_view(column));
        }
        return std::make_pair(row.text(0), row.text(1));
      },
      backend().user_id));
  auto mark =
      check(connection->prepare("UPDATE cards SET synced_at = ? WHERE id = ? AND updated_at = ?"));
  const common::Time now = common::clock::now();
  for (const auto& [id, updated_at] : rows) {
    mark.reset();
    mark.bind_all(now, id, updated_at);
    check(mark.run());
  }
  check(connection->execute("COMMIT"));
  return ms_since(start);
}

// The worker's requests sent raw: the time to make their bodies, to send them (answers not
// decoded), and to decode the answers.
struct RawPush {
  double bodies_ms = 0;
  double requests_ms = 0;
  double decode_ms = 0;
};

RawPush push_requests_raw(DataDir& data) {
  RawPush raw;
  auto cards = check(zari::flash::push_worker::list_cards_to_push(data.pool));
  std::vector<darurored::http::Request> requests;
  Clock::time_point start = Clock::now();
  for (const auto& card : cards) {
    darurored::http::Request request;
    request.method = "PUT";
    request.url = check(darurored::joined_url("cards/" + card.id));
    darurored::add_bearer(request, backend().token);
    nlohmann::json body = {
        {"card", darurored::api::types::to_json_value(api::CardParamsCard::from(card))}};
    request.json(body.dump());
    requests.push_back(std::move(request));
  }
  raw.bodies_ms = ms_since(start);
  std::vector<std::string> answers;
  start = Clock::now();
  for (const auto& request : requests) {
    auto response = check(darurored::client_for(false).perform(request));
    if (response.status != 200) {
      std::fprintf(stderr, "bench failed: a raw push answered %d\n", response.status);
      std::abort();
    }
    answers.push_back(std::move(response.body));
  }
  raw.requests_ms = ms_since(start);
  start = Clock::now();
  for (const std::string& answer : answers) {
    benchmark::DoNotOptimize(check(api::decode<api::Card>(answer)));
  }
  raw.decode_ms = ms_since(start);
  return raw;
}

void BM_PushChangedCards(benchmark::State& state) {
  common::log::configure({}, "%v", spdlog::level::off);
  Backend& server = backend();
  DataDir data;
  data.sign_in();
  check(zari::flash::pull_worker::run(data.pool, server.token, std::nullopt));
  for (auto _ : state) {
    Timed push;
    double local_floor = 0;
    RawPush raw;
    auto worker = [&] {
      make_all_cards_changed(data);
      push = timed([&] { check(zari::flash::push_worker::run(data.pool, server.token)); });
      if (!check(zari::flash::push_worker::list_cards_to_push(data.pool)).empty()) {
        std::fprintf(stderr, "bench failed: the push left cards unsynced\n");
        std::abort();
      }
    };
    auto floors = [&] {
      make_all_cards_changed(data);
      raw = push_requests_raw(data);
      local_floor = push_local_floor(data);
    };
    alternated(worker, floors);
    const double local = push.ms - push.transfers_ms;
    state.SetIterationTime(push.ms / 1000.0);
    state.counters["worker_total_ms"] = push.ms;
    state.counters["worker_transfers_ms"] = push.transfers_ms;
    state.counters["worker_local_ms"] = local;
    state.counters["raw_requests_ms"] = raw.requests_ms;
    state.counters["bodies_ms"] = raw.bodies_ms;
    state.counters["answers_decode_ms"] = raw.decode_ms;
    state.counters["sqlite_floor_ms"] = local_floor;
    // Everything the worker must do outside its transfers, at its cheapest.
    const double floor = local_floor + raw.bodies_ms + raw.decode_ms;
    state.counters["local_floor_ms"] = floor;
    state.counters["local_vs_floor"] = local / floor;
    state.counters["transfers_vs_raw"] = push.transfers_ms / raw.requests_ms;
  }
}

double smallest(const std::vector<double>& values) {
  return *std::min_element(values.begin(), values.end());
}

BENCHMARK(BM_FirstPull)
    ->Iterations(1)
    ->Repetitions(5)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PushChangedCards)
    ->Iterations(1)
    ->Repetitions(4)
    ->ComputeStatistics("min", smallest)
    ->ReportAggregatesOnly(true)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

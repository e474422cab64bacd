// The scheduler against next states computed by an independent FSRS-6 implementation
// (tests/data/srs/fsrs_vectors.json, made by make_fsrs_vectors.cjs beside it).
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "zari/srs/fsrs.h"

namespace zari::srs::fsrs {
namespace {

using nlohmann::json;

// Replays recorded cases from a JSON fixture through Scheduler and compares all four possible
// answers with a relative tolerance. The number helpers turn fixture values into floats, and
// expect_outcome splits one answer into stability, difficulty and interval, so that a failure
// names the part that differs. The later tests need no fixture: they pin the defaults, the
// clipping, the refused inputs and two points of the forgetting curve.
json load_vectors() {
  std::ifstream in(std::string(NEMLO_TEST_DATA_DIR) + "/srs/fsrs_vectors.json");
  return json::parse(in);
}

// JSON has no literal for NaN or the infinities, so the fixture spells them as strings. A string
// other than "NaN" or "Infinity" is read as negative infinity.
float number(const json& value) {
  if (value.is_number()) return value.get<float>();
  const auto text = value.get<std::string>();
  if (text == "NaN") return std::numeric_limits<float>::quiet_NaN();
  return text == "Infinity" ? std::numeric_limits<float>::infinity()
                            : -std::numeric_limits<float>::infinity();
}

std::vector<float> numbers(const json& list) {
  std::vector<float> out;
  for (const json& value : list) out.push_back(number(value));
  return out;
}

// The tolerance scales with the expected value: for 2.3065 it is about 0.000023, and for 0 the
// match must be exact. A NaN result fails, because the comparison is then false.
void expect_close(float actual, double expected, const std::string& what) {
  EXPECT_LE(std::fabs(actual - expected), 1e-5 * std::fabs(expected))
      << what << ": got " << actual << ", expected " << expected;
}

void expect_outcome(const ItemState& actual, const json& expected, const std::string& what) {
  expect_close(actual.memory.stability, expected["stability"].get<double>(), what + " stability");
  expect_close(actual.memory.difficulty, expected["difficulty"].get<double>(),
               what + " difficulty");
  expect_close(actual.interval, expected["interval"].get<double>(), what + " interval");
}

TEST(SrsFsrs, MatchesIndependentImplementationOnEveryVector) {
  const json fixture = load_vectors();
  std::map<std::string, Scheduler> schedulers;
  for (const auto& [name, list] : fixture["parameter_sets"].items()) {
    auto scheduler = Scheduler::from_parameters(numbers(list));
    ASSERT_TRUE(scheduler.ok()) << name << ": " << scheduler.error().chain();
    schedulers.emplace(name, *scheduler);
  }
  // Keeps the loop below from passing without checking anything if the fixture is empty or cut
  // short.
  ASSERT_GT(fixture["vectors"].size(), 500u);
  for (const json& vector : fixture["vectors"]) {
    const std::string what = vector.dump().substr(0, 90);
    std::optional<MemoryState> state;
    // A null state in the fixture stands for a card without memory and reaches next_states as an
    // empty optional.
    if (!vector["state"].is_null()) {
      state = MemoryState{number(vector["state"][0]), number(vector["state"][1])};
    }
    auto next = schedulers.at(vector["parameters"].get<std::string>())
                    .next_states(state, vector["desired_retention"].get<float>(),
                                 vector["elapsed_days"].get<std::uint32_t>());
    ASSERT_TRUE(next.ok()) << what << ": " << next.error().chain();
    expect_outcome(next->again, vector["again"], what + " again");
    expect_outcome(next->hard, vector["hard"], what + " hard");
    expect_outcome(next->good, vector["good"], what + " good");
    expect_outcome(next->easy, vector["easy"], what + " easy");
  }
}

TEST(SrsFsrs, RefusesListsTheIndependentImplementationRefuses) {
  const json fixture = load_vectors();
  for (const json& list : fixture["rejected_parameters"]) {
    auto scheduler = Scheduler::from_parameters(numbers(list));
    ASSERT_FALSE(scheduler.ok()) << list.dump();
    // rfind with start position 0 can match only at the beginning, so this is a prefix check.
    EXPECT_EQ(scheduler.error().message().rfind("invalid FSRS parameters: ", 0), 0u);
  }
}

TEST(SrsFsrs, EmptyListGivesTheDefaultsAndClippingKeepsValuesInRange) {
  auto defaults = Scheduler::from_parameters({});
  ASSERT_TRUE(defaults.ok());
  EXPECT_EQ(defaults->parameters(), kDefaultParameters);
  EXPECT_EQ(Scheduler().decay(), 0.1542f);

  // Out-of-range values are pulled to the nearest limit instead of refused: 1000 becomes 100 at
  // index 0, and 5 becomes 0.8 at index 20, the value that decay() returns.
  Parameters wild = kDefaultParameters;
  wild[0] = 1000.0f;
  wild[20] = 5.0f;
  auto clipped = Scheduler::from_parameters(wild);
  ASSERT_TRUE(clipped.ok());
  EXPECT_EQ(clipped->parameters()[0], 100.0f);
  EXPECT_EQ(clipped->decay(), 0.8f);
}

TEST(SrsFsrs, RefusesInputsThatWouldGiveNoInterval) {
  const Scheduler scheduler;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Retention must lie above 0 and at most at 1. NaN gets its own case because it compares false
  // with both limits, so a check written as "too low or too high" would let it through.
  for (float retention : {0.0f, -0.1f, 1.5f, nan}) {
    EXPECT_FALSE(scheduler.next_states(std::nullopt, retention, 0).ok()) << retention;
  }
  EXPECT_TRUE(scheduler.next_states(std::nullopt, 1.0f, 0).ok());
  EXPECT_FALSE(scheduler.next_states(MemoryState{nan, 5.0f}, 0.9f, 3).ok());
  EXPECT_FALSE(scheduler.next_states(MemoryState{5.0f, nan}, 0.9f, 3).ok());
}

TEST(SrsFsrs, RetrievabilityIsNinetyPercentAfterOneStability) {
  // Stability is the number of days after which recall has fallen to 90%, so 10 days at stability
  // 10 give 0.9 and no elapsed time gives 1.
  EXPECT_NEAR(retrievability(10.0f, 10.0f, kDefaultDecay), 0.9f, 1e-6f);
  EXPECT_EQ(retrievability(0.0f, 10.0f, kDefaultDecay), 1.0f);
}

}  // namespace
}  // namespace zari::srs::fsrs

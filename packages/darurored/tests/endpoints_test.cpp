// Every endpoint call against the development backend: the request as sent (method, path, query,
// headers, body against golden texts) and the answer as decoded.
#include "darurored/endpoints.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>

#include "cipher_utils/cipher.h"
#include "common/base64.h"
#include "darurored/error.h"
#include "support/backend.h"

namespace darurored::test {
namespace {

using namespace std::chrono_literals;
namespace t = api::types;

// Calls the endpoint functions against a running development server and checks both ends:
// last_request gives the request as sent, often compared with a golden body, and the returned
// value or KestoError gives the answer as decoded. State such as login codes, entries and trained
// parameters is put straight into server_->store(), and unusual answers are scripted through
// server_->faults() just before the call they are meant for. Steps inside a test build on each
// other, so their order matters. Literals given to the small parsing helpers must be valid, as the
// result is dereferenced unchecked.
common::Time at(std::string_view text) {
  return *common::parse_rfc3339(text);
}
common::Uuid uuid(std::string_view text) {
  return *common::Uuid::parse(text);
}

// A file that cannot be opened gives an empty string here, so the failure shows up only where the
// caller parses the text.
std::string entry_json() {
  std::ifstream file(std::string(NEMLO_TEST_DATA_DIR) + "/entry.json");
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Sets the optional fields too, with values that are awkward to encode: quotes, non-ASCII text, a
// URL with a query, and timestamps with no, three, six and nine fractional digits.
// create_card.json depends on these exact values, so change both together.
t::CardParamsCard full_card() {
  t::CardParamsCard card;
  card.accepted_answers = {"ねこ", "cat"};
  card.difficulty = 5.25;
  card.entry_id = uuid(kEntryId);
  card.id = uuid(kCardId);
  card.inserted_at = at("2024-03-05T07:08:09Z");
  card.last_reviewed_at = at("2024-03-05T07:08:09.120Z");
  card.next_review_at = at("2024-03-06T07:08:09.123456Z");
  card.notes = "a \"quoted\" note";
  card.original_page_title = "Cats";
  card.original_sentence = "猫がいる。";
  card.original_url = "https://example.com/cats?a=1&b=2";
  // 0.1 has no exact binary form, unlike 5.25, so the golden text also pins how doubles are
  // printed.
  card.stability = 0.1;
  card.status = t::CardStatus::Learning;
  card.target_lang = t::CardParamsCardTargetLang::Jpn;
  card.updated_at = at("2024-03-05T07:08:09.000000001Z");
  return card;
}

// Sets just an id, an entry, a status and the times; the other fields keep their defaults. Tests
// use it for cards that differ only by id, or for an update that carries few fields.
t::CardParamsCard card_with(std::string_view id, std::string_view updated_at) {
  t::CardParamsCard card;
  card.entry_id = uuid(kEntryId);
  card.id = uuid(id);
  card.inserted_at = at("2024-03-05T07:08:09Z");
  card.status = t::CardStatus::Learning;
  card.updated_at = at(updated_at);
  return card;
}

// The PKCE S256 challenge: the SHA-256 of the verifier in URL-safe base64. A test stores this with
// the login code and later sends the plain verifier, which the server must hash to the same value.
std::string s256(std::string_view verifier) {
  std::array<std::uint8_t, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(verifier.data(), verifier.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return common::base64::encode_url(digest);
}

// Null when the error does not hold a KestoError, so tests assert on the pointer before reading
// through it, and one test uses null to show that no server answer was involved.
const KestoError* kesto(const common::Error& error) {
  return error.find<KestoError>();
}

using EndpointsTest = BackendTest;

TEST_F(EndpointsTest, SignInExchangesTheCodeOnceWithoutBearer) {
  // The code is issued directly in the store, bound to the challenge, in place of a browser
  // sign-in.
  auto code = server_->store().issue_login_code(user_id_, s256("verifier-of-ann"));
  ASSERT_TRUE(code.ok());
  auto session = exchange_login_code(*code, "verifier-of-ann");
  ASSERT_TRUE(session.ok()) << session.error().chain();
  EXPECT_EQ(session->user.username, "ann");
  EXPECT_EQ(session->user.id.to_string(), user_id_);
  EXPECT_TRUE(session->expires_at.has_value());

  auto sent = last_request("/api/sessions");
  EXPECT_EQ(sent.method, "POST");
  // There is no session yet at this point, so the request must go out without the header.
  EXPECT_FALSE(sent.header("Authorization"));
  EXPECT_EQ(sent.header("Content-Type"), "application/json");
  std::string expected = golden("exchange_login_code.json");
  // The code differs on each run, so the golden text holds a placeholder; 6 is the length of
  // "{code}". If the placeholder were gone from the file, find would return npos and replace would
  // throw.
  expected.replace(expected.find("{code}"), 6, *code);
  EXPECT_EQ(sent.body, expected);

  // Proves that the new token is accepted by the server, not merely present in the answer.
  auto account = get_account(session->token);
  ASSERT_TRUE(account.ok()) << account.error().chain();

  // The same code with the right verifier is refused now, so the 401 can only come from the code
  // having been used.
  auto again = exchange_login_code(*code, "verifier-of-ann");
  ASSERT_FALSE(again.ok());
  ASSERT_TRUE(kesto(again.error()));
  EXPECT_EQ(kesto(again.error())->status, 401);
}

// The code itself is fresh and valid; only the hash of the verifier differs from the stored
// challenge.
TEST_F(EndpointsTest, SignInWithTheWrongVerifierIsRefused) {
  auto code = server_->store().issue_login_code(user_id_, s256("verifier-of-ann"));
  ASSERT_TRUE(code.ok());
  auto session = exchange_login_code(*code, "another verifier");
  ASSERT_FALSE(session.ok());
  ASSERT_TRUE(kesto(session.error()));
  EXPECT_EQ(kesto(session.error())->status, 401);
}

TEST_F(EndpointsTest, LogoutRevokesAndTakesAnyAnswerAsDone) {
  ASSERT_TRUE(logout(token_).ok());
  EXPECT_EQ(last_request("/api/sessions").method, "DELETE");
  EXPECT_EQ(last_request("/api/sessions").header("Authorization"), "Bearer " + token_);
  // Checks on the server's side that the token is dead; the success of logout alone would not show
  // it, since logout succeeds on failures too.
  auto account = get_account(token_);
  ASSERT_FALSE(account.ok());
  EXPECT_EQ(kesto(account.error())->status, 401);

  EXPECT_TRUE(logout(token_).ok()) << "401 for a dead session is still done";
  // Even a server error counts as done, so signing out locally never depends on the server's
  // answer.
  server_->faults().add("DELETE", "/api/sessions", devserver::Fault::answer(500));
  EXPECT_TRUE(logout(token_).ok());
}

TEST_F(EndpointsTest, DeeplyNestedErrorBodiesFailTheCallWithoutBeingRecursedInto) {
  // Printing, copying or comparing a tree this deep would overflow the stack.
  const std::string nested = std::string(200'000, '[') + std::string(200'000, ']');
  // The body is 400,000 brackets. Both statuses are tried so that the 401 answer is shown to be
  // summarised in the same way as a server error.
  for (int status : {500, 401}) {
    server_->faults().add("GET", "/api/account", devserver::Fault::answer(status, nested));
    auto account = get_account(token_);
    ASSERT_FALSE(account.ok()) << status;
    ASSERT_TRUE(kesto(account.error())) << status;
    EXPECT_EQ(kesto(account.error())->status, status);
    // The response is replaced by a short string, so code that reads it finds text here and not a
    // JSON tree.
    EXPECT_EQ(kesto(account.error())->response, "json nested deeper than 128 levels");
    EXPECT_LT(account.error().chain().size(), 1000u) << "the body is summarised, not printed";
  }
}

TEST_F(EndpointsTest, AccountIsReadFromTheJoinedUrlAndUpdated) {
  auto profile = get_account(token_);
  ASSERT_TRUE(profile.ok()) << profile.error().chain();
  // Only the start of the address is fixed, so the test accepts whatever follows the plus sign.
  EXPECT_TRUE(profile->email.starts_with("ann+"));
  EXPECT_EQ(profile->locale, t::UserProfileLocale::En);
  EXPECT_EQ(last_request("/api/account").header("Authorization"), "Bearer " + token_);

  t::UpdateUserParams params;
  params.locale = t::UpdateUserParamsLocale::Ja;
  params.time_zone = "Asia/Tokyo";
  // The answer to the update already holds the new values, so no second read is needed to see
  // them.
  auto updated = update_account(token_, params);
  ASSERT_TRUE(updated.ok()) << updated.error().chain();
  EXPECT_EQ(updated->locale, t::UserProfileLocale::Ja);
  EXPECT_EQ(updated->time_zone, "Asia/Tokyo");
  auto sent = last_request("/api/account");
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.body, golden("update_account.json"));
}

TEST_F(EndpointsTest, CardsAreCreatedUpdatedAndDeleted) {
  // The entry has to be in the store before the card that names it, as the created card is
  // expected to come back with its entry embedded.
  ASSERT_TRUE(server_->store().put_entry(devserver::Json::parse(entry_json())).ok());
  auto created = create_card(token_, full_card());
  ASSERT_TRUE(created.ok()) << created.error().chain();
  EXPECT_EQ(last_request("/api/cards").body, golden("create_card.json"));
  EXPECT_EQ(created->id.to_string(), kCardId);
  EXPECT_EQ(created->target_lang, t::CardTargetLang::Jpn);
  EXPECT_EQ(created->accepted_answers, (std::vector<std::string>{"ねこ", "cat"}));
  // One nanosecond past the second: the time must survive encoding, storage and decoding without
  // rounding to milliseconds or microseconds.
  EXPECT_EQ(created->updated_at, at("2024-03-05T07:08:09.000000001Z"));
  ASSERT_TRUE(created->entry.has_value());
  EXPECT_EQ(created->entry->headword, "猫");

  t::CardParamsCard change = card_with(kCardId, "2024-03-07T00:00:00Z");
  change.status = t::CardStatus::Known;
  change.target_lang = t::CardParamsCardTargetLang::Eng;
  // JSON has no NaN, so update_card.json pins what is sent in its place.
  change.stability = std::numeric_limits<double>::quiet_NaN();
  auto updated = update_card(token_, change);
  ASSERT_TRUE(updated.ok()) << updated.error().chain();
  auto sent = last_request(std::string("/api/cards/") + kCardId);
  EXPECT_EQ(sent.method, "PUT");
  EXPECT_EQ(sent.body, golden("update_card.json"));
  EXPECT_EQ(updated->status, t::CardStatus::Known);
  // The server's own time has to move forward on each change, independently of the updated_at that
  // the client sends.
  EXPECT_GT(updated->server_updated_at, created->server_updated_at);

  ASSERT_TRUE(delete_card(token_, kCardId).ok());
  EXPECT_TRUE(delete_card(token_, kCardId).ok()) << "404: already gone is done";
}

TEST_F(EndpointsTest, DeleteCardRefusesOtherStatusesAndUnsafeIds) {
  struct Case {
    int status;
    bool ok;
  };
  // Only 204 and 404 pass. 410 also means gone in HTTP, yet it is reported as a failure with its
  // status kept.
  for (Case c : {Case{204, true}, Case{404, true}, Case{410, false}, Case{500, false}}) {
    server_->faults().add("DELETE", std::string("/api/cards/") + kCardId,
                          devserver::Fault::answer(c.status));
    auto deleted = delete_card(token_, kCardId);
    EXPECT_EQ(deleted.ok(), c.ok) << c.status;
    if (!c.ok) {
      EXPECT_EQ(kesto(deleted.error())->status, c.status);
    }
  }
  // Drops the requests of the loop above; otherwise the check for an empty list at the end could
  // not hold.
  server_->clear_requests();
  // An id that would change the path, a UUID in upper case, and one with a line break that could
  // start a new header. The upper-case one shows that only the canonical lower-case form is let
  // through.
  for (const char* id : {"../account", "0B6F7C1E-5D1A-4C1E-9A57-6F0E2D3C4B5A", "x\r\nHost: evil"}) {
    auto deleted = delete_card(token_, id);
    ASSERT_FALSE(deleted.ok()) << id;
    // No KestoError, because the call fails before any server answer exists.
    EXPECT_FALSE(kesto(deleted.error()));
  }
  EXPECT_TRUE(server_->requests().empty()) << "nothing is sent for an unsafe id";
}

TEST_F(EndpointsTest, CardModificationsArePagedWithCursorAndSince) {
  // Three cards against a page limit of two, so the first page holds two and a cursor, the second
  // holds one and no cursor.
  for (const char* id :
       {"11111111-1111-4111-8111-111111111111", "22222222-2222-4222-8222-222222222222",
        "33333333-3333-4333-8333-333333333333"}) {
    ASSERT_TRUE(create_card(token_, card_with(id, "2024-03-05T07:08:09Z")).ok());
  }
  auto first = get_card_modifications(token_, std::nullopt, std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().chain();
  // With neither argument given, the target has no query at all, not even a bare question mark.
  EXPECT_EQ(last_request("/api/cards/modifications").target, "/api/cards/modifications");
  ASSERT_EQ(first->entries.size(), 2u);
  ASSERT_TRUE(first->metadata.after.has_value());
  EXPECT_EQ(first->metadata.limit, 2);

  common::Time since = at("2024-03-05T07:08:09.120Z");
  auto second = get_card_modifications(token_, since, first->metadata.after);
  ASSERT_TRUE(second.ok()) << second.error().chain();
  // The colons of the time are percent-encoded and its three fractional digits kept; since comes
  // before after.
  EXPECT_EQ(last_request("/api/cards/modifications").target,
            "/api/cards/modifications?since=2024-03-05T07%3A08%3A09.120Z&after=" +
                *first->metadata.after);
  ASSERT_EQ(second->entries.size(), 1u);
  EXPECT_FALSE(second->metadata.after.has_value());
  // The card's updated_at, 07:08:09Z, lies before since, 07:08:09.120Z, and the card is still
  // returned.
  EXPECT_EQ(second->entries[0].id.to_string(), "33333333-3333-4333-8333-333333333333");

  ASSERT_TRUE(delete_card(token_, "11111111-1111-4111-8111-111111111111").ok());
  // The last page had no cursor, so this asks from the start again. It checks only that listing
  // still succeeds once a card has been deleted.
  auto after_delete = get_card_modifications(token_, std::nullopt, second->metadata.after);
  ASSERT_TRUE(after_delete.ok());
}

TEST_F(EndpointsTest, ReviewsAreDeduplicatedByIdAndPaged) {
  // Leaves the two optional fields empty; the test fills them on the first review only, so the
  // golden body covers a review with them and one without. A rating has to be in range, as the
  // result of from is dereferenced.
  auto item = [](const char* id, std::uint32_t rating, const char* when) {
    return t::ReviewParamsReviewsItem{
        uuid(kCardId), std::nullopt, uuid(id), std::nullopt, *t::ReviewRating::from(rating),
        at(when)};
  };
  t::ReviewParams params;
  params.reviews.push_back(item(kReviewId, 3, "2024-03-05T07:08:09.120Z"));
  params.reviews[0].duration_ms = 1500;
  params.reviews[0].mode = t::ReviewParamsReviewsItemMode::Type;
  params.reviews.push_back(item("4d3c2b1a-9f8e-4d7c-8b6a-5f4e3d2c1b0a", 1, "2024-03-06T07:08:09Z"));
  ASSERT_TRUE(create_reviews(token_, params).ok());
  EXPECT_EQ(last_request("/api/reviews").body, golden("create_reviews.json"));
  // The second call sends the same ids, as a client would after losing the first answer. It must
  // succeed without storing the reviews again.
  ASSERT_TRUE(create_reviews(token_, params).ok()) << "a repeated batch is accepted";

  auto page = get_review_modifications(token_, std::nullopt, std::nullopt);
  ASSERT_TRUE(page.ok()) << page.error().chain();
  ASSERT_EQ(page->entries.size(), 2u);
  EXPECT_FALSE(page->metadata.after.has_value()) << "two reviews stored, not four";
  EXPECT_EQ(page->entries[0].id.to_string(), kReviewId);
  EXPECT_EQ(page->entries[0].mode, t::ReviewMode::Type);
  EXPECT_EQ(page->entries[0].duration_ms, 1500);
  EXPECT_EQ(page->entries[1].mode, std::nullopt);

  // The error body must stay available as parsed JSON, so that a caller can reach the message for
  // a single field.
  server_->faults().add("POST", "/api/reviews",
                        devserver::Fault::answer(422, R"({"errors":{"rating":["is invalid"]}})"));
  auto refused = create_reviews(token_, params);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(kesto(refused.error())->response["errors"]["rating"][0], "is invalid");
}

TEST_F(EndpointsTest, TrainedParametersAreAbsentUntilTrained) {
  // Having no trained parameters is a successful answer with an empty optional, not an error.
  auto none = get_fsrs_parameters(token_);
  ASSERT_TRUE(none.ok()) << none.error().chain();
  EXPECT_FALSE(none->parameters.has_value());

  devserver::Json trained = {
      {"params", {0.2, 1.3, 2.3}}, {"review_count", 412}, {"trained_at", "2024-03-05T07:08:09Z"}};
  // Written through the store in place of a training run.
  ASSERT_TRUE(server_->store().set_fsrs_parameters(user_id_, trained).ok());
  auto some = get_fsrs_parameters(token_);
  ASSERT_TRUE(some.ok()) << some.error().chain();
  ASSERT_TRUE(some->parameters.has_value());
  EXPECT_EQ(some->parameters->params, (std::vector<double>{0.2, 1.3, 2.3}));
  EXPECT_EQ(some->parameters->review_count, 412);
  EXPECT_EQ(last_request("/api/reviews/parameters").method, "GET");
}

TEST_F(EndpointsTest, SettingsAreMergedNewestFirst) {
  t::UpdateUserSettingsParams params;
  params.settings.push_back({t::UserSettingKind::AnswerMode, at("2024-03-05T07:08:09Z"), "type"});
  // A null value is a setting in its own right: it is sent, stored and read back below, not
  // treated as a missing one.
  params.settings.push_back({t::UserSettingKind::Voices, at("2024-03-05T07:08:09Z"), nullptr});
  auto merged = update_settings(token_, params);
  ASSERT_TRUE(merged.ok()) << merged.error().chain();
  EXPECT_EQ(last_request("/api/settings").body, golden("update_settings.json"));
  ASSERT_EQ(merged->settings.size(), 2u);

  t::UpdateUserSettingsParams older;
  older.settings.push_back({t::UserSettingKind::AnswerMode, at("2024-01-01T00:00:00Z"), "flip"});
  // Dated January against March, so it must lose although it arrives later. The call still
  // succeeds; the caller learns of the loss only from the settings it reads back.
  ASSERT_TRUE(update_settings(token_, older).ok());
  auto read = get_settings(token_);
  ASSERT_TRUE(read.ok()) << read.error().chain();
  ASSERT_EQ(read->settings.size(), 2u);
  EXPECT_EQ(read->settings[0].kind, t::UserSettingKind::AnswerMode);
  EXPECT_EQ(read->settings[0].value, "type") << "the older change lost";
  EXPECT_TRUE(read->settings[1].value.is_null());
}

TEST_F(EndpointsTest, InstallIsReportedWithOrWithoutToken) {
  t::CreateInstallParams params;
  params.install = {uuid("5e4d3c2b-1a09-4f8e-9d7c-6b5a4f3e2d1c"),
                    t::CreateInstallParamsInstallOs::Linux,
                    t::CreateInstallParamsInstallPlatform::Desktop, "0.1.0"};
  auto anonymous = create_or_update_install(std::nullopt, params);
  ASSERT_TRUE(anonymous.ok()) << anonymous.error().chain();
  auto sent = last_request("/api/installs");
  EXPECT_FALSE(sent.header("Authorization")) << "no header at all, not an empty one";
  EXPECT_EQ(sent.body, golden("create_install.json"));

  // Same install id as before, now with a token.
  auto signed_in = create_or_update_install(token_, params);
  ASSERT_TRUE(signed_in.ok()) << signed_in.error().chain();
  EXPECT_EQ(last_request("/api/installs").header("Authorization"), "Bearer " + token_);
  // An equal insertion time shows that the second call updated the first record and did not create
  // another.
  EXPECT_EQ(signed_in->inserted_at, anonymous->inserted_at);
  EXPECT_EQ(signed_in->os, t::InstallOs::Linux);
}

TEST_F(EndpointsTest, FeedbackReportCarriesTheEntry) {
  // The answer embeds the entry, so it has to be known to the server before the report names it.
  ASSERT_TRUE(server_->store().put_entry(devserver::Json::parse(entry_json())).ok());
  t::CreateFeedbackReportParamsFeedbackReport report{
      uuid(kEntryId), t::CreateFeedbackReportParamsFeedbackReportIssue::Spelling, std::nullopt};
  auto filed = create_feedback_report(token_, report);
  ASSERT_TRUE(filed.ok()) << filed.error().chain();
  EXPECT_EQ(last_request("/api/feedback").body, golden("create_feedback_report.json"));
  EXPECT_EQ(filed->entry.headword, "猫");
  EXPECT_EQ(filed->issue, t::FeedbackReportIssue::Spelling);
  EXPECT_EQ(filed->user.username, "ann");
  EXPECT_FALSE(filed->notes.has_value());
}

TEST_F(EndpointsTest, EventsAreDecryptedAndStored) {
  std::string batch =
      R"({"context":{"os":"linux"},"events":[{"name":"review.grade","occurred_at":"2024-03-05T07:08:09Z","props":{"correct":true}}]})";
  // Sealed here with the client's cipher and opened by the server, so the stored events below also
  // show that the two sides agree on the format.
  auto sealed = cipher_utils::encrypt(common::as_bytes(batch));
  ASSERT_TRUE(sealed.ok());
  nlohmann::json body = {{"d", common::base64::encode(*sealed)}};

  ASSERT_TRUE(ingest_events(std::nullopt, body).ok());
  auto sent = last_request("/api/e");
  EXPECT_EQ(sent.header("x-nemlo-source"), "desktop");
  EXPECT_FALSE(sent.header("Authorization"));
  // The body passes through unchanged; sealing and encoding are the caller's work.
  EXPECT_EQ(sent.body, body.dump());
  ASSERT_TRUE(ingest_events(token_, body).ok());

  auto stored = server_->store().events();
  ASSERT_TRUE(stored.ok());
  // One event from each call. The same batch was sent twice, so equal events are not merged.
  ASSERT_EQ(stored->size(), 2u);
  EXPECT_EQ((*stored)[0]["name"], "review.grade");
  EXPECT_EQ((*stored)[0]["context"]["os"], "linux");
  // The anonymous batch is stored with a null user; the one sent with a token gets that session's
  // user.
  EXPECT_TRUE((*stored)[0]["user_id"].is_null());
  EXPECT_EQ((*stored)[1]["user_id"], user_id_);

  // A value that did not come from encrypt is answered with 422, and the call reports that status.
  auto garbled = ingest_events(std::nullopt, nlohmann::json{{"d", "bm90IHNlYWxlZA=="}});
  ASSERT_FALSE(garbled.ok());
  EXPECT_EQ(kesto(garbled.error())->status, 422);
}

// For the calls whose accepted answers carry nothing, the status is the answer: a body dropped
// after it must not turn a confirmed delete, an accepted review batch or an accepted event batch
// into a failure that would be retried.
TEST_F(EndpointsTest, AcceptedStatusIsSuccessWhateverBecomesOfTheBody) {
  // The card the reviews name (another test may have made it already).
  ASSERT_TRUE(server_->store().put_entry(devserver::Json::parse(entry_json())).ok());
  (void)create_card(token_, full_card());
  t::ReviewParams reviews;
  reviews.reviews.push_back(t::ReviewParamsReviewsItem{uuid(kCardId), std::nullopt, uuid(kReviewId),
                                                       std::nullopt, *t::ReviewRating::from(3),
                                                       at("2024-03-05T07:08:09Z")});
  // An empty list of events is enough, as only the handling of the answer is tested here.
  auto sealed = cipher_utils::encrypt(common::as_bytes(std::string(R"({"events":[]})")));
  ASSERT_TRUE(sealed.ok());
  nlohmann::json events = {{"d", common::base64::encode(*sealed)}};
  struct Case {
    const char* method;
    std::string path;
    std::function<common::Status()> call;
  };
  std::vector<Case> cases = {
      {"POST", "/api/reviews", [&] { return create_reviews(token_, reviews); }},
      {"POST", "/api/e", [&] { return ingest_events(token_, events); }},
      {"DELETE", std::string("/api/cards/") + kCardId,
       [&] { return delete_card(token_, kCardId); }},
      {"DELETE", "/api/sessions", [&] { return logout(token_); }},  // last: it ends the session
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Added right before each call, for that method and path, so every case meets its own cut-off
    // answer.
    server_->faults().add(c.method, c.path, devserver::Fault::of(devserver::FaultKind::kTruncated));
    common::Status status = c.call();
    EXPECT_TRUE(status.ok()) << status.error().chain();
  }
}

}  // namespace
}  // namespace darurored::test

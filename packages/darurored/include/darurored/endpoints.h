// One call per backend endpoint of the account, session, card, review, scheduler-parameter,
// settings, install, feedback and usage-event families.
//
// Each call forms its URL from api_url(), sends through the alternate-route send rule, and returns
// the answer record, nothing, or the chained error: a KestoError for a status outside the accepted
// set (2xx; 2xx and 404 for delete_card; any status for logout), an HTTP-client error for transport
// and decoding failures. Calls block the calling thread, hold no state, never log, and may run at
// the same time on any threads. A token is sent as "Authorization: Bearer {token}"; a token or an
// identifier that cannot be sent safely (line breaks, a path id that is not a canonical UUID) is
// refused before anything is sent.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.h"
#include "common/time.h"
#include "darurored/api/types/account.h"
#include "darurored/api/types/cards.h"
#include "darurored/api/types/events.h"
#include "darurored/api/types/feedback.h"
#include "darurored/api/types/install.h"
#include "darurored/api/types/reviews.h"
#include "darurored/api/types/settings.h"

namespace darurored {

namespace types = api::types;

// POST {}/sessions with {"code","method":"login_code","verifier"}; never carries a bearer header.
common::Result<types::CreateSessionResponse> exchange_login_code(std::string_view code,
                                                                 std::string_view verifier);
// DELETE {}/sessions; any answer is success, only a failure to send is an error.
common::Status logout(std::string_view token);

// GET joined "account".
common::Result<types::UserProfile> get_account(std::string_view token);
// PUT {}/account.
common::Result<types::UserProfile> update_account(std::string_view token,
                                                  const types::UpdateUserParams& params);

// POST {}/cards with {"card": ...}.
common::Result<types::Card> create_card(std::string_view token, const types::CardParamsCard& card);
// PUT {}/cards/{card.id} with {"card": ...}.
common::Result<types::Card> update_card(std::string_view token, const types::CardParamsCard& card);
// DELETE {}/cards/{id}; 404 counts as done.
common::Status delete_card(std::string_view token, std::string_view card_id);

// GET joined "cards/modifications" with "since" and "after" when given.
common::Result<types::CardsPage> get_card_modifications(std::string_view token,
                                                        std::optional<common::Time> since,
                                                        std::optional<std::string> after);
// GET joined "reviews/modifications" with "since" and "after" when given.
common::Result<types::ReviewsPage> get_review_modifications(std::string_view token,
                                                            std::optional<common::Time> since,
                                                            std::optional<std::string> after);
// POST {}/reviews; the answer body is not read.
common::Status create_reviews(std::string_view token, const types::ReviewParams& params);
// GET {}/reviews/parameters.
common::Result<types::FsrsParameters> get_fsrs_parameters(std::string_view token);

// GET {}/settings.
common::Result<types::UserSettings> get_settings(std::string_view token);
// PUT {}/settings.
common::Result<types::UserSettings> update_settings(std::string_view token,
                                                    const types::UpdateUserSettingsParams& params);

// POST {}/installs; the bearer header only when a token is given.
common::Result<types::Install> create_or_update_install(std::optional<std::string_view> token,
                                                        const types::CreateInstallParams& params);
// POST {}/feedback with {"feedback_report": ...}.
common::Result<types::FeedbackReport> create_feedback_report(
    std::string_view token, const types::CreateFeedbackReportParamsFeedbackReport& report);
// POST {base}/e with the body unchanged and "x-nemlo-source: desktop"; bearer only with a token.
common::Status ingest_events(std::optional<std::string_view> token, const nlohmann::json& body);

// The URL of a relative reference resolved against the base URL, its path taken as a directory.
common::Result<std::string> joined_url(std::string_view reference);

}  // namespace darurored

// The account commands: read, refresh and update the signed-in account, sign out, and finish a
// browser sign-in with a pasted code.
//
// The sign-in code is a secret: it is never logged, and an error that quotes it has it blanked out
// before the error line and the reply.
#include "darurored/api/types/account.h"

#include <fmt/format.h>

#include "commands/bodies.h"
#include "commands/debug_forms.h"
#include "zari/account.h"
#include "zari/auth.h"

namespace nemlo_lib::commands::bodies {
namespace {

using zari::models::account::Account;
using zari::models::account::ZariAccount;

Json account_or_null(const std::optional<Account>& account) {
  if (!account) return nullptr;
  return zari::models::account::to_json(ZariAccount::from(*account));
}

// Decodes one UTF-8 scalar starting at `at`; 0 bytes when the text is not UTF-8 there.
std::size_t scalar_at(std::string_view text, std::size_t at, char32_t& scalar) {
  const auto lead = static_cast<unsigned char>(text[at]);
  std::size_t length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xe  ? 3
                       : (lead >> 3) == 0x1e ? 4
                                             : 0;
  if (length == 0 || at + length > text.size()) return 0;
  scalar = length == 1 ? lead : lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + i]);
    if ((next & 0xc0) != 0x80) return 0;
    scalar = (scalar << 6) | (next & 0x3f);
  }
  return length;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f ||
         c == 0x3000;
}

}  // namespace

std::string trim_white_space(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    char32_t scalar = 0;
    const std::size_t length = scalar_at(text, begin, scalar);
    if (length == 0 || !is_white_space(scalar)) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Step back to the lead byte of the last scalar.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xc0) == 0x80) --start;
    char32_t scalar = 0;
    if (scalar_at(text, start, scalar) != end - start || !is_white_space(scalar)) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

void get_account(Call& call) {
  call.log_request();
  auto account = zari::account::get_account(call.pool());
  if (!account.ok()) return call.fail(account.error());
  call.log_response(*account ? (*account)->email : std::string("None"));
  call.reply(account_or_null(*account));
}

void update_account(Call& call) {
  auto locale = call.optional_text("locale");
  auto time_zone = call.optional_text("timeZone");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(fmt::format("locale {} time_zone {}", debug_forms::optional_text(*locale),
                               debug_forms::optional_text(*time_zone)));

  // The locale is checked first: a wrong one fails also without an account.
  auto converted = darurored::api::types::locale_from(*locale);
  if (!converted.ok()) return call.fail(converted.error());
  darurored::api::types::UpdateUserParams params;
  params.locale = *converted;
  params.time_zone = *time_zone;
  auto updated = zari::account::update_profile(call.pool(), params);
  if (!updated.ok()) return call.fail(updated.error());
  call.log_response(*updated ? "true" : "false");
  call.reply(account_or_null(*updated));
}

void fetch_and_update_account(Call& call) {
  call.log_request();
  auto refreshed = zari::account::fetch_and_update_account(call.pool());
  if (!refreshed.ok()) return call.fail(refreshed.error());
  call.log_response();
  call.reply(account_or_null(*refreshed));
}

void logout(Call& call) {
  call.log_request();
  auto signed_out = zari::auth::logout(call.pool());
  if (!signed_out.ok()) return call.fail(signed_out.error());
  call.log_response("ok");
  call.reply(nullptr);
}

void submit_login_code(Call& call) {
  auto code = call.text("code");
  if (!call.decoded()) return call.reject_arguments();
  call.log_request();

  Services& services = call.context().services;
  std::optional<std::string> verifier = services.pending_login_verifier();
  if (!verifier) return call.fail(common::Error("no pending browser login"));
  const std::string trimmed = trim_white_space(*code);
  auto account = services.finish_login(trimmed, *verifier);
  if (!account.ok()) return call.fail(account.error().with_secret_replaced(trimmed, "[code]"));
  services.clear_pending_login();
  call.log_response(account->email);
  call.reply(zari::models::account::to_json(ZariAccount::from(std::move(*account))));
}

}  // namespace nemlo_lib::commands::bodies

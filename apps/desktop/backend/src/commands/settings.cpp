// The settings commands: store one synced preference (pushed afterwards when signed in) and list
// every stored preference.
#include <fmt/format.h>

#include "commands/bodies.h"
#include "commands/debug_forms.h"
#include "common/time.h"
#include "zari/user_settings.h"

namespace nemlo_lib::commands::bodies {
namespace {

namespace us = zari::models::user_setting;

}  // namespace

void set_setting(Call& call) {
  auto kind = call.decoded_with<us::SettingKind>("kind", us::setting_kind_from_json);
  auto value = call.decoded_with<us::SettingValue>("value", us::setting_value_from_json);
  // Both arguments are decoded before this test, and neither may be dereferenced until it has
  // passed.
  if (!call.decoded()) return call.reject_arguments();
  // Has to stay ahead of the store call, which is handed the value by std::move; afterwards its
  // content can no longer be relied on.
  call.log_request(fmt::format("{} {}", debug_forms::setting_kind(*kind),
                               zari::user_settings::debug_text(*value)));

  auto stored = zari::user_settings::set(call.pool(), *kind, std::move(*value));
  if (!stored.ok()) return call.fail(stored.error());
  // The logged time and the reply both come from the stored record, not from the arguments.
  call.log_response(common::format_rfc3339(stored->updated_at));
  call.reply(us::to_json(*stored));
}

void get_settings(Call& call) {
  call.log_request();
  auto listed = zari::user_settings::list(call.pool());
  if (!listed.ok()) return call.fail(listed.error());
  call.log_response(fmt::format("{}", listed->size()));
  // Starts as an array so that an empty store replies [] and not null.
  Json out = Json::array();
  for (const us::ZariSetting& setting : *listed) out.push_back(us::to_json(setting));
  call.reply(out);
}

}  // namespace nemlo_lib::commands::bodies

// The settings commands: store one synced preference (pushed afterwards when signed in) and list
// every stored preference.
#include <fmt/format.h>

#include "commands/bodies.h"
#include "commands/debug_forms.h"
#include "common/time.h"
#include "zari/models/user_setting.h"

namespace nemlo_lib::commands::bodies {
namespace {

namespace us = zari::models::user_setting;

}  // namespace

void set_setting(Call& call) {
  auto kind = call.decoded_with<us::SettingKind>("kind", us::setting_kind_from_json);
  auto value = call.decoded_with<us::SettingValue>("value", us::setting_value_from_json);
  if (!call.decoded()) return call.reject_arguments();
  call.log_request(
      fmt::format("{} {}", debug_forms::setting_kind(*kind), debug_forms::setting_value(*value)));
  call.fail(common::Error("the settings store is not available"));
}

void get_settings(Call& call) {
  call.log_request();
  call.fail(common::Error("the settings store is not available"));
}

}  // namespace nemlo_lib::commands::bodies

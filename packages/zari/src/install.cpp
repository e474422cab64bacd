// The installation report. The os is the platform the program runs on (this build's: Linux).
//
// Invariants: the id sent is the stored installation id, parsed as a UUID, never a fresh one; the
// bearer header goes out only with a stored account.
#include "zari/install.h"

#include <fmt/format.h>

#include "common/uuid.h"
#include "darurored/endpoints.h"
#include "zari/account.h"
#include "zari/settings.h"

namespace zari::install {

common::Status register_install(const sqlite::DbPool& pool, std::string_view version) {
  NEMLO_TRY_ASSIGN(auto account, account::get_account(pool));
  NEMLO_TRY_ASSIGN(std::string id_text, settings::install_id(pool));
  std::optional<common::Uuid> id = common::Uuid::parse(id_text);
  if (!id) return common::Error(fmt::format("installation id {} is not a UUID", id_text));

  darurored::types::CreateInstallParams params;
  params.install.id = *id;
  params.install.os = darurored::types::CreateInstallParamsInstallOs::Linux;
  params.install.platform = darurored::types::CreateInstallParamsInstallPlatform::Desktop;
  params.install.version = std::string(version);
  std::optional<std::string_view> token;
  if (account) token = account->token;
  NEMLO_TRY(darurored::create_or_update_install(token, params));
  return common::ok();
}

}  // namespace zari::install

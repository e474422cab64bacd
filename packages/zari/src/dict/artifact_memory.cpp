// The remembered identity of the installed artifact, kept in user.db's local settings as
// "{id} {updated_at in microseconds}". An artifact that is itself behind the backend's
// modifications would otherwise be asked for again by every checkpoint sync.
#include <fmt/format.h>

#include "common/uuid.h"
#include "zari/dict/artifact.h"
#include "zari/settings.h"

namespace zari::dict::artifact {
namespace {

constexpr const char* kSettingKey = "dictionary_artifact";

std::optional<ArtifactIdentity> parse(std::string_view text) {
  std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  auto id = common::Uuid::parse(text.substr(0, blank));
  std::string_view micros = text.substr(blank + 1);
  if (!id || micros.empty()) return std::nullopt;
  std::int64_t value = 0;
  bool negative = micros.front() == '-';
  if (negative) micros.remove_prefix(1);
  for (char c : micros) {
    if (c < '0' || c > '9' || value > (INT64_MAX - 9) / 10) return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return ArtifactIdentity{id->to_string(), negative ? -value : value};
}

}  // namespace

common::Result<std::optional<ArtifactIdentity>> installed_artifact(const sqlite::DbPool& pool) {
  NEMLO_TRY_ASSIGN(std::optional<std::string> text, settings::get(pool, kSettingKey));
  if (!text) return std::optional<ArtifactIdentity>();
  return parse(*text);
}

common::Status remember_installed_artifact(const sqlite::DbPool& pool,
                                           const std::optional<ArtifactIdentity>& artifact) {
  if (!artifact) return settings::remove(pool, kSettingKey);
  return settings::set(pool, kSettingKey, fmt::format("{} {}", artifact->id, artifact->updated_at));
}

}  // namespace zari::dict::artifact

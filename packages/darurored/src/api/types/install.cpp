// Decoding of Install, encoding of CreateInstallParams.
#include "darurored/api/types/install.h"

#include "json/read.h"
#include "json/write.h"

namespace darurored::json {
// Reads an Install record from JSON and writes the request body that registers one. The enum
// tables give os and platform their wire spellings, shared between the outgoing and the incoming
// enum types through inheritance. create_or_update_install posts the text made here and asks for
// an Install in return.
template <>
struct EnumNames<api::types::CreateInstallParamsInstallOs> {
  static constexpr std::array<std::string_view, 5> values{"macos", "windows", "linux", "ios",
                                                          "android"};
};
// A spelling added to the base table reaches this type too, so both enums must keep their
// enumerators in the same order.
template <>
struct EnumNames<api::types::InstallOs> : EnumNames<api::types::CreateInstallParamsInstallOs> {};
template <>
struct EnumNames<api::types::CreateInstallParamsInstallPlatform> {
  static constexpr std::array<std::string_view, 3> values{"desktop", "extension", "mobile"};
};
template <>
struct EnumNames<api::types::InstallPlatform>
    : EnumNames<api::types::CreateInstallParamsInstallPlatform> {};
}  // namespace darurored::json

namespace darurored::api::types {

using json::field;

std::string_view value_text(CreateInstallParamsInstallOs value) {
  return json::enum_text(value);
}
std::string_view value_text(CreateInstallParamsInstallPlatform value) {
  return json::enum_text(value);
}
std::string_view value_text(InstallOs value) {
  return json::enum_text(value);
}
std::string_view value_text(InstallPlatform value) {
  return json::enum_text(value);
}

// The member names are the JSON keys and each is bound to the field it fills. The two times,
// inserted_at and last_launch_at, occur only in this incoming record; the outgoing one does not
// write them.
common::Status read_into(json::Reader& r, Install& v) {
  return json::read_object(r, "struct Install",
                           {field("id", v.id), field("inserted_at", v.inserted_at),
                            field("last_launch_at", v.last_launch_at), field("os", v.os),
                            field("platform", v.platform), field("version", v.version)});
}

template <>
common::Result<Install> decode<Install>(std::string_view text) {
  return json::read_whole<Install>(text);
}

// The members sit one level down, as in
// {"install":{"id":...,"os":"macos","platform":"desktop","version":...}}, so the inner object is
// finished first and then moved under its key.
std::string to_json_text(const CreateInstallParams& params) {
  const CreateInstallParamsInstall& install = params.install;
  nlohmann::json o = nlohmann::json::object();
  json::put(o, "id", install.id);
  json::put(o, "os", install.os);
  json::put(o, "platform", install.platform);
  json::put(o, "version", install.version);
  nlohmann::json body = nlohmann::json::object();
  body["install"] = std::move(o);
  return json::to_text(body);
}

}  // namespace darurored::api::types

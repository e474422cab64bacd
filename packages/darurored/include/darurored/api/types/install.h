// The API records of the installation report: the body (CreateInstallParams) and the answer
// (Install).
//
// Plain values; decoding and encoding are pure functions, safe on any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/time.h"
#include "common/uuid.h"
#include "darurored/api/types/decode.h"

namespace darurored::api::types {

enum class CreateInstallParamsInstallOs { Macos, Windows, Linux, Ios, Android };
enum class CreateInstallParamsInstallPlatform { Desktop, Extension, Mobile };
enum class InstallOs { Macos, Windows, Linux, Ios, Android };
enum class InstallPlatform { Desktop, Extension, Mobile };

struct CreateInstallParamsInstall {
  common::Uuid id;
  CreateInstallParamsInstallOs os = CreateInstallParamsInstallOs::Linux;
  CreateInstallParamsInstallPlatform platform = CreateInstallParamsInstallPlatform::Desktop;
  std::string version;
};

struct CreateInstallParams {
  CreateInstallParamsInstall install;
};

struct Install {
  common::Uuid id;
  common::Time inserted_at{};
  common::Time last_launch_at{};
  InstallOs os = InstallOs::Linux;
  InstallPlatform platform = InstallPlatform::Desktop;
  std::string version;
};

// "macos", "windows", "linux", "ios", "android"; "desktop", "extension", "mobile".
std::string_view value_text(CreateInstallParamsInstallOs value);
std::string_view value_text(CreateInstallParamsInstallPlatform value);
std::string_view value_text(InstallOs value);
std::string_view value_text(InstallPlatform value);

template <>
common::Result<Install> decode<Install>(std::string_view json);

// The compact JSON text of the report:
// {"install":{"id":...,"os":...,"platform":...,"version":...}}.
std::string to_json_text(const CreateInstallParams& params);

}  // namespace darurored::api::types

// The generated table behind nemlo/web_assets.h; defined by the build's web_assets_data.cpp.
#pragma once

#include <cstddef>
#include <string_view>

#include "nemlo/web_assets.h"

namespace nemlo::web_assets::detail {

extern const Asset kAssets[];
extern const std::size_t kAssetCount;
extern const std::string_view kContentSecurityPolicy;
extern const bool kPlaceholder;

}  // namespace nemlo::web_assets::detail

// The sound view of an entry pronunciation, its JSON form, and the URL of a sound file. Invariant:
// a view's URL is always rebuilt from this build's file-storage base URL, never taken from the
// wire.
#include "zari/models/sound.h"

#include <utility>

#include "nemlo/build_settings.h"

namespace zari::models::sound {
namespace {

bool is_unreserved(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '.' || c == '_' || c == '~';
}

}  // namespace

std::string sound_url(std::string_view key) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  // "/" separates folders, as file servers expect; within a segment escaping keeps "?", "#" and
  // "%" from changing the URL, and a segment that would climb or vanish names no file at all.
  std::string url(nemlo::build::kFilesBaseUrl);
  url.reserve(url.size() + 1 + key.size() * 3);
  std::size_t start = 0;
  while (true) {
    std::size_t slash = key.find('/', start);
    std::string_view segment = key.substr(start, slash - start);
    if (segment.empty() || segment == "." || segment == "..") return {};
    url += '/';
    for (char c : segment) {
      auto byte = static_cast<unsigned char>(c);
      if (is_unreserved(byte)) {
        url += c;
      } else {
        url += '%';
        url += kHex[byte >> 4];
        url += kHex[byte & 0x0F];
      }
    }
    if (slash == std::string_view::npos) return url;
    start = slash + 1;
  }
}

ZariSound ZariSound::from_wire(const darurored::api::types::DictionarySound& wire,
                               std::int32_t pronunciation_id, std::int32_t position) {
  return ZariSound{
      position,           pronunciation_id,
      wire.voice,         wire.key,
      position,           std::string(darurored::api::types::display_text(wire.gender)),
      sound_url(wire.key)};
}

ZariSound ZariSound::from_wire(darurored::api::types::DictionarySound&& wire,
                               std::int32_t pronunciation_id, std::int32_t position) {
  std::string url = sound_url(wire.key);  // before the key moves
  return ZariSound{position,
                   pronunciation_id,
                   std::move(wire.voice),
                   std::move(wire.key),
                   position,
                   std::string(darurored::api::types::display_text(wire.gender)),
                   std::move(url)};
}

void to_json(nlohmann::ordered_json& json, const ZariSound& sound) {
  json = nlohmann::ordered_json{{"id", sound.id},
                                {"pronunciation_id", sound.pronunciation_id},
                                {"voice", sound.voice},
                                {"key", sound.key},
                                {"sequence", sound.sequence},
                                {"gender", sound.gender},
                                {"mp3_url", sound.mp3_url}};
}

}  // namespace zari::models::sound

// The example view's JSON form; examples are built inside the sense conversion.
#include "zari/models/example.h"

namespace zari::models::example {

void to_json(nlohmann::ordered_json& json, const ZariExample& example) {
  json = nlohmann::ordered_json{
      {"id", example.id}, {"sense_id", example.sense_id}, {"sentences", example.sentences}};
}

}  // namespace zari::models::example

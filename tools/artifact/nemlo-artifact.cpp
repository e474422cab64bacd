// nemlo-artifact: builds the dictionary artifact that the development backend serves.
//
//   nemlo-artifact DICTIONARY_DB OUT_DIR
//
// Writes OUT_DIR/artifact.bin (the encrypted, compressed plain copy of the six content tables of
// DICTIONARY_DB, an encrypted dictionary.db made by nemlo-dictionary build) and
// OUT_DIR/artifact.json (its id, time and size).
#include <cstdio>
#include <string>

#include "artifact_builder.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: nemlo-artifact DICTIONARY_DB OUT_DIR\n");
    return 2;
  }
  auto info = nemlo::artifact::build_artifact(argv[1], argv[2]);
  if (!info.ok()) {
    std::fprintf(stderr, "nemlo-artifact: %s\n", info.error().chain().c_str());
    return 1;
  }
  std::printf("artifact %s (%llu bytes) in %s\n", info->id.to_string().c_str(),
              static_cast<unsigned long long>(info->size), argv[2]);
  return 0;
}

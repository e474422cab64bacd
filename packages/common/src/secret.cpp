// Assembles the key text from the masked build-time setting.
#include "common/secret.h"

#include "nemlo/build_settings.h"

namespace common::secret {

SecretText key_text() {
  std::string text(nemlo::build::kKeyMasked.size(), '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<char>(nemlo::build::kKeyMasked[i] ^ nemlo::build::kKeyMask[i]);
  }
  return SecretText(std::move(text));
}

}  // namespace common::secret

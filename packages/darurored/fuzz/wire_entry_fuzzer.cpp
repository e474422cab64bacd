// Feeds arbitrary bytes to the entry and page readers. Beyond not crashing, leaking or hanging: an
// entry that reads must write a text that reads back to an equal entry and is written the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "darurored/api/types/dictionary_codec.h"

namespace wire = darurored::wire;
namespace types = darurored::api::types;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  (void)wire::read_text<types::EncryptedModifiedDictionaryEntriesPage>(text);
  (void)wire::read_text<types::DictionaryEntry>(text);

  auto entry = wire::read_text<types::ModifiedDictionaryEntry>(text);
  if (entry.ok()) {
    std::string written;
    wire::write_value(written, *entry);
    auto again = wire::read_text<types::ModifiedDictionaryEntry>(written);
    if (!again.ok() || !(*again == *entry)) std::abort();
    std::string rewritten;
    wire::write_value(rewritten, *again);
    if (rewritten != written) std::abort();
  }
  return 0;
}

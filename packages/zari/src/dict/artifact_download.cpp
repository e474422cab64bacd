// The artifact download: one GET through the send rule, each piece of the body decrypted into a
// nameless scratch file; once the whole stream authenticated, the scratch file is decompressed
// into the artifact file.
//
// Invariants: memory stays bounded (one piece, the decryptor's held-back tag, then one zstd
// window and its buffers); nothing of an answer outside 2xx, and nothing of a body whose tag does
// not verify, reaches the decompressor or the artifact file; the artifact file never grows past
// the expansion bound; the download succeeds only when the tag verified and the zstd stream
// ended on a completed frame.
#include <fmt/format.h>

#include <atomic>

#include "cipher_utils/cipher.h"
#include "darurored/client.h"
#include "darurored/endpoints.h"
#include "dict/artifact_unpack.h"
#include "dict/scratch_file.h"
#include "zari/dict/artifact.h"
#include "zari/dict/schema.h"

namespace zari::dict::artifact {
namespace {

namespace http = darurored::http;

constexpr std::size_t kMaxErrorBody = 64 * 1024;
std::atomic<long> g_stall_seconds{kDownloadStallLimit.count()};

std::uint64_t whole_units_rounded_up(std::uint64_t bytes) {
  return bytes / kProgressUnit + (bytes % kProgressUnit != 0 ? 1 : 0);
}

std::optional<std::uint64_t> content_length(const http::Response& head) {
  const std::string* text = head.header("content-length");
  if (text == nullptr || text->empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : *text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return value;
}

// Everything one attempt of the request collects from its body.
struct BodyState {
  cipher_utils::Decryptor decryptor;
  std::string error_body;  // the body of an answer outside 2xx
  std::uint64_t received = 0;
  std::optional<std::uint64_t> last_reported;
};

common::Status take_piece(BodyState& state, const http::Response& head, common::ByteView piece,
                          ScratchFile& compressed, const DownloadProgress& progress) {
  if (head.status < 200 || head.status > 299) {
    std::size_t room = kMaxErrorBody - std::min(kMaxErrorBody, state.error_body.size());
    state.error_body.append(reinterpret_cast<const char*>(piece.data()),
                            std::min(room, piece.size()));
    return common::ok();
  }
  state.received += piece.size();
  // Not yet authenticated: it only waits in the scratch file until the tag verified.
  NEMLO_TRY(state.decryptor.update(
      piece, [&](common::ByteView plain) { return compressed.write_all(plain); }));
  if (std::optional<std::uint64_t> length = content_length(head); length && progress) {
    std::uint64_t count = state.received / kProgressUnit;
    if (state.last_reported != count) {
      state.last_reported = count;
      progress(count, whole_units_rounded_up(*length));
    }
  }
  return common::ok();
}

}  // namespace

void set_download_stall_limit_for_tests(std::chrono::seconds limit) {
  g_stall_seconds.store(static_cast<long>(limit.count()));
}

common::Status check_artifact_schema(std::int32_t user_version) {
  if (user_version == schema::kSchemaVersion) return common::ok();
  return common::Error(
      fmt::format("artifact carries device schema {}; this build installs schema {}", user_version,
                  schema::kSchemaVersion));
}

common::Result<DownloadOutcome> download_artifact(platform::native::ArtifactSink& file,
                                                  const DownloadProgress& progress) {
  NEMLO_TRY_ASSIGN(std::string base, darurored::joined_url("dictionary/artifact"));
  std::string url = fmt::format("{}?schema_version={}", base, schema::kSchemaVersion);
  NEMLO_TRY_ASSIGN(ScratchFile compressed, ScratchFile::create_beside(file.path()));
  std::unique_ptr<BodyState> state;
  common::Status cleared = common::ok();
  const std::chrono::seconds stall(g_stall_seconds.load());
  auto build = [&](const http::Client&) {
    state = std::make_unique<BodyState>();
    if (cleared.ok()) cleared = compressed.clear();  // a second attempt starts afresh
    http::Request request;
    request.url = url;
    request.stall_limit = stall;
    request.body_sink = [&](const http::Response& head, common::ByteView piece) {
      return take_piece(*state, head, piece, compressed, progress);
    };
    return request;
  };
  NEMLO_TRY_ASSIGN(darurored::SentResponse sent, darurored::send_request(build));
  NEMLO_TRY(std::move(cleared));
  http::Response& response = sent.response;
  if (response.status < 200 || response.status > 299) {
    response.body = std::move(state->error_body);
    return darurored::error_for(response);
  }
  NEMLO_TRY(std::move(state->decryptor).finish());
  NEMLO_TRY(unpack_artifact(compressed, file));
  return DownloadOutcome{sent.via_ipv4};
}

}  // namespace zari::dict::artifact

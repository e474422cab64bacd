// Output lines of the test host and the log sink that writes through them.
#include "output.h"

#include <string>

namespace nemlo_ipc {

void Output::line(const nlohmann::ordered_json& object) {
  // Invalid UTF-8 (from a log message) is replaced rather than failing the line.
  write(object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

// Put together by hand because value_text is already JSON and goes in unparsed: it must be one
// valid value without line breaks. Id 7, true and "null" give {"id":7,"ok":true,"value":null}.
void Output::reply_line(const nlohmann::ordered_json& id, bool ok, std::string_view value_text) {
  std::string text = R"({"id":)";
  text += id.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  text += ok ? R"(,"ok":true,"value":)" : R"(,"ok":false,"value":)";
  text += value_text;
  text += '}';
  write(text);
}

void Output::write(std::string_view text) {
  std::lock_guard lock(mutex_);
  // The text, its newline and the flush share one lock, so a reader on a pipe gets whole lines
  // without delay.
  std::fwrite(text.data(), 1, text.size(), stream_);
  std::fputc('\n', stream_);
  std::fflush(stream_);
}

namespace {

class LineSink final : public spdlog::sinks::base_sink<std::mutex> {
 public:
  explicit LineSink(Output& output) : output_(output) {}

 protected:
  void sink_it_(const spdlog::details::log_msg& message) override {
    nlohmann::ordered_json record;
    const auto level = spdlog::level::to_string_view(message.level);
    record["level"] = std::string(level.data(), level.size());
    // spdlog's views need not end in a null character, so the length is passed along.
    record["target"] = std::string(message.logger_name.data(), message.logger_name.size());
    record["message"] = std::string(message.payload.data(), message.payload.size());
    output_.line({{"log", std::move(record)}});
  }
  // Nothing is left to flush, since Output::write() flushes each line.
  void flush_() override {}

 private:
  Output& output_;
};

}  // namespace

// The sink keeps a reference, so it must be out of use before the output is destroyed.
std::shared_ptr<spdlog::sinks::sink> log_sink(Output& output) {
  return std::make_shared<LineSink>(output);
}

}  // namespace nemlo_ipc

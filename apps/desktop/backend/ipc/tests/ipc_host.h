// A nemlo-ipc process for tests: started on a fresh data directory and a development backend,
// fed requests on its standard input, its output lines collected by a reader thread.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace ipc_test {

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

// Room for slow machines and sanitizer builds; a positive signal ends every wait early.
inline constexpr auto kWait = 60s;

class IpcHost {
 public:
  IpcHost(const std::filesystem::path& data_dir, const std::string& backend, bool entries = true) {
    int in_pipe[2];
    int out_pipe[2];
    EXPECT_EQ(pipe2(in_pipe, O_CLOEXEC), 0);
    EXPECT_EQ(pipe2(out_pipe, O_CLOEXEC), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    std::vector<std::string> args = {NEMLO_IPC_PATH, "--data-dir", data_dir.string(), "--backend",
                                     backend};
    if (entries) {
      args.push_back("--entries");
      args.push_back(NEMLO_IPC_ENTRIES);
    }
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    EXPECT_EQ(posix_spawn(&pid_, NEMLO_IPC_PATH, &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(in_pipe[0]);
    close(out_pipe[1]);
    input_ = fdopen(in_pipe[1], "w");
    reader_ = std::thread([this, fd = out_pipe[0]] { read_lines(fd); });
    EXPECT_TRUE(wait_for([](const Json& line) { return line.contains("ready"); }))
        << "nemlo-ipc did not start";
  }

  ~IpcHost() { finish(); }

  // Closes the input, waits for the process to end and returns its exit status.
  int finish() {
    if (input_) {
      std::fclose(input_);
      input_ = nullptr;
    }
    if (reader_.joinable()) reader_.join();
    if (pid_ > 0) {
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = 0;
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    return exit_status_;
  }

  // Sends one raw line.
  void send_line(const std::string& line) {
    std::fputs(line.c_str(), input_);
    std::fputc('\n', input_);
    std::fflush(input_);
  }

  // Sends a request and returns its id.
  int send(const std::string& cmd, const Json& args = Json::object()) {
    const int id = next_id_++;
    send_line(Json{{"id", id}, {"cmd", cmd}, {"args", args}}.dump());
    return id;
  }

  // The reply line of request `id` (waits for it); an empty object when none came in time.
  Json reply(int id) {
    Json found = Json::object();
    wait_for([&](const Json& line) {
      if (line.contains("ok") && line["id"] == id) {
        found = line;
        return true;
      }
      return false;
    });
    return found;
  }

  // Waits until a line satisfies `match`; true when one did.
  bool wait_for(const std::function<bool(const Json&)>& match) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kWait, [&] {
      for (const Json& line : lines_) {
        if (match(line)) return true;
      }
      return closed_;
    }) && std::any_of(lines_.begin(), lines_.end(), match);
  }

  // Every line so far.
  std::vector<Json> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  std::size_t line_count() {
    std::lock_guard lock(mutex_);
    return lines_.size();
  }

 private:
  void read_lines(int fd) {
    std::FILE* out = fdopen(fd, "r");
    std::string line;
    for (int c; (c = std::fgetc(out)) != EOF;) {
      if (c != '\n') {
        line += static_cast<char>(c);
        continue;
      }
      Json parsed = Json::parse(line, nullptr, false);
      if (parsed.is_discarded()) parsed = Json{{"unparsed", line}};
      {
        std::lock_guard lock(mutex_);
        lines_.push_back(std::move(parsed));
      }
      changed_.notify_all();
      line.clear();
    }
    std::fclose(out);
    {
      std::lock_guard lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
  }

  pid_t pid_ = 0;
  int exit_status_ = -1;
  std::FILE* input_ = nullptr;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
  bool closed_ = false;
  int next_id_ = 1;
};

}  // namespace ipc_test

// Runs the real executable as a child process for the tests: a clean environment of the test's
// choosing, standard error captured, and waits bounded by a time-out (never a fixed sleep).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace nemlo_test {

struct Exit {
  int code = -1;    // the exit status, or -1 when ended by a signal
  int signal = 0;   // the signal that ended it, or 0
  std::string err;  // what it wrote to standard error
};

// A running child; killed (SIGKILL) and reaped when destroyed while still running.
class Child {
 public:
  Child(const std::string& executable, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env) {
    int pipe_fds[2];
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return;
    std::vector<std::string> env_text;
    for (const auto& [name, value] : env) env_text.push_back(name + "=" + value);
    std::vector<char*> argv;
    std::vector<std::string> all_args{executable};
    all_args.insert(all_args.end(), args.begin(), args.end());
    for (auto& arg : all_args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& entry : env_text) envp.push_back(entry.data());
    envp.push_back(nullptr);
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(pipe_fds[1], 2);
      ::execve(executable.c_str(), argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(pipe_fds[1]);
    err_fd_ = pipe_fds[0];
    reader_ = std::thread([this] {
      char buffer[4096];
      for (;;) {
        ssize_t got = ::read(err_fd_, buffer, sizeof buffer);
        if (got <= 0) break;
        err_.append(buffer, static_cast<std::size_t>(got));
      }
    });
  }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  ~Child() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGKILL);
      (void)wait(std::chrono::seconds(30));
    }
    if (reader_.joinable()) reader_.join();
    if (err_fd_ >= 0) ::close(err_fd_);
  }

  pid_t pid() const { return pid_; }

  // Waits for the child to end; none after the time-out (it keeps running).
  std::optional<Exit> wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    int status = 0;
    for (;;) {
      pid_t done = ::waitpid(pid_, &status, WNOHANG);
      if (done == pid_) break;
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    reaped_ = true;
    if (reader_.joinable()) reader_.join();
    Exit exit;
    if (WIFEXITED(status)) exit.code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) exit.signal = WTERMSIG(status);
    exit.err = err_;
    return exit;
  }

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  int err_fd_ = -1;
  std::string err_;
  std::thread reader_;
};

// Polls `ready` until it holds or the time-out passes.
inline bool eventually(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!ready()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace nemlo_test

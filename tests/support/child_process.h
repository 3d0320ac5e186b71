// A child process for tests that run the real game or a tool: its output goes to a file, it
// is killed and reaped when the object goes out of scope, and every wait is bounded. It is
// also killed when the test dies without unwinding (a time-out's SIGKILL, a crash), so a server
// a test started never outlives it. That signal comes when the thread that made the Child
// ends: make it on a thread that lives as long as the child should.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace test_child {

class Child {
 public:
  using Clock = std::chrono::steady_clock;

  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, const std::string& output) {
    const pid_t parent = getpid();
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (getppid() != parent) _exit(127);  // the test died before the line above
      const int fd = open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (fd >= 0) {
        dup2(fd, STDOUT_FILENO);
        dup2(fd, STDERR_FILENO);
      }
      for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
      std::vector<char*> args;
      for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Child() { Stop(SIGKILL); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  // Waits up to `limit` for the child to end by itself; false if it is still running.
  bool WaitFor(std::chrono::milliseconds limit, int* status = nullptr) {
    const auto end = Clock::now() + limit;
    while (pid_ > 0) {
      int st = 0;
      const pid_t r = waitpid(pid_, &st, WNOHANG);
      if (r == pid_) {
        pid_ = -1;
        if (status) *status = st;
        return true;
      }
      if (Clock::now() >= end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }
  // The exit status (128 + signal when killed), or nullopt when it has not ended in time.
  std::optional<int> Wait(std::chrono::milliseconds limit) {
    int st = 0;
    if (!WaitFor(limit, &st)) return std::nullopt;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
  }
  // Sends `sig` and reaps the child, killing it outright if it has not ended within 5 s.
  void Stop(int sig) {
    if (pid_ <= 0) return;
    kill(pid_, sig);
    if (WaitFor(std::chrono::seconds(5))) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  bool running() { return !WaitFor(std::chrono::milliseconds(0)); }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

}  // namespace test_child

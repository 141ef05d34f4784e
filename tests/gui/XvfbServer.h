#pragma once
// A display for the window tests: the one in DISPLAY when set, else a private Xvfb started
// for the test (when installed), else none (the test skips).
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace morvo::test {

class XvfbServer {
 public:
  // `screen` is Xvfb's "WIDTHxHEIGHTxDEPTH".
  explicit XvfbServer(const char* screen = "640x480x24") {
    const char* d = std::getenv("DISPLAY");
    if (d && *d) {
      display_ = d;
      return;
    }
    const char* xvfb = "/usr/bin/Xvfb";
    if (access(xvfb, X_OK) != 0) return;
    int fds[2];
    if (pipe(fds) != 0) return;
    const std::string fd = std::to_string(fds[1]);
    const char* argv[] = {xvfb,   "-displayfd", fd.c_str(), "-screen", "0",
                          screen, "-nolisten",  "tcp",      nullptr};
    pid_ = fork();
    if (pid_ == 0) {
      // Ends with the test, should the test end without its destructors (a sanitizer's abort),
      // and holds none of its output: a server left behind would keep CTest waiting.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      const int null = open("/dev/null", O_RDWR);
      if (null >= 0) {
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
      }
      execv(xvfb, const_cast<char**>(argv));
      _exit(127);
    }
    close(fds[1]);
    if (pid_ < 0) {
      pid_ = -1;
      close(fds[0]);
      return;
    }
    // The server writes its display number once it accepts connections (however long a busy
    // machine makes that), or ends.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    while (poll(&p, 1, -1) > 0) {
      char buf[16];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, std::size_t(n));
      if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == '\r')) number.pop_back();
    if (number.empty()) return;
    display_ = ":" + number;
    setenv("DISPLAY", display_.c_str(), 1);
    started_ = true;
  }

  ~XvfbServer() {
    if (started_) unsetenv("DISPLAY");
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
    }
  }

  XvfbServer(const XvfbServer&) = delete;
  XvfbServer& operator=(const XvfbServer&) = delete;

  bool available() const { return !display_.empty(); }
  const std::string& display() const { return display_; }

 private:
  std::string display_;
  pid_t pid_ = -1;
  bool started_ = false;
};

}  // namespace morvo::test

#include "tests/platform/drivers/DriverTestSupport.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/TestSupport.h"

namespace morvo::test {

namespace {

void quiet(const char*) {}

// Retries a server error: libjack answers so, for a moment, while other test runs' servers
// and clients use the registry all of them share (a busy machine makes the moment longer).
jack_client_t* tryClient(const char* name, const char* server = nullptr) {
  const auto options = static_cast<jack_options_t>(JackNoStartServer | JackUseExactName |
                                                   (server ? JackServerName : JackNullOption));
  for (int attempt = 0;; ++attempt) {
    jack_status_t status{};
    jack_client_t* client =
        server ? jack_client_open(name, options, &status, server) : jack_client_open(name, options, &status);
    if (client || !(status & JackServerError) || attempt == 400) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// The servers jackd has registered for this user, from its shared registry: eight slots of
// {pid, "jack-<uid>:<server>:"} after a 24-byte header. A slot is freed by its server at exit,
// or by the next server that starts under the same name once its owner is dead, and by
// nothing else: a server killed outright (a crashed test) keeps its slot from all others.
struct ServerSlot {
  pid_t pid;
  std::string name;
};

std::vector<ServerSlot> registeredServers() {
  constexpr size_t kHeader = 24, kSlot = 264, kSlots = 8, kNameSize = 257;
  std::vector<ServerSlot> slots;
  std::ifstream in("/dev/shm/jack-shm-registry", std::ios::binary);
  std::vector<char> bytes(kHeader + kSlot * kSlots);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())) ||
      std::memcmp(bytes.data(), "KCAJ", 4)) {
    return slots;
  }
  const std::string prefix = "jack-" + std::to_string(getuid()) + ":";
  for (size_t i = 0; i < kSlots; ++i) {
    const char* slot = bytes.data() + kHeader + i * kSlot;
    pid_t pid = 0;
    std::memcpy(&pid, slot, sizeof pid);
    std::string name(slot + 4, strnlen(slot + 4, kNameSize));
    if (pid == 0 || name.rfind(prefix, 0) != 0 || name.back() != ':') continue;
    slots.push_back({pid, name.substr(prefix.size(), name.size() - prefix.size() - 1)});
  }
  return slots;
}

// A name for our server: that of a test server whose process is gone, so jackd takes its slot
// back, or else a new one.
std::string serverName() {
  for (const ServerSlot& slot : registeredServers()) {
    if (slot.name.rfind("morvotest-", 0) == 0 && kill(slot.pid, 0) != 0 && errno == ESRCH) return slot.name;
  }
  static std::atomic<int> serial{0};
  return "morvotest-" + std::to_string(getpid()) + "-" + std::to_string(serial++);
}

}  // namespace

JackTestServer::JackTestServer(unsigned rate, unsigned period) : rate_(rate), period_(period) {
  jack_set_error_function(quiet);
  jack_set_info_function(quiet);
  const std::string log = (makeTempDir("jackd") / "jackd.log").string();
  log_ = log;
  // Test runs on this machine choose names and start servers one at a time: two servers
  // started under one name (a dead slot's) would spoil each other's sockets before the
  // registry turned one away. The kernel drops the lock with a run that dies.
  const int lock = open("/tmp/morvo-jackd-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // Other test runs may hold every slot for a while: waits for one however long it takes. A
  // server that fails to start while slots are free has another problem.
  for (int failedWithFreeSlots = 0, told = 0; failedWithFreeSlots < 3;) {
    if (lock >= 0) flock(lock, LOCK_EX);
    name_ = serverName();
    const bool started = start(rate, period, log);
    if (lock >= 0) flock(lock, LOCK_UN);
    if (started) {
      setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
      if (lock >= 0) ::close(lock);
      return;
    }
    if (registeredServers().size() < 8) {
      ++failedWithFreeSlots;
    } else if (!told++) {
      std::fprintf(stderr, "every JACK server slot is taken: waiting for one\n");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
  }
  if (lock >= 0) ::close(lock);
  std::ifstream in(log);
  std::string line, last;
  while (std::getline(in, line)) {
    if (!line.empty()) last = line;
  }
  problem_ = "jackd (from the jackd2 package) did not start a dummy server: " + last;
}

bool JackTestServer::start(unsigned rate, unsigned period, const std::string& log) {
  const std::string rateText = std::to_string(rate);
  const std::string periodText = std::to_string(period);
  // No real-time scheduling; synchronous, so a cycle late on a loaded machine still runs
  // every client; and a long client timeout so sanitizer builds are not thrown out.
  std::vector<const char*> argv = {"jackd",
                                   "--no-realtime",
                                   "-S",
                                   "-t",
                                   "10000",
                                   "-n",
                                   name_.c_str(),
                                   "-d",
                                   "dummy",
                                   "-r",
                                   rateText.c_str(),
                                   "-p",
                                   periodText.c_str(),
                                   nullptr};
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    // Ends with a test that crashed, and still gives its registry slot back.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    const int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out >= 0) {
      dup2(out, 1);
      dup2(out, 2);
    }
    execvp("jackd", const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  pid_ = pid;
  // Ours once the registry gives our name to our child (another run may have tried the same
  // name at the same moment) and a client can connect to it.
  bool ended = false;
  jack_client_t* probe = nullptr;
  waitUntil("the JACK server " + name_, [&] {
    int status = 0;
    ended = waitpid(pid_, &status, WNOHANG) == pid_;
    if (ended) return true;
    bool registered = false;
    for (const ServerSlot& slot : registeredServers()) registered |= slot.name == name_ && slot.pid == pid_;
    probe = registered ? tryClient("probe", name_.c_str()) : nullptr;
    return probe != nullptr;
  });
  if (probe) {
    jack_client_close(probe);
    return true;
  }
  if (ended) {
    pid_ = -1;
  } else {
    stop();
  }
  return false;
}

JackTestServer::~JackTestServer() { stop(); }

bool JackTestServer::restart() {
  if (pid_ > 0 || name_.empty()) return false;
  // The name is ours still: the server gave its registry slot back when it ended.
  const int lock = open("/tmp/morvo-jackd-start.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  if (lock >= 0) flock(lock, LOCK_EX);
  const bool started = start(rate_, period_, log_);
  if (lock >= 0) ::close(lock);
  return started;
}

void JackTestServer::stop() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  // A server that has not ended after five seconds of asking is killed (a stop, not a check).
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 1000 && !(ended = waitpid(pid_, &status, WNOHANG) == pid_); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  if (!ended) {
    kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

JackTestClient::JackTestClient(const char* name) : client_(tryClient(name)) {
  if (client_) jack_set_process_callback(client_, &JackTestClient::process, this);
}

JackTestClient::~JackTestClient() { close(); }

void JackTestClient::close() {
  if (!client_) return;
  jack_deactivate(client_);
  jack_client_close(client_);
  client_ = nullptr;
}

jack_port_t* JackTestClient::addPort(const char* name, const char* type, unsigned long flags) {
  return client_ ? jack_port_register(client_, name, type, flags, 0) : nullptr;
}

void JackTestClient::activate() {
  if (client_) jack_activate(client_);
}

bool JackTestClient::connect(const std::string& source, const std::string& destination) {
  // A port that is still to come (a program starting its audio) is waited for.
  if (!client_) return false;
  waitUntil(
      "a connection from " + source,
      [&] {
        const int rc = jack_connect(client_, source.c_str(), destination.c_str());
        return rc == 0 || rc == EEXIST;
      },
      5);
  return true;
}

void JackTestClient::settle() {
  // The first count may come from a cycle already under way when we asked; the second
  // began after it; the third is margin.
  const uint64_t asked = cycles_.load();
  waitUntil("three cycles of the JACK client", [&] { return cycles_.load() >= asked + 3; });
}

int JackTestClient::process(jack_nframes_t frames, void* self) {
  auto* c = static_cast<JackTestClient*>(self);
  c->cycles_.fetch_add(1);
  if (c->process_) c->process_(frames);
  return 0;
}

}  // namespace morvo::test

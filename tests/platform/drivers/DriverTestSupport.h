#pragma once
// Helpers for the driver tests: a private JACK server, JACK clients that play the other end
// of a connection, and a private ALSA configuration.
#include <jack/jack.h>

#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

namespace morvo::test {

// `jackd -d dummy` under a name no other test run uses, made the process's default server
// (JACK_DEFAULT_SERVER) while it lives. The dummy backend keeps real time, so cycles come as
// they would from a sound card. Waits for a free server slot, however long that takes.
class JackTestServer {
 public:
  JackTestServer(unsigned rate = 48000, unsigned period = 256);
  ~JackTestServer();
  JackTestServer(const JackTestServer&) = delete;
  JackTestServer& operator=(const JackTestServer&) = delete;

  bool running() const { return pid_ > 0; }
  // What went wrong starting it ("" when it runs).
  const std::string& problem() const { return problem_; }
  // Ends the server, as a user stopping it would.
  void stop();
  // Starts it again under its name, as a user would after stopping it; false when it did not.
  bool restart();

 private:
  bool start(unsigned rate, unsigned period, const std::string& log);

  pid_t pid_ = -1;
  std::string name_;
  std::string problem_;
  unsigned rate_ = 0;
  unsigned period_ = 0;
  std::string log_;
};

// One client of the test server with a process callback of the test's own.
class JackTestClient {
 public:
  explicit JackTestClient(const char* name);
  ~JackTestClient();
  JackTestClient(const JackTestClient&) = delete;
  JackTestClient& operator=(const JackTestClient&) = delete;

  jack_client_t* get() const { return client_; }
  jack_port_t* addPort(const char* name, const char* type, unsigned long flags);
  // Set before activate; runs on the process thread.
  void onProcess(std::function<void(jack_nframes_t)> process) { process_ = std::move(process); }
  void activate();
  // Connects the ports, waiting for them however long it takes; false without a client.
  bool connect(const std::string& source, const std::string& destination);
  // Waits for three cycles of this (active) client. The server applies connection and port
  // changes at a cycle's start, and until then every client reads the graph as it was.
  void settle();
  void close();

 private:
  static int process(jack_nframes_t frames, void* self);
  jack_client_t* client_ = nullptr;
  std::function<void(jack_nframes_t)> process_;
  std::atomic<uint64_t> cycles_{0};
};

}  // namespace morvo::test

#include "platform/audio/JackSession.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/os/AudioThread.h"

namespace morvo {
namespace {

// A cycle that does not end within this is taken to be stuck; its part is left to it.
constexpr auto kCycleWait = std::chrono::milliseconds(5000);

thread_local int32_t tRenderFrame = -1;

// The library prints every failed connection attempt (no server is a normal answer here).
void quiet(const char*) {}

void silenceLibrary() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(quiet);
    jack_set_info_function(quiet);
  });
}

// A server that runs can still refuse a client for a moment: libjack shares one registry
// among all servers and clients of a user, and answers a busy registry with a server error.
// No server at all answers at once, without that error, and is not retried.
jack_client_t* openClient(const char* name) {
  for (int attempt = 0;; ++attempt) {
    jack_status_t status{};
    jack_client_t* client = jack_client_open(name, JackNoStartServer, &status);
    if (client || !(status & JackServerError) || attempt == 20) return client;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::mutex& sessionMutex() {
  static std::mutex m;
  return m;
}

std::vector<jack_client_t*>& abandonedClients() {
  static std::vector<jack_client_t*> clients;
  return clients;
}

std::weak_ptr<JackSession>& currentSession() {
  static std::weak_ptr<JackSession> s;
  return s;
}

// Serialises port notifications with the detaching of the MIDI part they are delivered to.
std::mutex& notifyMutex() {
  static std::mutex m;
  return m;
}

}  // namespace

JackSession::JackSession(jack_client_t* client)
    : client_(client), sampleRate_(jack_get_sample_rate(client)), bufferSize_(jack_get_buffer_size(client)) {}

JackSession::~JackSession() {
  if (lost()) {
    // Closing a client whose server died can deadlock inside the library against its own
    // shutdown handling. Such a client only holds a few idle threads: keep it.
    static std::mutex abandonedMutex;  // not sessionMutex: open() may drop the last session under it
    std::lock_guard<std::mutex> lock(abandonedMutex);
    abandonedClients().push_back(client_);
    return;
  }
  jack_deactivate(client_);
  jack_client_close(client_);
}

std::shared_ptr<JackSession> JackSession::open() {
  std::lock_guard<std::mutex> lock(sessionMutex());
  if (std::shared_ptr<JackSession> running = currentSession().lock()) {
    if (!running->lost()) return running;
  }
  silenceLibrary();
  jack_client_t* client = openClient(kJackClientName);
  if (!client) return nullptr;
  std::shared_ptr<JackSession> session(new JackSession(client));
  if (jack_set_process_callback(client, &JackSession::process, session.get()) != 0 ||
      jack_set_port_registration_callback(client, &JackSession::portRegistration, session.get()) != 0 ||
      jack_set_port_connect_callback(client, &JackSession::portConnection, session.get()) != 0) {
    return nullptr;
  }
  jack_on_info_shutdown(client, &JackSession::shutdown, session.get());
  if (jack_activate(client) != 0) return nullptr;
  currentSession() = session;
  return session;
}

bool JackSession::serverRunning() {
  {
    std::lock_guard<std::mutex> lock(sessionMutex());
    if (std::shared_ptr<JackSession> running = currentSession().lock()) {
      if (!running->lost()) return true;
    }
  }
  silenceLibrary();
  jack_client_t* probe = openClient("Morvo probe");
  if (!probe) return false;
  jack_client_close(probe);
  return true;
}

std::vector<std::string> JackSession::listPorts(const char* type, unsigned long flags) {
  if (std::shared_ptr<JackSession> running = open()) return running->otherPorts(type, flags);
  return {};
}

JackSession::Routing JackSession::currentRouting() {
  std::shared_ptr<JackSession> running;
  {
    std::lock_guard<std::mutex> lock(sessionMutex());
    running = currentSession().lock();
  }
  Routing routing;
  if (!running || running->lost()) return routing;
  jack_client_t* client = running->client_;
  const std::string own = running->clientName() + ":";
  const char** ports = jack_get_ports(client, nullptr, nullptr, 0);
  if (!ports) return routing;
  for (const char** p = ports; *p; ++p) {
    if (std::strncmp(*p, own.c_str(), own.size()) != 0) continue;
    std::vector<std::string>& peers = routing[std::string(*p + own.size())];
    jack_port_t* port = jack_port_by_name(client, *p);
    const char** connections = port ? jack_port_get_all_connections(client, port) : nullptr;
    if (!connections) continue;
    for (const char** c = connections; *c; ++c) peers.emplace_back(*c);
    jack_free(connections);
  }
  jack_free(ports);
  return routing;
}

void JackSession::restoreRouting(const Routing& routing) {
  std::shared_ptr<JackSession> running;
  {
    std::lock_guard<std::mutex> lock(sessionMutex());
    running = currentSession().lock();
  }
  if (!running || running->lost()) return;
  const std::string own = running->clientName() + ":";
  for (const auto& [shortName, peers] : routing) {
    const std::string name = own + shortName;
    jack_port_t* port = jack_port_by_name(running->client_, name.c_str());
    if (!port) continue;
    const bool output = (jack_port_flags(port) & JackPortIsOutput) != 0;
    for (const std::string& peer : peers) {
      // Not asked whether the connection is there already: until the server's next cycle a
      // port made again in the slot of the one it replaces reads as having the old one's
      // connections. Connecting what is connected is harmless.
      if (!jack_port_by_name(running->client_, peer.c_str())) continue;
      if (output)
        running->connect(name.c_str(), peer.c_str());
      else
        running->connect(peer.c_str(), name.c_str());
    }
  }
}

uint64_t JackSession::connectionChanges() {
  std::lock_guard<std::mutex> lock(sessionMutex());
  const std::shared_ptr<JackSession> running = currentSession().lock();
  return running ? running->connectionChanges_.load() : 0;
}

std::string JackSession::clientName() const { return jack_get_client_name(client_); }

jack_port_t* JackSession::registerPort(const char* shortName, const char* type, unsigned long flags) {
  if (lost()) return nullptr;
  return jack_port_register(client_, shortName, type, flags, 0);
}

void JackSession::unregisterPort(jack_port_t* port) {
  if (port && !lost()) jack_port_unregister(client_, port);
}

std::vector<std::string> JackSession::otherPorts(const char* type, unsigned long flags) const {
  std::vector<std::string> names;
  if (lost()) return names;
  const char** ports = jack_get_ports(client_, nullptr, type, flags);
  if (!ports) return names;
  const std::string own = clientName() + ":";
  for (const char** p = ports; *p; ++p) {
    if (std::strncmp(*p, own.c_str(), own.size()) != 0) names.emplace_back(*p);
  }
  jack_free(ports);
  return names;
}

bool JackSession::connect(const char* source, const char* destination) {
  for (int waitMs = 5; waitMs <= 320 && !lost(); waitMs *= 2) {  // see openClient
    const int rc = jack_connect(client_, source, destination);
    if (rc == 0 || rc == EEXIST) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
  }
  return false;
}

void JackSession::disconnect(jack_port_t* port) {
  if (port && !lost()) jack_port_disconnect(client_, port);
}

void JackSession::attachAudio(AudioPart* part) { audio_.store(part); }

bool JackSession::detachAudio(AudioPart* part) {
  AudioPart* expected = part;
  audio_.compare_exchange_strong(expected, nullptr);
  return waitForCycle();
}

void JackSession::attachMidi(MidiPart* part) { midi_.store(part); }

bool JackSession::detachMidi(MidiPart* part) {
  {
    std::lock_guard<std::mutex> lock(notifyMutex());
    MidiPart* expected = part;
    midi_.compare_exchange_strong(expected, nullptr);
  }
  return waitForCycle();
}

bool JackSession::waitForCycle() {
  // Sequentially consistent with the cycle's own count and loads: either the cycle saw the
  // part already gone, or we see the cycle running and wait for it to move on.
  const uint64_t seen = cycle_.load();
  if ((seen & 1u) == 0) return true;
  const auto deadline = std::chrono::steady_clock::now() + kCycleWait;
  while (cycle_.load() == seen) {
    if (lost() || std::chrono::steady_clock::now() >= deadline) return cycle_.load() != seen;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

void JackSession::queueMidi(jack_nframes_t start, jack_nframes_t count) {
  if (cycleMidi_) cycleMidi_->queueInput(start, count, true);
  tRenderFrame = static_cast<int32_t>(start);
}

void JackSession::endBlock() { tRenderFrame = -1; }

int32_t JackSession::renderFrame() { return tRenderFrame; }

std::string JackSession::lostReason() const { return lost() ? std::string(lostReason_) : std::string(); }

int JackSession::process(jack_nframes_t frames, void* self) {
  auto* s = static_cast<JackSession*>(self);
  AudioThreadScope audioThread;
  s->cycle_.fetch_add(1);
  MidiPart* midi = s->midi_.load();
  AudioPart* audio = s->audio_.load();
  s->cycleMidi_ = midi;
  if (midi) midi->beginCycle(frames);
  if (audio) audio->renderCycle(*s, frames);
  if (midi) midi->endCycle(frames);
  s->cycleMidi_ = nullptr;
  s->cycle_.fetch_add(1);
  return 0;
}

void JackSession::shutdown(jack_status_t, const char* reason, void* self) {
  auto* s = static_cast<JackSession*>(self);
  std::snprintf(s->lostReason_, sizeof s->lostReason_, "%s", reason ? reason : "");
  s->lost_.store(true, std::memory_order_release);
}

void JackSession::portConnection(jack_port_id_t, jack_port_id_t, int, void* self) {
  static_cast<JackSession*>(self)->connectionChanges_.fetch_add(1);
}

void JackSession::portRegistration(jack_port_id_t id, int registered, void* self) {
  if (registered) return;
  auto* s = static_cast<JackSession*>(self);
  std::lock_guard<std::mutex> lock(notifyMutex());
  MidiPart* midi = s->midi_.load();
  if (!midi) return;
  if (jack_port_t* port = jack_port_by_id(s->client_, id)) {
    if (const char* name = jack_port_name(port)) midi->portGone(name);
  }
}

}  // namespace morvo

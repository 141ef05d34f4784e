#pragma once
// The process's one client of the JACK server, shared by the audio and the MIDI driver.
//
// Sharing one client is what makes JACK MIDI frame-accurate: in each cycle the MIDI part reads
// its input port first, the audio part then renders the period block by block and, before each
// block, lets the MIDI part queue the events that fall inside it at their own frames; control
// changes sent while a block renders go out in the same cycle at that block's first frame.
//
// The server owns the rate and the period. It is never started on our behalf, and a server
// that stops (or dies) marks the session lost; the parts then see lost() and stop taking
// part. Parts attach and detach at any time; detaching waits, a bounded time, for a cycle
// that may still be using the part.
//
// Threads: open, serverRunning, port and connection calls, attach and detach: the window
// thread. The parts' cycle calls: the JACK process thread. lost, lostReason, renderFrame:
// any thread. Locks: none on the process thread.
#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace morvo {

inline constexpr const char* kJackClientName = "Morvo";

class JackSession {
 public:
  // The audio side of a cycle. renderCycle renders the period and calls queueMidi before
  // each block it hands to its callback.
  class AudioPart {
   public:
    virtual ~AudioPart() = default;
    virtual void renderCycle(JackSession& session, jack_nframes_t frames) = 0;
  };

  // The MIDI side of a cycle: beginCycle reads the input port, queueInput takes the events in
  // [start, start + count) (at their frames when atFrames, else as time stamps), endCycle
  // queues what is left as time stamps and writes the output port.
  class MidiPart {
   public:
    virtual ~MidiPart() = default;
    virtual void beginCycle(jack_nframes_t frames) = 0;
    virtual void queueInput(jack_nframes_t start, jack_nframes_t count, bool atFrames) = 0;
    virtual void endCycle(jack_nframes_t frames) = 0;
    // Notification thread: a port of the graph went away.
    virtual void portGone(const char* name) = 0;
  };

  ~JackSession();
  JackSession(const JackSession&) = delete;
  JackSession& operator=(const JackSession&) = delete;

  // Window thread: the running session, or a new one; null when no server runs.
  static std::shared_ptr<JackSession> open();
  // Window thread: whether a JACK server answers (starts none).
  static bool serverRunning();
  // Window thread: the ports of other clients of the given type and flags; none without a
  // server.
  static std::vector<std::string> listPorts(const char* type, unsigned long flags);

  // Our ports by short name ("out_left"), each with the full names of the ports it is
  // connected to: what a restart of a part (or of the whole client) makes again.
  using Routing = std::map<std::string, std::vector<std::string>>;
  // Window thread: the routing of the running session; empty without one (or once it is lost).
  static Routing currentRouting();
  // Window thread: connects each of our ports that `routing` names and that exists now to the
  // ports it lists (those still there); connections that exist stay as they are.
  static void restoreRouting(const Routing& routing);
  // Any thread: a count that moves on with every connection made or cut in the running
  // session's graph (0 without a session), so a caller reads the routing again only after a
  // change.
  static uint64_t connectionChanges();

  jack_client_t* client() const { return client_; }
  uint32_t sampleRate() const { return sampleRate_; }
  uint32_t bufferSize() const { return bufferSize_; }
  // Our client's name as the server knows it ("Morvo", or a numbered variant).
  std::string clientName() const;

  // Window thread. Ports of our client, by short name; null on failure.
  jack_port_t* registerPort(const char* shortName, const char* type, unsigned long flags);
  void unregisterPort(jack_port_t* port);
  // Ports of other clients: the names of the given type and flags (ours left out).
  std::vector<std::string> otherPorts(const char* type, unsigned long flags) const;
  bool connect(const char* source, const char* destination);
  // Cuts every connection of one of our ports: done before a port stops being written, since a
  // port keeps and goes on giving whatever it held last.
  void disconnect(jack_port_t* port);

  // Window thread. A part takes part in every cycle from attach until detach returns; false
  // from detach when a cycle still ran it after the bounded wait.
  void attachAudio(AudioPart* part);
  bool detachAudio(AudioPart* part);
  void attachMidi(MidiPart* part);
  bool detachMidi(MidiPart* part);
  // Window thread: waits (bounded) for a cycle running now to end; false when it did not.
  bool waitForCycle();

  // Process thread, from AudioPart::renderCycle: the MIDI of [start, start + count) is queued
  // and the block's first frame noted for control changes sent while it renders.
  void queueMidi(jack_nframes_t start, jack_nframes_t count);
  void endBlock();

  // The frame of the cycle at which the calling thread renders a block, or -1 when it is not
  // rendering one.
  static int32_t renderFrame();

  bool lost() const { return lost_.load(std::memory_order_acquire); }
  // What the server said when it went away ("" while it runs).
  std::string lostReason() const;

 private:
  explicit JackSession(jack_client_t* client);
  static int process(jack_nframes_t frames, void* self);
  static void shutdown(jack_status_t code, const char* reason, void* self);
  static void portRegistration(jack_port_id_t port, int registered, void* self);
  static void portConnection(jack_port_id_t a, jack_port_id_t b, int connected, void* self);

  jack_client_t* client_;
  uint32_t sampleRate_;
  uint32_t bufferSize_;
  std::atomic<AudioPart*> audio_{nullptr};
  std::atomic<MidiPart*> midi_{nullptr};
  MidiPart* cycleMidi_ = nullptr;  // process thread only
  // Odd while a cycle runs; detach waits for it to move on.
  std::atomic<uint64_t> cycle_{0};
  std::atomic<bool> lost_{false};
  std::atomic<uint64_t> connectionChanges_{0};
  char lostReason_[256] = {};
};

}  // namespace morvo

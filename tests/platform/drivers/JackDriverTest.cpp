// The audio and MIDI drivers on a private JACK server (`jackd -d dummy`), with test clients
// at the other end of every connection.
#include <gtest/gtest.h>

#include <jack/midiport.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/audio/DirectSoundDriver.h"
#include "platform/midi/MidiDriver.h"
#include "platform/os/MessageBox.h"
#include "tests/platform/drivers/DriverTestSupport.h"
#include "tests/support/TestSupport.h"

namespace morvo {
namespace {

using test::JackTestClient;
using test::JackTestServer;
using test::waitUntil;

int32_t indexOf(const std::vector<AudioDevice>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t indexOf(const std::vector<MidiDevice>& list, const std::string& name) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (list[i].name == name) return static_cast<int32_t>(i);
  }
  return -1;
}

class Jack : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server_.running()) << server_.problem();
    jackIndex_ = indexOf(DirectSoundDriver::devices(), "JACK");
    ASSERT_GT(jackIndex_, 0);
  }

  JackTestServer server_;
  int32_t jackIndex_ = -1;
  RecordingMessageBox boxes_;
  ScopedMessageBoxBackend scope_{boxes_};
};

// What a test client heard: samples that were not zero and MIDI events, by absolute frame.
struct Heard {
  struct Sample {
    jack_nframes_t frame;
    float left;
    float right;
  };
  struct Midi {
    jack_nframes_t frame;
    uint8_t bytes[3];
  };
  std::mutex mutex;
  std::vector<Sample> samples;
  std::vector<Midi> midi;
  std::vector<jack_nframes_t> periods;

  Heard() {
    samples.reserve(1 << 16);
    midi.reserve(1 << 10);
    periods.reserve(1 << 12);
  }
};

// Renders a rising ramp whose values go beyond full scale: JACK must get them as they are.
struct RampRenderer {
  std::atomic<uint64_t> frames{0};
  static void render(void* user, float* left, float* right, uint32_t n) {
    auto* r = static_cast<RampRenderer*>(user);
    const uint64_t first = r->frames.load();
    for (uint32_t i = 0; i < n; ++i) {
      left[i] = 0.001f + static_cast<float>((first + i) % 3000) / 1000.0f;  // 0.001 .. 3.0
      right[i] = -left[i];
    }
    r->frames.store(first + n);
  }
};

TEST_F(Jack, PlaysTheCallbackFloatsAtTheServerRateAndPeriod) {
  DirectSoundDriver driver(jackIndex_, 50, true, 44100);  // latency, mode and rate do not apply
  ASSERT_TRUE(driver.isOpen());
  EXPECT_EQ("JACK", driver.deviceName());
  EXPECT_EQ(256u, driver.framesPerBlock());
  EXPECT_EQ(48000u, driver.sampleRate());

  Heard heard;
  JackTestClient listener("listener");
  jack_port_t* inLeft = listener.addPort("left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  jack_port_t* inRight = listener.addPort("right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  // The ports by value: the client's thread may run until the listener closes, after them.
  listener.onProcess([&, inLeft, inRight](jack_nframes_t n) {
    const jack_nframes_t t0 = jack_last_frame_time(listener.get());
    const auto* l = static_cast<const float*>(jack_port_get_buffer(inLeft, n));
    const auto* r = static_cast<const float*>(jack_port_get_buffer(inRight, n));
    std::lock_guard<std::mutex> lock(heard.mutex);
    for (jack_nframes_t i = 0; i < n; ++i) {
      if ((l[i] != 0.0f || r[i] != 0.0f) && heard.samples.size() < heard.samples.capacity()) {
        heard.samples.push_back({t0 + i, l[i], r[i]});
      }
    }
  });
  listener.activate();
  ASSERT_TRUE(listener.connect("Morvo:out_left", "listener:left"));
  ASSERT_TRUE(listener.connect("Morvo:out_right", "listener:right"));
  listener.settle();

  RampRenderer renderer;
  driver.start(&RampRenderer::render, &renderer);
  waitUntil("8000 samples", [&] {
    std::lock_guard<std::mutex> lock(heard.mutex);
    return heard.samples.size() >= 8000;
  });
  EXPECT_TRUE(driver.stop());
  // Stopped means no more callbacks, while the server's cycles go on.
  const uint64_t rendered = renderer.frames.load();
  listener.settle();
  EXPECT_EQ(rendered, renderer.frames.load());

  std::lock_guard<std::mutex> lock(heard.mutex);
  // The ramp arrives unchanged and without a gap, frame after frame. A loaded machine may
  // make the server skip a whole cycle (no client runs): the frame time then moves on by
  // whole periods, but no sample may be lost or repeated.
  const float first = heard.samples[0].left;
  const uint64_t start = static_cast<uint64_t>(std::lround((first - 0.001f) * 1000.0f));
  for (size_t i = 0; i < 8000; ++i) {
    const float want = 0.001f + static_cast<float>((start + i) % 3000) / 1000.0f;
    ASSERT_EQ(want, heard.samples[i].left) << i;
    ASSERT_EQ(-want, heard.samples[i].right) << i;
    if (i > 0) {
      ASSERT_EQ(1u, (heard.samples[i].frame - heard.samples[i - 1].frame) % 256) << i;
    }
  }
}

// Plays the synthesizer's part: hands the queue over as the standalone's render callback does,
// marks each event's frame with an impulse, and answers each note with a control change.
struct NoteRenderer {
  MidiDriver* midi = nullptr;
  std::atomic<uint32_t> largestBlock{0};
  static void render(void* user, float* left, float* right, uint32_t n) {
    auto* r = static_cast<NoteRenderer*>(user);
    std::memset(left, 0, n * sizeof(float));
    std::memset(right, 0, n * sizeof(float));
    if (n > r->largestBlock.load()) r->largestBlock.store(n);
    r->midi->setBlockFrames(n);
    std::lock_guard<std::mutex> lock(r->midi->queueLock());
    MidiEventQueue* q = r->midi->current();
    for (int32_t i = 0; i < q->numEvents; ++i) {
      const auto* e = reinterpret_cast<const VstMidiEvent*>(q->events[i]);
      if (e->deltaFrames < 0 || static_cast<uint32_t>(e->deltaFrames) >= n) continue;
      left[e->deltaFrames] = static_cast<float>(e->midiData[1]);
      right[e->deltaFrames] = static_cast<float>(e->midiData[0] & 0xFF);
      r->midi->sendControlChange(20, e->midiData[1]);
    }
    r->midi->swapQueues();
  }
};

// Sends scheduled notes from its MIDI port, and hears the driver's audio with a second client
// downstream of the driver (so in the same cycle).
struct NotePlayer {
  struct Note {
    jack_nframes_t offset;
    uint8_t status;
    uint8_t note;
  };
  JackTestClient client{"player"};
  jack_port_t* notesOut = client.addPort("notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput);
  JackTestClient ear{"ear"};
  jack_port_t* audioIn = ear.addPort("left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);
  jack_port_t* statusIn = ear.addPort("right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput);

  std::mutex mutex;
  std::vector<Note> pending;  // sent in the next cycle
  std::vector<std::pair<jack_nframes_t, Note>> sent;
  Heard heard;

  // The clients' threads write into the members below them: they stop before those go.
  ~NotePlayer() {
    ear.close();
    client.close();
  }
  NotePlayer(const NotePlayer&) = delete;
  NotePlayer& operator=(const NotePlayer&) = delete;

  NotePlayer() {
    sent.reserve(64);
    pending.reserve(64);
    client.onProcess([this](jack_nframes_t n) {
      void* out = jack_port_get_buffer(notesOut, n);
      jack_midi_clear_buffer(out);
      const jack_nframes_t t0 = jack_last_frame_time(client.get());
      std::lock_guard<std::mutex> lock(mutex);
      for (const Note& note : pending) {
        if (note.offset >= n) continue;
        const jack_midi_data_t bytes[3] = {note.status, note.note, 100};
        jack_midi_event_write(out, note.offset, bytes, 3);
        sent.push_back({t0 + note.offset, note});
      }
      pending.clear();
    });
    ear.onProcess([this](jack_nframes_t n) {
      const jack_nframes_t t0 = jack_last_frame_time(ear.get());
      const auto* l = static_cast<const float*>(jack_port_get_buffer(audioIn, n));
      const auto* r = static_cast<const float*>(jack_port_get_buffer(statusIn, n));
      std::lock_guard<std::mutex> lock(heard.mutex);
      heard.periods.push_back(n);
      for (jack_nframes_t i = 0; i < n; ++i) {
        if (l[i] != 0.0f && heard.samples.size() < heard.samples.capacity()) {
          heard.samples.push_back({t0 + i, l[i], r[i]});
        }
      }
    });
  }

  // New connections take effect at a cycle boundary of the server.
  void settle() { client.settle(); }
  void play(std::vector<Note> notes) {
    std::lock_guard<std::mutex> lock(mutex);
    pending = std::move(notes);
  }
  size_t sentCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return sent.size();
  }
};

// Hears the driver's MIDI out, in the same cycle (it is downstream of the driver).
struct ControlListener {
  JackTestClient client{"listener"};
  jack_port_t* in = client.addPort("controls", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput);
  Heard heard;
  // The client's thread writes into heard: it stops before heard goes.
  ~ControlListener() { client.close(); }
  ControlListener(const ControlListener&) = delete;
  ControlListener& operator=(const ControlListener&) = delete;

  ControlListener() {
    client.onProcess([this](jack_nframes_t n) {
      void* buffer = jack_port_get_buffer(in, n);
      const jack_nframes_t t0 = jack_last_frame_time(client.get());
      const uint32_t count = jack_midi_get_event_count(buffer);
      std::lock_guard<std::mutex> lock(heard.mutex);
      for (uint32_t i = 0; i < count; ++i) {
        jack_midi_event_t e;
        if (jack_midi_event_get(&e, buffer, i) != 0 || e.size != 3) continue;
        heard.midi.push_back({t0 + e.time, {e.buffer[0], e.buffer[1], e.buffer[2]}});
      }
    });
    client.activate();
  }
};

TEST_F(Jack, NotesArriveAtTheirFramesAndControlChangesGoOutInTheSameCycle) {
  NotePlayer player;
  player.client.activate();
  player.ear.activate();
  ControlListener listener;

  const std::vector<MidiDevice> inputs = MidiDriver::inputDevices();
  const std::vector<MidiDevice> outputs = MidiDriver::outputDevices();
  const int32_t in = indexOf(inputs, "JACK: player:notes");
  const int32_t out = indexOf(outputs, "JACK: listener:controls");
  ASSERT_GE(in, 0);
  ASSERT_GE(out, 0);
  EXPECT_EQ(-1, indexOf(inputs, "JACK: Morvo:midi_out"));  // our own ports are not offered

  DirectSoundDriver audio(jackIndex_, 50, false, 48000);
  ASSERT_EQ(256u, audio.framesPerBlock());
  // Output channel 64 is out of range: it reads as the first, never as a system status.
  MidiDriver midi(in, out, -1, 64, audio.sampleRate(), audio.framesPerBlock());
  ASSERT_TRUE(midi.inputOpen());
  ASSERT_TRUE(midi.outputOpen());
  EXPECT_TRUE(boxes_.entries().empty());
  NoteRenderer renderer;
  renderer.midi = &midi;
  audio.start(&NoteRenderer::render, &renderer);
  ASSERT_TRUE(player.ear.connect("Morvo:out_left", "ear:left"));
  ASSERT_TRUE(player.ear.connect("Morvo:out_right", "ear:right"));

  player.settle();
  // Both ends of a period, its middle, and the first frame, which stays the first.
  std::vector<NotePlayer::Note> notes = {{0, 0x90, 60}, {1, 0x91, 61}, {100, 0x92, 62}, {255, 0x9F, 63}};
  player.play(notes);
  waitUntil("four notes sent", [&] { return player.sentCount() == 4; });
  player.play({{17, 0x80, 60}, {18, 0xF8, 0}, {19, 0xB3, 7}});  // a clock is no channel message
  waitUntil("seven notes sent", [&] { return player.sentCount() == 7; });

  // A server that now runs longer periods: the driver renders them in its own block size.
  ASSERT_EQ(0, jack_set_buffer_size(player.client.get(), 1024));
  waitUntil("a period of 1024", [&] {
    std::lock_guard<std::mutex> lock(player.heard.mutex);
    return !player.heard.periods.empty() && player.heard.periods.back() == 1024;
  });
  player.play({{0, 0x90, 70}, {255, 0x90, 71}, {256, 0x90, 72}, {700, 0x90, 73}, {1023, 0x90, 74}});
  waitUntil("twelve notes sent", [&] { return player.sentCount() == 12; });
  waitUntil("eleven control changes", [&] {
    std::lock_guard<std::mutex> lock(listener.heard.mutex);
    return listener.heard.midi.size() >= 11;
  });
  EXPECT_TRUE(audio.stop());
  midi.close();
  EXPECT_EQ(256u, renderer.largestBlock.load());

  std::lock_guard<std::mutex> lockPlayer(player.mutex);
  std::lock_guard<std::mutex> lockHeard(player.heard.mutex);
  std::lock_guard<std::mutex> lockListener(listener.heard.mutex);
  size_t controls = 0;
  for (const auto& entry : player.sent) {
    const jack_nframes_t frame = entry.first;
    const NotePlayer::Note& note = entry.second;
    SCOPED_TRACE(testing::Message() << "note " << int(note.note) << " at offset " << note.offset);
    const bool channelMessage = note.status >= 0x80 && note.status < 0xF0;
    const auto sample = std::find_if(player.heard.samples.begin(), player.heard.samples.end(),
                                     [&](const Heard::Sample& s) { return s.frame == frame; });
    if (!channelMessage) {
      EXPECT_EQ(player.heard.samples.end(), sample);
      continue;
    }
    ASSERT_NE(player.heard.samples.end(), sample) << "no sound at the note's own frame";
    EXPECT_EQ(float(note.note), sample->left);
    EXPECT_EQ(float(note.status), sample->right);
    // The answer leaves in the same cycle, at the first frame of the block it was rendered in.
    const jack_nframes_t blockStart = frame - note.offset + note.offset / 256 * 256;
    ASSERT_LT(controls, listener.heard.midi.size());
    const Heard::Midi& cc = listener.heard.midi[controls++];
    EXPECT_EQ(blockStart, cc.frame);
    EXPECT_EQ(0xB0, cc.bytes[0]);
    EXPECT_EQ(20, cc.bytes[1]);
    EXPECT_EQ(note.note, cc.bytes[2]);
  }
  EXPECT_EQ(11u, controls);
}

TEST_F(Jack, WithoutJackAudioEventsKeepTheirSpacingInTime) {
  NotePlayer player;
  player.client.activate();
  const int32_t in = indexOf(MidiDriver::inputDevices(), "JACK: player:notes");
  ASSERT_GE(in, 0);
  // No output device: the input still works, and the missing output is said (by the owner,
  // where the user sees it: the driver shows no box of its own).
  MidiDriver midi(in, -1, -1, 0, 48000, 48000 * 60);
  ASSERT_TRUE(midi.inputOpen());
  EXPECT_FALSE(midi.outputOpen());
  EXPECT_EQ(std::vector<std::string>{"midiOutOpen failed"}, midi.openFailures());
  EXPECT_TRUE(boxes_.entries().empty());

  player.settle();
  const int64_t before = midi.nowMs();
  player.play({{0, 0x90, 60}, {240, 0x90, 61}});  // 5 ms apart at 48 kHz, in one cycle
  waitUntil("two events queued", [&] {
    std::lock_guard<std::mutex> lock(midi.queueLock());
    return midi.current()->numEvents == 2;
  });
  const int64_t after = midi.nowMs();
  std::lock_guard<std::mutex> lock(midi.queueLock());
  // The block began when the driver opened, and 48 frames make a millisecond. The first event
  // is stamped with the time of the cycle that brought it, plus its place in the cycle (at most
  // one period, 6 ms): not before it was sent, and not after it was seen but for that place.
  const int32_t first = midi.current()->storage[0].deltaFrames;
  const int32_t second = midi.current()->storage[1].deltaFrames;
  EXPECT_NEAR(240, second - first, 48);
  EXPECT_GE(first / 48, before);
  EXPECT_LE(first / 48, after + 6);
}

TEST_F(Jack, AnOutputChosenWithoutAnInputSendsOnItsOwn) {
  ControlListener listener;
  const int32_t out = indexOf(MidiDriver::outputDevices(), "JACK: listener:controls");
  ASSERT_GE(out, 0);
  // By name and by place, as the settings keep it; no input, no audio.
  MidiDriver byName("", "JACK: listener:controls", true, -1, 2, 48000, 256);
  ASSERT_TRUE(byName.outputOpen());
  EXPECT_FALSE(byName.inputOpen());
  EXPECT_TRUE(byName.openFailures().empty());
  // A message sent before the server's cycles carry the new connection goes nowhere: it is sent
  // again until one arrives.
  waitUntil(
      "the control change",
      [&] {
        {
          std::lock_guard<std::mutex> lock(listener.heard.mutex);
          if (!listener.heard.midi.empty()) return true;
        }
        byName.sendControlChange(7, 100);
        return false;
      },
      20);
  {
    std::lock_guard<std::mutex> lock(listener.heard.mutex);
    EXPECT_EQ(0xB2, listener.heard.midi[0].bytes[0]);
    EXPECT_EQ(7, listener.heard.midi[0].bytes[1]);
    EXPECT_EQ(100, listener.heard.midi[0].bytes[2]);
  }
  byName.close();
  MidiDriver byPlace(-1, out, -1, 0, 48000, 256);
  EXPECT_TRUE(byPlace.outputOpen());
  EXPECT_TRUE(byPlace.openFailures().empty());
}

TEST_F(Jack, DevicesThatGoAwayAreReported) {
  NotePlayer player;
  player.client.activate();
  ControlListener listener;
  DirectSoundDriver audio(jackIndex_, 50, false, 48000);
  const int32_t in = indexOf(MidiDriver::inputDevices(), "JACK: player:notes");
  const int32_t out = indexOf(MidiDriver::outputDevices(), "JACK: listener:controls");
  MidiDriver midi(in, out, -1, 0, audio.sampleRate(), audio.framesPerBlock());
  ASSERT_TRUE(midi.inputOpen() && midi.outputOpen());
  NoteRenderer renderer;
  renderer.midi = &midi;
  audio.start(&NoteRenderer::render, &renderer);
  EXPECT_FALSE(midi.deviceLost());
  EXPECT_EQ("", midi.failure());

  player.client.close();  // the keyboard is unplugged
  waitUntil("the lost input", [&] { return midi.deviceLost(); });
  EXPECT_EQ("The MIDI input \"JACK: player:notes\" disappeared", midi.failure());
  EXPECT_FALSE(audio.deviceLost());
  // Then the expander: both are named.
  listener.client.close();
  const std::string both =
      "The MIDI input \"JACK: player:notes\" disappeared\n"
      "The MIDI output \"JACK: listener:controls\" disappeared";
  test::waitUntil("both lost ports named", [&] { return midi.failure() == both; });

  // The test's own clients go first: the library can hang closing a client of a dead server.
  player.ear.close();
  listener.client.close();
  server_.stop();
  waitUntil("the lost server", [&] { return audio.deviceLost(); });
  EXPECT_EQ(0u, audio.failure().rfind("The JACK server stopped", 0)) << audio.failure();
  EXPECT_EQ(0u, midi.failure().rfind("The JACK server stopped", 0)) << midi.failure();

  // Neither waits for the server that is gone.
  EXPECT_TRUE(audio.stop());
  midi.close();
}

}  // namespace
}  // namespace morvo

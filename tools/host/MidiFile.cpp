/*
 * Turns a Standard MIDI File held in memory into channel messages stamped with seconds. A
 * bounds-checked Reader pulls big-endian fields and variable-length numbers, and clears its ok
 * flag instead of reading past its end. Each track gets its own Reader that ends at the track's
 * length. Events from all tracks, tempo changes included, are gathered, sorted by tick and then by
 * read order, and walked once to turn tick gaps into seconds under the tempo in force.
 */
#include "tools/host/MidiFile.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>

namespace morvo::host {
namespace {

struct Reader {
  const std::vector<uint8_t>& d;
  size_t pos;
  size_t end;
  bool ok = true;
  uint32_t byte() {
    if (pos >= end) {
      ok = false;
      return 0;
    }
    return d[pos++];
  }
  uint32_t be(int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = (v << 8) | byte();
    return v;
  }
  // Reads at most four bytes of 7 bits each, where a set high bit means more follow. For example,
  // 0x81 0x00 gives 128.
  uint32_t varLen() {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      const uint32_t b = byte();
      v = (v << 7) | (b & 0x7F);
      if (!(b & 0x80)) return v;
    }
    return v;
  }
  void skip(uint32_t n) {
    // Compared against the bytes left, so a huge n cannot wrap pos + n.
    if (n > end - pos) {
      ok = false;
      pos = end;
    } else {
      pos += n;
    }
  }
};

struct TickEvent {
  uint64_t tick;
  // Counts up across all tracks, so events on the same tick keep their file order after sorting.
  int order;
  bool tempo;
  uint32_t usPerQuarter;
  uint8_t bytes[3];
};

}  // namespace

bool parseMidiBytes(const std::vector<uint8_t>& data, std::vector<TimedMidi>& out, std::string& error) {
  Reader r{data, 0, data.size()};
  if (r.be(4) != 0x4D546864) {  // "MThd"
    error = "not a standard MIDI file";
    return false;
  }
  const uint32_t hlen = r.be(4);
  r.be(2);  // format
  const uint32_t tracks = r.be(2);
  const int16_t division = static_cast<int16_t>(r.be(2));
  r.skip(hlen > 6 ? hlen - 6 : 0);
  if (!r.ok || division == 0) {
    error = "bad MIDI file header";
    return false;
  }
  std::vector<TickEvent> events;
  int order = 0;
  for (uint32_t t = 0; t < tracks && r.pos < data.size(); ++t) {
    const uint32_t id = r.be(4);
    const uint32_t len = r.be(4);
    if (!r.ok) break;
    // A declared length that runs past the data is cut off at the data's end.
    const size_t trackEnd = std::min(data.size(), r.pos + len);
    if (id != 0x4D54726B) {  // "MTrk"
      r.pos = trackEnd;
      continue;
    }
    Reader tr{data, r.pos, trackEnd};
    uint64_t tick = 0;
    // Running status: a data byte before any status byte ends this track.
    uint8_t status = 0;
    while (tr.ok && tr.pos < trackEnd) {
      tick += tr.varLen();
      uint32_t b = tr.byte();
      if (!tr.ok) break;
      if (b == 0xFF) {
        const uint32_t type = tr.byte();
        const uint32_t mlen = tr.varLen();
        // The tempo meta event, 3 bytes of microseconds per quarter note. Meta type 0x2F ends the
        // track.
        if (type == 0x51 && mlen == 3) {
          TickEvent e{tick, order++, true, tr.be(3), {0, 0, 0}};
          events.push_back(e);
        } else {
          tr.skip(mlen);
        }
        if (type == 0x2F) break;
        continue;
      }
      if (b == 0xF0 || b == 0xF7) {
        tr.skip(tr.varLen());
        continue;
      }
      uint8_t d1;
      if (b & 0x80) {
        status = static_cast<uint8_t>(b);
        d1 = static_cast<uint8_t>(tr.byte());
      } else {
        if (!status) break;  // data byte without running status
        d1 = static_cast<uint8_t>(b);
      }
      const uint8_t kind = status & 0xF0;
      // Program change and channel pressure carry one data byte. Other kinds carry two.
      const bool two = kind != 0xC0 && kind != 0xD0;
      const uint8_t d2 = two ? static_cast<uint8_t>(tr.byte()) : 0;
      if (!tr.ok) break;  // the event was cut off
      TickEvent e{tick,
                  order++,
                  false,
                  0,
                  {status, static_cast<uint8_t>(d1 & 0x7F), static_cast<uint8_t>(d2 & 0x7F)}};
      events.push_back(e);
    }
    r.pos = trackEnd;
  }
  std::stable_sort(events.begin(), events.end(), [](const TickEvent& a, const TickEvent& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.order < b.order;
  });
  double seconds = 0;
  uint64_t lastTick = 0;
  double usPerQuarter = 500000;
  // A negative division is SMPTE time, with the high byte as minus frames per second and the low
  // byte as ticks per frame. For example, 0xE728 gives 25 × 40 = 1000 ticks per second.
  const bool smpte = division < 0;
  const double ticksPerSecondSmpte =
      smpte ? static_cast<double>(-(division >> 8)) * static_cast<double>(division & 0xFF) : 1;
  for (const auto& e : events) {
    const double dt = static_cast<double>(e.tick - lastTick);
    // For example, 480 ticks at the default 500000 µs per quarter and a division of 480 add 0.5 s.
    seconds += smpte ? dt / ticksPerSecondSmpte : dt * usPerQuarter / 1e6 / division;
    lastTick = e.tick;
    // Time up to a tempo event uses the old tempo. The new one applies only to later gaps.
    if (e.tempo) {
      if (e.usPerQuarter) usPerQuarter = e.usPerQuarter;
      continue;
    }
    // Appends to out without clearing it.
    out.push_back({seconds, {e.bytes[0], e.bytes[1], e.bytes[2]}});
  }
  return true;
}

bool readMidiFile(const std::string& path, std::vector<TimedMidi>& out, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path;
    return false;
  }
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  return parseMidiBytes(data, out, error);
}

}  // namespace morvo::host

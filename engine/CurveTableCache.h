#pragma once
// Curve tables rendered ahead of time and found again by the curve's content, so that a
// program change on the audio thread copies each table instead of rendering it (rendering
// all of a program's curves costs most of a millisecond).
//
// Threads: `build` allocates and runs off the audio thread, without the engine lock; `swap`
// and `find` run under the engine lock (find on any thread, the audio thread included: it
// neither allocates nor locks).
#include <cstdint>
#include <vector>

namespace morvo {

class BreakpointCurve;

class CurveTableCache {
 public:
  // Collects what a curve's render reads (under the lock that guards the curve); cheap.
  void collect(const BreakpointCurve& curve, int size);
  // Renders every collected curve once per distinct content (off the audio thread).
  void build();
  // The table rendered from a curve of the same content at this size, or null.
  const float* find(const BreakpointCurve& curve, int size) const;
  void swap(CurveTableCache& other) noexcept;
  std::size_t tableCount() const { return entries_.size(); }

 private:
  struct Entry {
    uint64_t hash;
    uint32_t key;    // offset of the content in keys_
    uint32_t table;  // offset of the table in tables_
    int32_t size;
  };
  // The content of one curve: size, count, then seven floats per segment.
  static void describe(const BreakpointCurve& curve, int size, std::vector<float>& out);
  static uint64_t hashOf(const float* key, std::size_t n);
  static std::size_t keyLength(const float* key);
  bool matches(const Entry& e, const float* key, std::size_t n) const;

  std::vector<float> keys_;
  std::vector<float> tables_;
  std::vector<Entry> entries_;  // sorted by hash once built
};

}  // namespace morvo

#pragma once
// One sounding note: six oscillators on their multisamples with level, waveshape, pitch and
// phase envelopes, an eight-source FM matrix, waveshapers, two AM products, two filters with
// cutoff and resonance envelopes, glide, a global pitch envelope with vibrato, pitch bend,
// aftertouch and the trigger of the step sequencer. Rendered a run of samples at a time, each
// sample with the arithmetic of the voice's one-sample form (tests/engine/VoiceSampleForm.h);
// filter coefficients and filter envelopes move once per control period.
//
// Threads: every operation runs under the synthesizer's engine lock (the audio thread, or
// the thread that applies a parameter). The voice allocates nothing after construction and
// `prepareFilters`: its two filters are built in place in filter slots.
#include <cstdint>
#include <memory>

#include "engine/EngineSettings.h"
#include "engine/voice/EnvelopePlayer.h"
#include "engine/voice/Filter.h"
#include "engine/voice/FilterLanes.h"
#include "engine/voice/OscillatorKernels.h"
#include "patch/Ids.h"

namespace morvo {

class AmSourcesBlock;
class Envelope;
class FixedPitchBlock;
class IntBlock;
class Multisample;
class Patch;
class ShapeIdBlock;
class Voice;
class VoicePool;
// The tests' one-sample form of the voice, the arithmetic its runs must match bit for bit: a
// friend of the voice.
struct VoiceSampleForm;

inline constexpr int kVoiceOscillators = kOscillatorCount;
inline constexpr int kVoiceFilters = 2;

// The edit patch's blocks a voice reads at note-on. A null entry plays as "nothing there":
// no wave, no filter ("Off"), an empty AM product, no fixed pitch, and an oscillator or a
// filter whose envelope is missing stays off.
struct VoicePatchBlocks {
  const ShapeIdBlock* shapeIds[kVoiceOscillators] = {};
  const FixedPitchBlock* fixedPitch = nullptr;
  const AmSourcesBlock* amSettings[2] = {};
  const IntBlock* filterModes[kVoiceFilters] = {};
  const Envelope* levelEnvelopes[kVoiceOscillators] = {};
  const Envelope* waveshapeEnvelopes[kVoiceOscillators] = {};
  const Envelope* pitchEnvelopes[kVoiceOscillators] = {};
  const Envelope* phaseEnvelopes[kVoiceOscillators] = {};
  const Envelope* filterEnvelopes[kVoiceFilters] = {};
  const Envelope* resonanceEnvelopes[kVoiceFilters] = {};
  const Envelope* globalPitchEnvelope = nullptr;
};

// Points `blocks` at a patch's blocks, which the patch never replaces; a block of an
// unexpected type is left null.
void bindVoicePatchBlocks(VoicePatchBlocks& blocks, const Patch& patch);

// What a voice reads of its synthesizer. The synthesizer owns one, points it at its engine
// settings, oscillator waves, edit-patch parameters and blocks and filter tables, and keeps
// the plain values below current before it calls into the pool (note events, bend,
// pressure, rendering). The voices write nothing here but `settings->lastNote`.
struct VoiceContext {
  EngineSettings* settings = nullptr;
  // Six pointers, one per oscillator; a null pointer (or a null array) plays no wave. The owner
  // keeps each wave alive, and changes one only after returning every voice to the pool.
  const Multisample* const* oscillatorWaves = nullptr;
  const float* parameters = nullptr;  // the edit patch's 208 values
  VoicePatchBlocks blocks;
  const FilterTables* filterTables = nullptr;

  float sampleRate = 44100.0f;
  float halfSamplePeriod = 0.5f / 44100.0f;
  float inverseTempo = 1.0f / 120.0f;
  int32_t voiceControlPeriod = 64;
  float voiceControlStep = 1.0f / 64.0f;
  float pitchBend = 1.0f;
  uint8_t channelPressure = 0;
  bool sustainPedal = false;
};

// A list of the pool: voices doubly linked from the most recent entry to the oldest.
struct VoiceList {
  int32_t count = 0;
  Voice* head = nullptr;
};

// Level maps for the pitch and phase envelopes; the context points at a float.
float pitchEnvelopeLevelMap(float x, const void* base);    // base^(2x - 1)
float phaseEnvelopeLevelMap(float x, const void* length);  // x * length

// The process-wide random generator of the voices: s = s * 15625 + 1 (mod 65536), from 1.
uint16_t drawVoiceRandom();
void resetVoiceRandom();  // back to the start state (tests)

// The fade from the zone a bend leaves: long enough to hide the step between two band limits
// of one cycle, short enough to follow the bend wheel.
inline constexpr int32_t kBendFadeSamples = 64;

struct OscillatorSlot {
  EnvelopePlayer levelEnvelope;
  EnvelopePlayer waveshapeEnvelope;
  EnvelopePlayer pitchEnvelope;
  EnvelopePlayer phaseEnvelope;
  float length = 0.0f;
  float loopLength = 0.0f;
  const int16_t* samples = nullptr;
  float inverseRoot = 0.0f;
  float fmBase = 0.0f;
  float fmScale = 0.0f;
  float fmInput = 0.0f;
  const std::unique_ptr<float[]>* waveshaperSlot = nullptr;
  float waveshapeAmount = 0.0f;
  float phase = 0.0f;
  float increment = 0.0f;
  bool enabled = false;
  bool active = false;
  float glideRatio = 1.0f;
  float glideStepPerSample = 0.0f;
  int32_t glideCountdown = 0;
  float pitchBase = 1.0f;  // context of the pitch map
  // The wave and key the oscillator started on, so a bend can move it to the zone made for the
  // pitch it sounds at; the zone it leaves fades out over a few samples.
  const Multisample* wave = nullptr;
  int32_t zoneKey = 0;
  const int16_t* fadeSamples = nullptr;
  int32_t fadeCountdown = 0;
};

struct AmSourceSet {
  const float* source[3];
};

// Where a voice renders a run: a pool's voices use one set in turn.
struct VoiceRunBuffers {
  static constexpr int32_t kMaxRun = 256;
  static constexpr int kPlayers = 4 * kVoiceOscillators + 1;  // four per oscillator, global pitch
  alignas(16) float envelopes[kPlayers][kMaxRun];
  // The oscillators' outputs and the AM products; index 0 holds the sample before the run.
  alignas(16) float sources[8][kMaxRun + 4];
  alignas(16) float pitch[kMaxRun];
};

// A voice's run up to its filters, kept for a filter stage that runs several voices' filters
// side by side: the filter inputs (filtered in place), the unfiltered part, and the control
// periods that fell inside the run, recorded for the filter stage instead of applied.
struct VoiceFilterStage {
  alignas(16) float signal[kVoiceFilters][VoiceRunBuffers::kMaxRun];
  alignas(16) float direct[VoiceRunBuffers::kMaxRun];
  FilterUpdate updates[kVoiceFilters][VoiceRunBuffers::kMaxRun];
  int updateCount[kVoiceFilters] = {};
  int32_t length = 0;  // samples the voice rendered
  int32_t at = 0;      // the sample being begun, while the voice renders
};

class Voice {
 public:
  static constexpr int kMaxMovingPlayers = 32;
  static constexpr uint8_t kKeyVoice = 255;
  static constexpr uint8_t kDriverBusy = 254;

  // The context must outlive the voice. The pool, when given, starts the sequencer's notes.
  explicit Voice(const VoiceContext& context, VoicePool* pool = nullptr);
  ~Voice();
  Voice(const Voice&) = delete;
  Voice& operator=(const Voice&) = delete;

  // Reserves the filter slots for these tables' rate (allocates: off the audio path). A comb
  // filter at a rate its slot was not reserved for is not made (the filter acts as "Off").
  bool prepareFilters(const FilterTables& tables);

  void noteOnWithState(uint8_t note, uint8_t velocity, uint8_t state);
  void noteOn(uint8_t note, uint8_t velocity);
  void noteOff();
  // Also moves each oscillator on a wave of band-limited zones to the zone of the key it is bent
  // to (rounded up), so its partials stay below half the sample rate.
  void setPitchBend(float ratio);
  void setAftertouch(uint8_t pressure);
  void setFilterCutoff(int filter, float value);
  void setFilterResonance(int filter, float value);
  void release();
  void kill(VoiceList* list);
  void resume(VoiceList* list);
  // One sample, as a run of one (the pool's sample at a sequencer's step): sets the outputs
  // (getOutLeft, getOutRight).
  void renderSample(VoiceRunBuffers& buffers, VoiceFilterStage& stage);
  // Renders up to n samples (at most VoiceRunBuffers::kMaxRun), adding each one's left and
  // right into sumLeft and sumRight, with the arithmetic of as many samples of the one-sample
  // form; stops after the sample at which the voice finishes. Gives the samples rendered. The
  // caller keeps the sequencer's next step out of the run (see samplesBeforeSequencerStep).
  int32_t renderBlock(int32_t n, VoiceRunBuffers& buffers, VoiceFilterStage& stage, float* sumLeft,
                      float* sumRight);
  // renderBlock in three steps, so that a pool can run several voices' filters side by side in
  // between. First everything before the filters, into stage; gives the samples rendered.
  int32_t renderFilterInputs(int32_t n, VoiceRunBuffers& buffers, VoiceFilterStage& stage);
  // Then the voice's filter runs over the stage (none, one or two) into runs, for
  // FilterLanes::process; gives their number.
  int filterRuns(VoiceFilterStage& stage, FilterRun* runs) const;
  // Last, once those have run, the filtered and the direct signal mixed into the sums.
  void mixFilterOutputs(const VoiceFilterStage& stage, float* sumLeft, float* sumRight);
  // The sample (0 the next) at which this voice's sequencer starts a note, or -1 for none
  // before a note event.
  int32_t samplesBeforeSequencerStep() const;
  // Begins a run of n samples that renderBlock renders next: the first sample's work before
  // its envelopes tick. Gives how many samples its moving envelopes may step ahead of the
  // rest (no release and no finish falls before their last), so a pool can step many voices'
  // envelopes side by side.
  int32_t prepareRun(int32_t n);

  void clear();
  bool needsClear() const { return used; }
  void setupGlide();
  void takeOverFilterEnvelopes(const Voice& other);
  void advanceEnvelopes();

  float getOutLeft() const { return outLeft; }
  float getOutRight() const { return outRight; }
  uint8_t getNote() const { return note; }
  uint8_t getSeqState() const { return seqState; }
  bool isFinished() const { return finished; }
  bool isKeyHeld() const { return keyHeld; }
  bool isSustained() const { return sustained; }
  bool isKilled() const { return killed; }
  bool isResumed() const { return resumed; }
  const Filter* getFilter(int m) const { return filters[m]; }
  // The cutoff the next control period starts from, before aftertouch and envelope.
  float getGlidingCutoff(int m) const { return cutoffTarget[m] - cutoffGlide[m]; }
  const OscillatorSlot& getOscillator(int i) const { return oscillators[i]; }
  const Voice* getNext() const { return next; }

 private:
  friend class VoicePool;
  friend struct VoiceSampleForm;

  // An oscillator's note-on, in its steps: whether it has all it plays; the keys it starts
  // on; its zone, read position and FM depth; its increment; its four envelopes.
  void startOscillator(int i);
  struct OscillatorKeys;
  bool hasWhatOscillatorPlays(int i, const Multisample* wave) const;
  OscillatorKeys oscillatorKeys(int i) const;
  // False where the zone plays nothing (no data, no loop, no usable root frequency).
  bool startOnZone(int i, const Multisample& wave, int zoneKey);
  float oscillatorIncrement(int i, const OscillatorKeys& keys) const;
  void prepareOscillatorEnvelopes(int i);
  void setActive(int i, bool on) {
    oscillators[i].active = on;
    activeMask = static_cast<uint8_t>(on ? activeMask | 1u << i : activeMask & ~(1u << i));
  }
  void followBend(OscillatorSlot& o, bool fade);
  void startFilters();
  void runControlPeriod();
  void stepSequencer();
  // What a sample does before its envelopes tick: control period, sequencer, envelope events.
  void beginSample();
  // A run in which no sequencer step or envelope event falls after the first sample (control
  // periods may: the caller records them) and no envelope of a sounding oscillator starts or ends
  // before the last; its filter inputs and direct signal go to the stage from sample `offset` on.
  // ahead >= 0: the envelopes were stepped ahead and this run starts at that sample of them.
  // Every sample gets the arithmetic of the one-sample form in its order; the stages below take
  // the run's work apart, in the order renderRun calls them.
  void renderRun(int32_t n, int32_t ahead, VoiceRunBuffers& buffers, VoiceFilterStage& stage, int32_t offset);
  struct Run;
  // Envelope rows: the moving players step over the run (or their rows stepped ahead are taken),
  // and the voice's pitch becomes a row where the global pitch envelope moves.
  void stepEnvelopeRows(Run& r);
  // A player's row: its stepped row, or its held output written out over the run.
  const float* envelopeRow(Run& r, int slot, const EnvelopePlayer& p);
  // The voice's held pitch written out over the run, once.
  void fillPitchRow(Run& r);
  // The sounding oscillators' rows: plain ones (no FM input, glide, bend fade or waveshaper) read
  // held envelopes as one value, the others as rows; which take FM input (coupled); their states
  // before the run.
  void setUpLanes(Run& r);
  // Where the FM sums and AM products read each source, and how the products can be formed.
  void setUpSources(Run& r);
  // Oscillators without FM input: their FM input is 0 while every source stays finite (checked
  // by rerunWhereNotFinite). Plain ones through the plain kernel together, the rest one by one.
  void runUncoupled(Run& r);
  // One oscillator the kernels do not take (r.lanes[lane]) over the run, with its FM input a row
  // (fmRow) or held (fm).
  void runOneByOne(Run& r, int lane, const float* fmRow, float fm);
  // Every coupled oscillator's FM sum over its non-zero terms only (all: every oscillator, every
  // term). A term left out is a finite source times 0, which changes no sum that starts at +0;
  // rerunWhereNotFinite redoes the run with every term where a source is not finite.
  void makeFmTerms(Run& r, bool all);
  // Ordered FM: where no FM loops back (through oscillators or products), each coupled oscillator
  // runs over the whole run after its modulators, its FM input a row summed from theirs, the
  // products in their place among them. Gives false, rendering nothing, where they feed back.
  bool runOrderedFm(Run& r);
  // Coupled FM: the coupled oscillators (all: every oscillator) and the products sample by
  // sample side by side, each sample's FM sums from the sources' samples before.
  void runCoupledFm(Run& r, bool all);
  // The AM products over the run where no oscillator reads them sample by sample: held, a
  // kernel's product of rows, a row read in place, or sample by sample where a product reads a
  // product.
  void runAmProducts(Run& r);
  // The non-finite rerun: where a source the run read is infinite or NaN, a term left out or an
  // FM input taken as 0 was wrong; every oscillator runs again sample by sample with every term.
  void rerunWhereNotFinite(Run& r);
  // The mix: each filter input and the direct signal summed per sample in the order of the
  // one-sample form, leaving out sources known finite whose weight is 0.
  void mixRun(Run& r);
  // The sources as the last sample leaves them; oscillators whose level envelope ended stop;
  // armed and finished as the one-sample form sets them.
  void endRun(Run& r);
  // Whether the oscillator's level envelope runs after the run's last sample.
  bool levelRunsAfter(int i, int32_t ahead, int32_t n) const;
  void addMoving(EnvelopePlayer& player);
  float curve(BlockId block, int index) const;

  EnvelopePlayer filterEnvelopes[kVoiceFilters];
  EnvelopePlayer resonanceEnvelopes[kVoiceFilters];
  EnvelopePlayer globalPitchEnvelope;
  OscillatorSlot oscillators[kVoiceOscillators];
  EnvelopePlayer* movingPlayers[kMaxMovingPlayers] = {};
  int8_t movingSlots[kMaxMovingPlayers] = {};  // each one's row in VoiceRunBuffers::envelopes
  // Envelope outputs stepped ahead by the pool for the first aheadSamples samples of a run, by
  // slot (null: not stepped ahead), with the tick each stopped running at.
  float* aheadRows[VoiceRunBuffers::kPlayers] = {};
  int32_t aheadStop[VoiceRunBuffers::kPlayers] = {};
  bool aheadWasRunning[VoiceRunBuffers::kPlayers] = {};
  int32_t aheadSamples = 0;
  bool sampleBegun = false;  // prepareRun did the first sample's beginSample
  int32_t movingCount = 0;
  int32_t nextEventCountdown = 1;
  // Bit i set while oscillators[i].active: the runs visit the sounding slots (some 9 kB apart)
  // without touching the others.
  uint8_t activeMask = 0;
  const VoiceContext* context;
  VoicePool* pool;
  VoiceList* currentList = nullptr;
  VoiceList* returnList = nullptr;
  float outLeft = 0.0f;
  float outRight = 0.0f;
  // While the voice renders its filter inputs: where its control periods are recorded.
  VoiceFilterStage* filterStage = nullptr;
  uint8_t note = 0;
  uint8_t seqState = kKeyVoice;
  uint8_t velocity = 0;
  int32_t controlCountdown = 0;
  uint32_t age = 0;
  bool armed = false;
  bool finished = true;
  bool keyHeld = false;
  bool sustained = false;
  bool resumed = false;
  bool killed = false;
  // Set by a note-on, cleared by clear(): the pool's reset skips voices with nothing to clear.
  bool used = true;
  Voice* next = nullptr;
  Voice* prev = nullptr;
  float outputs[8] = {};
  // Each oscillator's output the sample before outputs[]: self-feedback reads the mean of the
  // two, which cancels the alternating mode a strong loop otherwise locks into at half the
  // sample rate.
  float olderOutputs[kVoiceOscillators] = {};
  Filter* filters[kVoiceFilters] = {};
  AmSourceSet amSources[2] = {};
  float filterGainLeft[kVoiceFilters] = {};
  float filterGainRight[kVoiceFilters] = {};
  float atCutoff[kVoiceFilters] = {1.0f, 1.0f};
  float atResonance[kVoiceFilters] = {1.0f, 1.0f};
  float resonanceTarget[kVoiceFilters] = {};
  float cutoffTarget[kVoiceFilters] = {};
  float cutoffGlide[kVoiceFilters] = {};
  float vibratoAftertouch = 0.0f;
  float randomValue = 0.0f;
  float pitchBendRatio = 1.0f;
  int32_t bendKeys = 0;  // the bend in keys, rounded up
  int32_t seqStep = 0;
  int32_t gateCountdown = 0;
  int32_t seqCountdown = 0;
  float globalPitchBase = 1.0f;
  FilterSlot filterSlots[kVoiceFilters];
};

}  // namespace morvo

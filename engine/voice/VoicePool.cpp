/*
 * Keeps a synthesizer's voices on three lists: free ones waiting for a note, sounding ones being
 * rendered, and held ones parked in mono mode while a later key plays over them. A note takes the
 * free list's head to the sounding list's head, stealing or parking others, and controller changes
 * reach every sounding and held voice. render walks the sounding list in runs cut at sequencer
 * steps, steps all voices' moving envelopes side by side, renders batches of voices up to their
 * filters, runs those filters together and mixes. Finished voices go back through returnVoice only
 * after each run. On the audio thread the pool only raises wanted; makeVoices builds voices
 * elsewhere and adoptVoices links them in.
 */
#include "engine/voice/VoicePool.h"

#include <new>

namespace morvo {

namespace {

// Clamps to 1..kMaxPolyphony, so zero or a negative count plays one voice.
int32_t limitPolyphony(int32_t n) {
  return n < 1 ? 1 : (n > VoicePool::kMaxPolyphony ? VoicePool::kMaxPolyphony : n);
}

}  // namespace

// Two voices per note of polyphony plus kSpareVoices, capped at kMaxVoices; a polyphony of 8 asks
// for 16 + kSpareVoices.
int32_t VoicePool::voicesFor(int32_t n) {
  const int32_t voices = 2 * limitPolyphony(n) + kSpareVoices;
  return voices < kMaxVoices ? voices : kMaxVoices;
}

// A failed allocation or filter reservation stops the loop; the voices made so far stay, and
// adoptVoices can add the rest later.
VoicePool::VoicePool(const VoiceContext& c, int32_t n, int32_t limit)
    : context(&c), polyphony(limitPolyphony(n)), maxVoices(limit < kMaxVoices ? limit : kMaxVoices) {
  const int32_t count = voicesFor(polyphony) < maxVoices ? voicesFor(polyphony) : maxVoices;
  for (int32_t i = 0; i < count; ++i) {
    Voice* v = new (std::nothrow) Voice(c, this);
    if (v == nullptr) break;
    if (c.filterTables && !v->prepareFilters(*c.filterTables)) {
      delete v;
      break;
    }
    pushHead(freeList, v);
    ++voiceCount;
  }
  wanted = count;  // what could not be had now is tried again later
}

// Allocates, so it belongs off the audio thread; stops at the first failure and keeps what it
// made, and a voice that cannot be stored is deleted by its unique_ptr.
void VoicePool::makeVoices(int32_t n, const FilterTables* tables, VoiceBatch& made) {
  for (int32_t i = 0; i < n; ++i) {
    std::unique_ptr<Voice> v(new (std::nothrow) Voice(*context, this));
    if (!v || (tables && !v->prepareFilters(*tables))) break;
    try {
      made.push_back(std::move(v));
    } catch (const std::bad_alloc&) {
      break;
    }
  }
}

void VoicePool::adoptVoices(VoiceBatch& made) {
  // At the end of the free list, where voices never used lie: the next notes take the
  // voices they would have taken anyway.
  Voice* last = freeList.head;
  while (last && last->next) last = last->next;
  // Takes voices from the batch's back until the pool has what it wants or reaches its cap; any
  // left over stay owned by the batch.
  while (!made.empty() && voiceCount < wanted && voiceCount < maxVoices) {
    Voice* v = made.back().release();
    made.pop_back();
    v->prev = last;
    v->next = nullptr;
    if (last)
      last->next = v;
    else
      freeList.head = v;
    // Set by hand, as pushHead would, because the voice goes on the tail.
    v->currentList = &freeList;
    ++freeList.count;
    last = v;
    ++voiceCount;
  }
}

VoicePool::~VoicePool() {
  deleteList(freeList);
  deleteList(soundingList);
  deleteList(heldList);
}

// unlink before delete keeps the list's head and count right while it empties.
void VoicePool::deleteList(VoiceList& list) {
  while (Voice* v = list.head) {
    unlink(v);
    delete v;
  }
}

// Only ever raises wanted: a lower polyphony keeps the voices already made.
void VoicePool::setPolyphony(int32_t n) {
  polyphony = limitPolyphony(n);
  const int32_t voices = voicesFor(polyphony) < maxVoices ? voicesFor(polyphony) : maxVoices;
  if (voices > wanted) wanted = voices;
}

// Every voice is tried even after one fails; false means at least one voice has no slot for these
// tables.
bool VoicePool::prepareFilters(const FilterTables& tables) {
  bool complete = true;
  for (VoiceList* list : {&freeList, &soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) {
      if (!v->prepareFilters(tables)) complete = false;
    }
  }
  return complete;
}

// Does nothing for a voice on no list. It clears the voice's links, which is why walks that unlink
// save next first.
void VoicePool::unlink(Voice* v) {
  VoiceList* list = v->currentList;
  if (list == nullptr) return;
  if (v->prev)
    v->prev->next = v->next;
  else
    list->head = v->next;
  if (v->next) v->next->prev = v->prev;
  v->next = v->prev = nullptr;
  v->currentList = nullptr;
  --list->count;
}

void VoicePool::pushHead(VoiceList& list, Voice* v) {
  v->prev = nullptr;
  v->next = list.head;
  if (list.head) list.head->prev = v;
  list.head = v;
  v->currentList = &list;
  ++list.count;
}

// Killed voices still sound while they fade but do not count toward the polyphony.
int32_t VoicePool::liveVoiceCount() const {
  int32_t n = 0;
  for (const Voice* v = soundingList.head; v; v = v->next) {
    if (!v->killed) ++n;
  }
  return n;
}

// lowest starts at 256, above any note, so with protectLowest off no note is excluded. The first
// pass takes the armed voice with the largest age, the one nearer the head on a tie. Only if none
// has an age above 0 does the second pass take the unarmed voice of least velocity, where <= lets
// a later, older voice win a tie. Sequencer voices are never candidates.
Voice* VoicePool::chooseVoiceToSteal(bool protectLowest) {
  // Voices already fading out are no candidates, and do not shield a note either.
  int lowest = 256;
  if (protectLowest) {
    for (const Voice* v = soundingList.head; v; v = v->next) {
      if (v->seqState == Voice::kKeyVoice && !v->killed && v->note < lowest) lowest = v->note;
    }
  }
  auto candidate = [&](const Voice* v) {
    return v->seqState == Voice::kKeyVoice && !v->killed && v->note != lowest;
  };
  Voice* choice = nullptr;
  uint32_t oldest = 0;
  for (Voice* v = soundingList.head; v; v = v->next) {
    if (candidate(v) && v->armed && v->age > oldest) {
      choice = v;
      oldest = v->age;
    }
  }
  if (choice) return choice;
  for (Voice* v = soundingList.head; v; v = v->next) {
    if (candidate(v) && !v->armed && (choice == nullptr || v->velocity <= choice->velocity)) choice = v;
  }
  return choice;
}

Voice* VoicePool::noteOn(uint8_t note, uint8_t velocity) {
  // With more than one voice of polyphony and all in use, each released voice of the same key is
  // killed, then one chosen voice; both keep sounding as they fade.
  if (polyphony > 1 && liveVoiceCount() >= polyphony) {
    for (Voice* v = soundingList.head; v; v = v->next) {
      if (v->seqState == Voice::kKeyVoice && v->note == note && !v->keyHeld && !v->killed) v->kill(&freeList);
    }
    if (Voice* stolen = chooseVoiceToSteal(true)) stolen->kill(&freeList);
  }

  // Running low (or out: the note is dropped), the pool asks for more, made off the audio
  // thread before the last free ones are gone.
  if (freeList.count <= polyphony + kLowVoices) {
    // Asks for kGrowthStep more voices than exist, capped at maxVoices, and never lowers wanted.
    const int32_t more = voiceCount + kGrowthStep < maxVoices ? voiceCount + kGrowthStep : maxVoices;
    if (more > wanted) wanted = more;
  }
  Voice* v = freeList.head;
  // No free voice: the note is dropped and null is returned.
  if (v == nullptr) return nullptr;
  // The next reset must now walk the lists.
  clean = false;
  const bool othersSounding = soundingList.count > 0;
  unlink(v);
  pushHead(soundingList, v);
  v->noteOn(note, velocity);
  // Once it finishes, returnVoice puts it back on the free list and clears it.
  v->returnList = &freeList;

  // Mono: every older sounding voice is killed; one whose key is still down is parked on the held
  // list. The new voice takes over the filter envelopes of the first such voice from the head, the
  // most recent.
  if (polyphony == 1 && othersSounding) {
    bool handedOver = false;
    for (Voice* w = v->next; w; w = w->next) {
      w->kill(w->keyHeld ? &heldList : &freeList);
      if (!handedOver && w->keyHeld) {
        v->takeOverFilterEnvelopes(*w);
        handedOver = true;
      }
    }
  }
  return v;
}

void VoicePool::noteOff(uint8_t note) {
  // Mono: releasing the sounding key brings back the most recent parked key, or, if none is parked
  // yet, a killed voice of another note still headed for the held list. That voice takes the
  // released one's filter envelopes, glides and resumes. Then every voice of the released note
  // from the old head on is killed; r sits before the old head or has another note, so it is
  // spared.
  if (polyphony == 1) {
    Voice* head = soundingList.head;
    if (head && head->note == note && head->keyHeld && !head->killed) {
      Voice* r = nullptr;
      if (heldList.head) {
        r = heldList.head;
        unlink(r);
        pushHead(soundingList, r);
      } else if (soundingList.count > 1) {
        for (Voice* w = head->next; w; w = w->next) {
          if (w->killed && w->note != note && w->returnList == &heldList) {
            r = w;
            break;
          }
        }
      }
      if (r) {
        r->takeOverFilterEnvelopes(*head);
        r->setupGlide();
        r->resume(&freeList);
        for (Voice* w = head; w; w = w->next) {
          if (w->note == note) w->kill(&freeList);
        }
      }
    }
  }

  // Parked voices of the released key will never come back, so they are cleared and freed; next is
  // saved before unlink clears it.
  for (Voice* w = heldList.head; w;) {
    Voice* following = w->next;
    if (w->note == note) {
      unlink(w);
      w->clear();
      pushHead(freeList, w);
    }
    w = following;
  }

  for (Voice* w = soundingList.head; w; w = w->next) {
    if (w->seqState != Voice::kKeyVoice || w->note != note) continue;
    // A voice with its key down releases normally; any other voice of this key is killed with the
    // free list as its destination and marked released, so it is not parked.
    if (w->keyHeld && !w->killed) {
      w->noteOff();
    } else {
      w->kill(&freeList);
      w->keyHeld = false;
    }
  }
}

void VoicePool::releaseSustained() {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) {
      if (!v->sustained) continue;
      // The flag is cleared before noteOff, for held voices as well as sounding ones.
      v->sustained = false;
      v->noteOff();
    }
  }
}

void VoicePool::allNotesOff() {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->noteOff();
  }
}

void VoicePool::killAll() {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->kill(&freeList);
  }
}

void VoicePool::setPitchBend(float ratio) {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->setPitchBend(ratio);
  }
}

void VoicePool::setChannelAftertouch(uint8_t pressure) {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->setAftertouch(pressure);
  }
}

void VoicePool::setPolyAftertouch(uint8_t note, uint8_t pressure) {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) {
      if (v->note == note) v->setAftertouch(pressure);
    }
  }
}

void VoicePool::setFilterCutoff(int filter, float value) {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->setFilterCutoff(filter, value);
  }
}

void VoicePool::setFilterResonance(int filter, float value) {
  for (VoiceList* list : {&soundingList, &heldList}) {
    for (Voice* v = list->head; v; v = v->next) v->setFilterResonance(filter, value);
  }
}

// Gives the next voice of the old list so a walk can go on after this one moves. A voice returned
// to the held list keeps its state to resume; only a freed voice is cleared.
Voice* VoicePool::returnVoice(Voice* v) {
  Voice* following = v->next;
  unlink(v);
  // A voice bound nowhere would be lost to the pool for good; it goes back to the free list.
  VoiceList* target = v->returnList ? v->returnList : &freeList;
  pushHead(*target, v);
  v->returnList = nullptr;
  if (target == &freeList) v->clear();
  return following;
}

void VoicePool::reset() {
  // noteOn clears clean, so repeated resets with no note in between return at once.
  if (clean) return;
  for (VoiceList* list : {&soundingList, &heldList}) {
    while (Voice* v = list->head) {
      unlink(v);
      pushHead(freeList, v);
    }
  }
  // A program change resets the pool several times over; clearing only the voices that
  // played keeps it from walking all 128 (spread over megabytes) each time.
  for (Voice* v = freeList.head; v; v = v->next)
    if (v->needsClear()) v->clear();
  clean = true;
}

void VoicePool::renderSample(float& left, float& right) {
  float l = 0.0f;
  float r = 0.0f;
  for (Voice* v = soundingList.head; v;) {
    v->renderSample(runBuffers, filterStages[0]);
    l += v->outLeft;
    r += v->outRight;
    // A finished voice moves lists, which clears its links, so the walk goes on from returnVoice's
    // result.
    v = v->finished ? returnVoice(v) : v->next;
  }
  left = l;
  right = r;
}

void VoicePool::render(float* left, float* right, int32_t n) {
  // n is capped at VoiceRunBuffers::kMaxRun, the longest run the buffers hold.
  if (n > VoiceRunBuffers::kMaxRun) n = VoiceRunBuffers::kMaxRun;
  int32_t t = 0;
  while (t < n) {
    // A sequencer's note changes the lists for the voices after it in the same sample.
    int32_t run = n - t;
    for (const Voice* v = soundingList.head; v; v = v->next) {
      // run shrinks to the nearest sequencer step, and at 0 that sample goes through renderSample.
      // With steps at 5 and 12 in a 64-sample block, the runs are 5 samples, 1, 6, 1, then 51.
      const int32_t step = v->samplesBeforeSequencerStep();
      if (step >= 0 && step < run) run = step;
    }
    if (run == 0) {
      renderSample(left[t], right[t]);
      ++t;
      continue;
    }
    // Zeroed because mixFilterOutputs adds into the sums.
    for (int32_t i = 0; i < run; ++i) left[t + i] = right[t + i] = 0.0f;
    // Every voice's first sample begins, then all their moving envelopes step over the run at
    // once: one envelope's step waits on its last, so many side by side go faster.
    int aheadCount = 0;
    for (Voice* v = soundingList.head; v; v = v->next) {
      // prepareRun is called for every voice, but only a voice whose envelopes may step the whole
      // run ahead, and whose moving players fit in the kAheadRows arena rows left, gets ahead rows
      // and aheadSamples.
      if (v->prepareRun(run) < run || aheadCount + v->movingCount > kAheadRows) continue;
      for (int i = 0; i < v->movingCount; ++i) {
        const int slot = v->movingSlots[i];
        EnvelopePlayer* p = v->movingPlayers[i];
        v->aheadRows[slot] = aheadArena[aheadCount];
        v->aheadWasRunning[slot] = p->isRunning();
        aheadPlayers[aheadCount] = p;
        aheadOut[aheadCount] = aheadArena[aheadCount];
        aheadOwner[aheadCount] = v;
        aheadSlot[aheadCount++] = static_cast<int8_t>(slot);
      }
      v->aheadSamples = run;
    }
    // Each gathered player is stepped run samples into its arena row, and its stop tick is copied
    // back to its voice by slot.
    EnvelopePlayer::tickBlocks(aheadPlayers, aheadOut, aheadCount, run, aheadStop);
    for (int k = 0; k < aheadCount; ++k) aheadOwner[k]->aheadStop[aheadSlot[k]] = aheadStop[k];
    int32_t finishedCount = 0;
    // A batch of voices at a time: each renders up to its filters, then all their filters run
    // side by side (those of one type share vectors), then each adds its output in list order.
    for (Voice* v = soundingList.head; v;) {
      Voice* batch[kFilterBatch];
      int count = 0;
      // No voice is returned inside this walk, so each next stays valid across batches.
      for (; v && count < kFilterBatch; v = v->next) {
        v->renderFilterInputs(run, runBuffers, filterStages[count]);
        batch[count++] = v;
      }
      FilterRun runs[kFilterBatch * kVoiceFilters];
      int runCount = 0;
      // Each voice adds none, one or two runs to the shared array, which has room for two per
      // batch voice.
      for (int b = 0; b < count; ++b) runCount += batch[b]->filterRuns(filterStages[b], runs + runCount);
      FilterLanes::process(runs, runCount);
      for (int b = 0; b < count; ++b) {
        Voice* voice = batch[b];
        voice->mixFilterOutputs(filterStages[b], left + t, right + t);
        if (!voice->finished) continue;
        // Returned as a walk a sample at a time returns them: the earlier sample first, then in
        // list order.
        const int32_t rendered = filterStages[b].length;
        int32_t k = finishedCount++;
        // Insertion by samples rendered; the strict > keeps equal counts in list order. If A,
        // first in the list, finished at sample 100 and B at 40, B returns first.
        while (k > 0 && finishedVoices[k - 1].samples > rendered) {
          finishedVoices[k] = finishedVoices[k - 1];
          --k;
        }
        finishedVoices[k] = {rendered, voice};
      }
    }
    // Finished voices are returned only now, after every batch has walked the list.
    for (int32_t k = 0; k < finishedCount; ++k) returnVoice(finishedVoices[k].voice);
    t += run;
  }
}

}  // namespace morvo

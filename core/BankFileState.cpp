#include "core/BankFileState.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "patch/ChunkStream.h"
#include "patch/ProgramBank.h"

namespace morvo {
namespace {

constexpr uint64_t kFnvOffset = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;

uint64_t mix(uint64_t hash, const uint8_t* bytes, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) hash = (hash ^ bytes[i]) * kFnvPrime;
  return hash;
}

// The bank's name and its programs' stored forms, each saved into `scratch`; 0 when one does
// not fit.
uint64_t hashBank(const ProgramBank& bank, std::vector<uint8_t>& scratch) {
  uint64_t hash = kFnvOffset;
  const char* name = bank.getName();
  hash = mix(hash, reinterpret_cast<const uint8_t*>(name), std::strlen(name) + 1);
  for (int i = 0; i < kNumPrograms; ++i) {
    ChunkWriter cursor(scratch.data(), scratch.size());
    if (!bank.getProgram(i)->save(cursor) || cursor.failed()) return 0;
    hash = mix(hash, scratch.data(), cursor.offset());
  }
  return hash == 0 ? 1 : hash;  // 0 means none
}

std::size_t largestProgram(const ProgramBank& bank) {
  int largest = 0;
  for (int i = 0; i < kNumPrograms; ++i)
    largest = std::max(largest, bank.getProgram(i)->getSize(kFormatVersion));
  return std::size_t(largest);
}

}  // namespace

uint64_t BankFileState::fingerprintOfOwnBank() {
  // The room is found under the engine lock and allocated outside it, so a playing audio thread
  // never waits on the allocator; should a program grow meanwhile, it is measured again.
  const ProgramBank& bank = bank_;
  std::vector<uint8_t> scratch;
  for (int attempt = 0; attempt < 8; ++attempt) {
    std::size_t size = 0;
    {
      std::lock_guard<std::recursive_mutex> lock(engineLock_);
      size = largestProgram(bank);
    }
    try {
      scratch.assign(size, 0);
    } catch (const std::bad_alloc&) {
      return 0;
    }
    std::lock_guard<std::recursive_mutex> lock(engineLock_);
    if (largestProgram(bank) <= size) return hashBank(bank, scratch);
  }
  return 0;
}

void BankFileState::markSaved() {
  bankEdited_.store(false, std::memory_order_relaxed);
  editPatchEdited_.store(false, std::memory_order_relaxed);
  fromAutosave_.store(false, std::memory_order_relaxed);
}

void BankFileState::markReadFromAutosave(bool unsaved) {
  markSaved();
  fromAutosave_.store(true, std::memory_order_relaxed);
  autosaveUnsaved_.store(unsaved, std::memory_order_relaxed);
}

bool BankFileState::hasUnsavedChanges() const {
  return bankEdited_.load(std::memory_order_relaxed) || editPatchEdited_.load(std::memory_order_relaxed) ||
         (fromAutosave_.load(std::memory_order_relaxed) && autosaveUnsaved_.load(std::memory_order_relaxed));
}

std::optional<bool> BankFileState::unsavedToRemember() const {
  // The edit patch's own changes are written into the bank with it at close.
  if (bankEdited_.load(std::memory_order_relaxed) || editPatchEdited_.load(std::memory_order_relaxed))
    return true;
  if (fromAutosave_.load(std::memory_order_relaxed)) return std::nullopt;
  return false;
}

}  // namespace morvo

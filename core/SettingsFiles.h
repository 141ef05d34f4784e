#pragma once
// The settings files that hold one envelope (".env") or one additive spectrum (".add"), for
// blocks that need not belong to a synthesizer (the editor's clipboard, the sysex import's
// templates). Both are 32-bit big-endian: a four-character magic, the format version, then the
// block's stored form at that version. The older forms without a version field ("MRVE",
// "MRVA") are read as version 10. The synthesizer's own file commands are in FileCommands.
//
// Readers read the whole file and check it before the block changes: a file that cannot be
// read, has another magic, ends early or holds a segment count outside 1..capacity shows a box
// (message 7, 8 or 1, with the path where there is one) and leaves the block as it was.
// Writers replace the file atomically; a file that cannot be created shows message 7 with the
// path, a failed write message 6.
//
// Threads: the GUI thread or the thread of an import, never the audio thread (file I/O and
// boxes). Locks: `lock`, when given, is held only while the block takes or gives its content;
// pass the synthesizer's engine lock for a block of its edit patch.
#include <cstdint>
#include <mutex>

namespace morvo {

class Envelope;
class AdditiveBlock;

inline constexpr char kEnvelopeMagic[5] = "MRVe";
inline constexpr char kOldEnvelopeMagic[5] = "MRVE";
inline constexpr char kAdditiveMagic[5] = "MRVa";
inline constexpr char kOldAdditiveMagic[5] = "MRVA";
inline constexpr char kSequencerMagic[5] = "MRVs";
inline constexpr char kEffectMagic[5] = "MRVf";
// The version the readers assume for the old forms without a version field.
inline constexpr int32_t kOldSettingsFileVersion = 10;

// True when the envelope was loaded. Announces nothing: the caller does.
bool loadEnvelopeFile(const char* path, Envelope& envelope, std::recursive_mutex* lock = nullptr);
bool writeEnvelopeFile(const char* path, const Envelope& envelope, std::recursive_mutex* lock = nullptr);

// True when the spectrum was loaded. Announces nothing (FileCommands::loadAdditiveFile does).
bool readAdditiveFile(const char* path, AdditiveBlock& block, std::recursive_mutex* lock = nullptr);
bool writeAdditiveFile(const char* path, const AdditiveBlock& block, std::recursive_mutex* lock = nullptr);

}  // namespace morvo

#pragma once
// Whole files replaced atomically: written under a temporary name beside the target and renamed
// over it once complete, so a failed or interrupted save never leaves a half-written file where
// a good one was.
//
// Threads: any but the audio thread (file I/O). Locks: none.
#include <cstddef>
#include <cstdio>
#include <functional>

namespace morvo {

enum class FileWriteResult {
  Written,
  CannotCreate,  // the temporary file could not be made beside the target
  WriteFailed,   // a write, flush or the final rename failed; the target is as it was
};

// Runs `write` on a new temporary file in the target's folder, then renames it over `path`. A
// link at `path` is written through: its target is replaced, in the target's folder. The
// temporary is hidden (".<name>.tmp<pid>-..."), and after a save the stale temporaries that
// dead writers of the same file left are removed.
// The new file keeps the permissions of the file it replaces, or gets 0666 less the umask when
// there was none. `write` returns false to give up (the target is left as it was).
FileWriteResult writeFileAtomically(const char* path, const std::function<bool(std::FILE*)>& write);
FileWriteResult writeFileAtomically(const char* path, const void* data, std::size_t size);
// Removes the temporary files that writers of `path` left when their process died during a
// write: hidden, named exactly as ours are (".<name>.tmp<pid>-<count>-<salt>") for this file,
// and of a process that is gone. Every other file is left alone, whatever its name looks like.
void removeStaleTemporaries(const char* path);

}  // namespace morvo

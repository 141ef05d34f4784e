/*
 * Decides from environment variables whether a desktop is present, and hands an address to
 * xdg-open in a child process that a detached thread reaps.
 */
#include "platform/os/Desktop.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace morvo {
namespace {

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  // Unset, empty and "0" count as off; any other value, "false" included, counts as on.
  return v && v[0] && std::strcmp(v, "0") != 0;
}

}  // namespace

bool hasDesktop() {
  if (envFlag("MORVO_HEADLESS")) return false;
  return envFlag("DISPLAY") || envFlag("WAYLAND_DISPLAY");
}

bool openWithDesktop(const char* address) {
  if (!address || !*address || !hasDesktop()) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's standard streams go to /dev/null, so its output never mixes with the host's.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // none of the host's descriptors
  char program[] = "xdg-open";
  char* argv[] = {program, const_cast<char*>(address), nullptr};
  pid_t pid = 0;
  // posix_spawnp looks the program up in PATH. A nonzero result means it could not be started; its
  // exit status is never checked.
  const int rc = posix_spawnp(&pid, program, &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reaped in the background, so no zombie stays with the host.
  std::thread([pid] {
    int status = 0;
    waitpid(pid, &status, 0);
  }).detach();
  return true;
}

}  // namespace morvo

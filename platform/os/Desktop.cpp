#include "platform/os/Desktop.h"

#include <cstdlib>
#include <cstring>

namespace morvo {
namespace {

bool envFlag(const char* name) {
  const char* v = std::getenv(name);
  return v && v[0] && std::strcmp(v, "0") != 0;
}

}  // namespace

bool hasDesktop() {
  if (envFlag("MORVO_HEADLESS")) return false;
  return envFlag("DISPLAY") || envFlag("WAYLAND_DISPLAY");
}

}  // namespace morvo

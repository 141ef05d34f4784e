// Fontconfig keeps its caches until the process ends (cairo's text drawing loads them);
// those are not leaks of ours.
extern "C" __attribute__((visibility("default"), used)) const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n";
}

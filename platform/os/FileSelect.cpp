/*
 * Turns a VST 2 file-select record into a dialog request and picks the backend that answers it:
 * the backend installed through setFileDialogBackend, else a zenity or kdialog child process found
 * on PATH, else the fallback backend. Backends are held in atomics so that any thread can swap
 * them. Return buffers that runFileSelector allocates are tracked under a mutex, so
 * releaseFileSelector frees only those. selectFile builds a record on the stack and points a
 * thread-local Selection at the command, so that inner calls know whether its dialog or
 * missing-dialog message already happened; it offers the host's selector first.
 */
#include "platform/os/FileSelect.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/os/Desktop.h"
#include "platform/os/ErrorMessages.h"
#include "platform/os/MessageBox.h"

extern char** environ;

namespace morvo {
namespace {

constexpr int kDefaultReturnSize = 1024;
// How long a dialog program is waited for between two looks at the program's own state.
constexpr int kDialogSliceMs = 50;

// Ends a dialog program that is no longer wanted: asked first, then killed, and reaped.
void endChild(pid_t pid) {
  ::kill(pid, SIGTERM);
  int status = 0;
  // Gives the program 20 waits of 25 ms, about half a second, to exit after SIGTERM. A waitpid
  // error other than EINTR means there is no child left to reap.
  for (int i = 0; i < 20; ++i) {
    const pid_t r = ::waitpid(pid, &status, WNOHANG);
    if (r == pid || (r < 0 && errno != EINTR)) return;
    ::usleep(25000);
  }
  ::kill(pid, SIGKILL);
  // Blocks until the killed child is reaped, retrying only on EINTR.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
}

// Read with acquire and written with release, so a backend set on one thread is seen whole by the
// thread that calls it.
std::atomic<FileDialogBackend*> installedBackend{nullptr};
std::atomic<FileDialogBackend*> fallbackBackend{nullptr};

// Return buffers that runFileSelector allocated, so that release frees only those.
std::mutex allocatedMutex;
// Each pointer here came from malloc and is freed once, by releaseFileSelector.
std::vector<char*> allocatedBuffers;

std::string boundedText(const char* text, std::size_t field) {
  // strnlen stops at the field size, so a fixed char field without a terminating zero is read only
  // up to its end.
  return text ? std::string(text, strnlen(text, field)) : std::string();
}

// An extension usable as a filter pattern: letters, digits and a few safe marks.
bool plainExtension(const std::string& ext) {
  if (ext.empty()) return false;
  // Any other character, such as '*' or a space, would alter the pattern built from it, so such a
  // type gets no filter.
  for (char c : ext)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '+')) return false;
  return true;
}

// The file command running on this thread (one selectFile call): a host may answer it with our
// own dialog (the standalone program does), and the command must still make one dialog, or one
// message when there is none.
struct Selection {
  bool ranDialog = false;
  bool toldNoDialog = false;
};
// Null outside selectFile. The scope below points it at the current command's Selection and
// restores the outer one afterwards, so nested selectFile calls each keep their own.
thread_local Selection* tSelection = nullptr;

class SelectionScope {
 public:
  explicit SelectionScope(Selection& s) : previous_(tSelection) { tSelection = &s; }
  ~SelectionScope() { tSelection = previous_; }
  SelectionScope(const SelectionScope&) = delete;
  SelectionScope& operator=(const SelectionScope&) = delete;

 private:
  Selection* previous_;
};

constexpr const char* kNoDialogText =
    "No file dialog can be shown: neither zenity nor kdialog is installed.\n"
    "Please install one of them (for example the package zenity) to load and save files.";

std::optional<std::string> runDefaultDialog(const FileDialogRequest& request) {
  // Headless, nothing is shown and nothing is chosen, and no message appears.
  if (!hasDesktop()) return std::nullopt;
  if (std::unique_ptr<DesktopFileDialog> dialog = DesktopFileDialog::find()) return dialog->choose(request);
  if (FileDialogBackend* own = fallbackBackend.load(std::memory_order_acquire)) return own->choose(request);
  // Without a word the command would seem to do nothing.
  if (!tSelection || !tSelection->toldNoDialog)
    showMessageBox("Morvo Error", kNoDialogText, BoxKind::Warning);
  // Records the message so that a second attempt within the same selectFile call stays silent;
  // without a Selection, every call shows it.
  if (tSelection) tSelection->toldNoDialog = true;
  return std::nullopt;
}

// The last path component has no '.' (a leading dot names a hidden file, not an extension).
bool hasNoExtension(const char* path) {
  const char* slash = std::strrchr(path, '/');
  const char* leaf = slash ? slash + 1 : path;
  const char* dot = std::strrchr(leaf, '.');
  // For "/a/.hidden" dot equals leaf, so there is no extension; "/a/b.c" has one; "/a.b/c" has
  // none, because only the leaf is searched.
  return dot == nullptr || dot == leaf;
}

// The environment a dialog program needs to reach the desktop, and nothing the host set for
// its own use (library paths, preloads).
std::vector<std::string> cleanEnvironment() {
  static const char* const keep[] = {"DISPLAY",
                                     "WAYLAND_DISPLAY",
                                     "XAUTHORITY",
                                     "XDG_RUNTIME_DIR",
                                     "DBUS_SESSION_BUS_ADDRESS",
                                     "HOME",
                                     "PATH",
                                     "LANG",
                                     "LC_ALL",
                                     "LC_MESSAGES",
                                     "LC_CTYPE",
                                     "XDG_CURRENT_DESKTOP"};
  std::vector<std::string> env;
  for (const char* name : keep)
    if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
  return env;
}

// The pointers point into the strings, so texts must outlive the result and must not be resized
// while it is used. The trailing null ends the vector as exec expects.
std::vector<char*> pointers(std::vector<std::string>& texts) {
  std::vector<char*> out;
  for (std::string& t : texts) out.push_back(t.data());
  out.push_back(nullptr);
  return out;
}

}  // namespace

void setFileDialogBackend(FileDialogBackend* backend) {
  installedBackend.store(backend, std::memory_order_release);
}

void setFallbackFileDialog(FileDialogBackend* backend) {
  fallbackBackend.store(backend, std::memory_order_release);
}

// exchange swaps in the new backend and returns the old one in a single step, so the destructor
// restores exactly that one; nested scopes must end in reverse order.
ScopedFileDialogBackend::ScopedFileDialogBackend(FileDialogBackend& backend)
    : previous_(installedBackend.exchange(&backend, std::memory_order_acq_rel)) {}

ScopedFileDialogBackend::~ScopedFileDialogBackend() { setFileDialogBackend(previous_); }

std::optional<std::string> ScriptedFileDialog::choose(const FileDialogRequest& request) {
  std::lock_guard<std::mutex> lock(mutex_);
  requests_.push_back(request);
  if (answers_.empty()) return std::nullopt;
  std::optional<std::string> answer = answers_.front();
  answers_.erase(answers_.begin());
  return answer;
}

void ScriptedFileDialog::pushAnswer(std::optional<std::string> path) {
  std::lock_guard<std::mutex> lock(mutex_);
  answers_.push_back(std::move(path));
}

std::vector<FileDialogRequest> ScriptedFileDialog::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::unique_ptr<DesktopFileDialog> DesktopFileDialog::find() {
  const char* path = std::getenv("PATH");
  if (!path) return nullptr;
  const std::pair<const char*, Tool> tools[] = {{"zenity", Tool::Zenity}, {"kdialog", Tool::Kdialog}};
  for (const auto& [name, tool] : tools) {
    std::string dirs = path;
    std::size_t start = 0;
    // The <= lets an empty last entry after a trailing ':' be visited; empty entries are skipped
    // below.
    while (start <= dirs.size()) {
      std::size_t end = dirs.find(':', start);
      if (end == std::string::npos) end = dirs.size();
      const std::string dir = dirs.substr(start, end - start);
      if (!dir.empty() && dir[0] == '/') {  // never a folder relative to the host's
        const std::string candidate = dir + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0)
          return std::make_unique<DesktopFileDialog>(candidate, tool);
      }
      start = end + 1;
    }
  }
  return nullptr;
}

std::vector<std::string> DesktopFileDialog::arguments(const FileDialogRequest& request) const {
  // The display name must not carry the programs' own filter separators.
  std::string name = request.filterName;
  std::replace_if(
      name.begin(), name.end(), [](char c) { return c == '|' || c == '\n'; }, ' ');
  std::vector<std::string> args;
  if (tool_ == Tool::Zenity) {
    args = {program_, "--file-selection", "--title=" + request.title};
    if (request.save) {
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
    }
    if (!request.initialFolder.empty()) args.push_back("--filename=" + request.initialFolder + "/");
    if (!request.filterPattern.empty())
      args.push_back("--file-filter=" + name + " | " + request.filterPattern);
  } else {
    std::string folder = request.initialFolder.empty() ? "." : request.initialFolder;
    if (folder[0] == '-') folder = "./" + folder;  // never read as an option
    args = {program_, "--title", request.title, request.save ? "--getsavefilename" : "--getopenfilename",
            folder};
    // kdialog's filter is "pattern|name", the reverse of zenity's "name | pattern", for example
    // "*.ext|Bank (*.ext)".
    if (!request.filterPattern.empty()) args.push_back(request.filterPattern + "|" + name);
  }
  return args;
}

std::optional<std::string> DesktopFileDialog::choose(const FileDialogRequest& request) {
  if (modalDialogsEnded()) return std::nullopt;
  std::vector<std::string> args = arguments(request);
  std::vector<std::string> env = cleanEnvironment();
  std::vector<char*> argv = pointers(args);
  std::vector<char*> envp = pointers(env);

  int out[2];
  // O_CLOEXEC keeps both ends out of any other child; the write end reaches this child only
  // through the dup2 onto descriptor 1.
  if (::pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // none of the host's descriptors
  pid_t pid = 0;
  // posix_spawn, not posix_spawnp: program_ is the full path that find resolved, and the child
  // sees only the cleaned environment.
  const int spawned = ::posix_spawn(&pid, program_.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  if (spawned != 0) {
    ::close(out[0]);
    return std::nullopt;
  }
  // Read in slices, so the program's other windows keep painting and a quit ends the dialog.
  std::string answer;
  char buffer[4096];
  bool ended = false;
  // The write end was closed in this process above, so read returns 0 once the child exits or
  // closes its output, and that ends the loop.
  for (;;) {
    runModalWaitHook();
    if (modalDialogsEnded()) {
      ended = true;
      break;
    }
    pollfd p{out[0], POLLIN, 0};
    // poll waits at most 50 ms, so the hook and the ended check run at least once per slice while
    // the dialog is open.
    const int ready = ::poll(&p, 1, kDialogSliceMs);
    if (ready < 0 && errno != EINTR) break;
    if (ready <= 0) continue;
    const ssize_t n = ::read(out[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Once the answer holds 64 KiB or more, further output is read and dropped, so the pipe keeps
    // draining.
    if (answer.size() < 65536) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(out[0]);
  int status = 0;
  if (ended) {
    endChild(pid);
    return std::nullopt;
  }
  while (::waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return std::nullopt;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  const std::size_t eol = answer.find('\n');
  if (eol != std::string::npos) answer.resize(eol);
  if (answer.empty()) return std::nullopt;
  return answer;
}

int runFileSelector(VstFileSelect* record, void* parentWindow) {
  if (!record) return 0;
  int size = record->sizeReturnPath;
  if (!record->returnPath) {
    char* buffer = static_cast<char*>(std::malloc(kDefaultReturnSize));
    if (!buffer) {
      showError(MessageId::OutOfMemory, BoxKind::Warning, "Morvo Error");
      return 0;
    }
    {
      std::lock_guard<std::mutex> lock(allocatedMutex);
      // Recorded before it is handed out, so releaseFileSelector can tell it from a caller's
      // buffer and free it.
      allocatedBuffers.push_back(buffer);
    }
    record->returnPath = buffer;
    record->sizeReturnPath = size = kDefaultReturnSize;
  }
  if (size < 1) return 0;  // no room even for an empty answer
  record->returnPath[0] = '\0';

  FileDialogRequest request;
  request.parentWindow = parentWindow;
  request.title = boundedText(record->title, sizeof record->title);
  request.initialFolder = boundedText(record->initialPath, static_cast<std::size_t>(-1));
  // With nbFileTypes 0, type 0 is still used when fileTypes is set.
  const int count = std::max(record->nbFileTypes, 1);
  if (record->fileTypes && record->type >= 0 && record->type < count) {
    const VstFileType& type = record->fileTypes[record->type];
    const std::string ext = boundedText(type.dosType, sizeof type.dosType);
    // A type whose dosType fails plainExtension gets no filter and no default extension, so no
    // extension is added on save either.
    if (plainExtension(ext)) {
      request.filterName = boundedText(type.name, sizeof type.name) + " (*." + ext + ")";
      request.filterPattern = "*." + ext;
      request.defaultExtension = ext;
    }
  }
  if (record->command == vst::kVstFileLoad) {
    request.save = false;
  } else if (record->command == vst::kVstFileSave) {
    request.save = true;
  } else {
    return 0;
  }

  // Set before the backend runs, so selectFile knows this command's dialog happened even when
  // nothing is chosen.
  if (tSelection) tSelection->ranDialog = true;
  FileDialogBackend* backend = installedBackend.load(std::memory_order_acquire);
  const std::optional<std::string> chosen = backend ? backend->choose(request) : runDefaultDialog(request);
  // The path needs room for its zero: with size 1024, a path of 1023 bytes fits and one of 1024 is
  // refused.
  if (!chosen || chosen->empty() || chosen->size() >= static_cast<std::size_t>(size)) return 0;
  std::memcpy(record->returnPath, chosen->c_str(), chosen->size() + 1);
  // The dialog asked about the name as typed; the name saved to may be longer.
  if (request.save && !request.defaultExtension.empty() &&
      !addTypeExtension(record->returnPath, size, record->fileTypes[record->type])) {
    // When the user declines to replace the longer name, the record is left empty and nothing
    // counts as chosen.
    record->returnPath[0] = '\0';
    return 0;
  }
  return 1;
}

bool addTypeExtension(char* path, int size, const VstFileType& type) {
  if (!path || size <= 0) return true;
  const std::string extension = boundedText(type.dosType, sizeof type.dosType);
  const std::size_t length = strnlen(path, static_cast<std::size_t>(size));
  // Each of these cases leaves the path unchanged and returns true. With size 12, "/a/preset" (9
  // bytes) and the extension "ext" give 9 + 1 + 3 = 13, which is not below 12, so nothing is
  // added.
  if (!plainExtension(extension) || length == 0 || length >= static_cast<std::size_t>(size) ||
      !hasNoExtension(path) || length + 1 + extension.size() >= static_cast<std::size_t>(size))
    return true;
  const std::string longer = std::string(path, length) + "." + extension;
  if (::access(longer.c_str(), F_OK) == 0) {
    const std::string question = "\"" + longer + "\" already exists.\nDo you want to replace it?";
    if (showMessageBox("Morvo", question.c_str(), BoxKind::Confirm) != BoxAnswer::Yes) return false;
  }
  std::memcpy(path, longer.c_str(), longer.size() + 1);
  return true;
}

int releaseFileSelector(VstFileSelect* record) {
  if (!record || !record->returnPath) return 1;
  std::lock_guard<std::mutex> lock(allocatedMutex);
  const auto it = std::find(allocatedBuffers.begin(), allocatedBuffers.end(), record->returnPath);
  // A buffer the caller supplied is not in the list, so it, the record's pointer and its size are
  // all left untouched.
  if (it != allocatedBuffers.end()) {
    std::free(*it);
    allocatedBuffers.erase(it);
    record->returnPath = nullptr;
    record->sizeReturnPath = 0;
  }
  return 1;
}

VstFileType makeFileType(const char* name, const char* extension) {
  VstFileType type;
  // Zeroed first, so every field stays terminated: put copies at most size - 1 bytes.
  std::memset(&type, 0, sizeof type);
  auto put = [](char* field, std::size_t size, const std::string& text) {
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
  };
  const std::string ext = extension ? extension : "";
  put(type.name, sizeof type.name, name ? name : "");
  put(type.macType, sizeof type.macType, "." + ext);
  put(type.dosType, sizeof type.dosType, ext);
  put(type.unixType, sizeof type.unixType, ext);
  put(type.mimeType1, sizeof type.mimeType1, ext);
  put(type.mimeType2, sizeof type.mimeType2, ext);
  return type;
}

bool selectFile(void* parentWindow, int command, const char* title, const char* initialFolder,
                char* returnPath, int sizeReturnPath, const VstFileType& fileType, HostFileSelector* host) {
  VstFileSelect record;
  // Zeroed, so the title is terminated and every field not set below is 0 or null.
  std::memset(&record, 0, sizeof record);
  VstFileType type = fileType;
  std::string folder = initialFolder ? initialFolder : "";
  record.command = command;
  record.type = vst::kVstFileType;
  record.nbFileTypes = 1;
  record.fileTypes = &type;
  // Cut to one byte short of the title field, whose last byte stays zero from the memset.
  const std::string text = boundedText(title, sizeof record.title - 1);
  std::memcpy(record.title, text.data(), text.size());
  // folder holds its own copy of the caller's text, so the record's pointer stays valid for the
  // whole call; a null folder stays null.
  record.initialPath = initialFolder ? folder.data() : nullptr;
  record.returnPath = returnPath;
  record.sizeReturnPath = sizeReturnPath;
  Selection selection;
  SelectionScope scope(selection);
  if (host && host->openFileSelector(record)) {
    const bool chosen = record.returnPath && record.returnPath[0] != '\0';
    host->closeFileSelector(record);
    return chosen;
  }
  // A host that answered "no" after it ran our own dialog (the standalone program answers with
  // runFileSelector's result) has shown this command's dialog, or its message, already.
  if (selection.ranDialog) return false;
  const bool chosen = runFileSelector(&record, parentWindow) == 1;
  releaseFileSelector(&record);
  return chosen;
}

}  // namespace morvo

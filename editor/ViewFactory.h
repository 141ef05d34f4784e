#pragma once
// The views a skin's layout file names, created by class name.
//
// How a view class joins: give it a constructor (CControlListener* listener, long tag) and add
// one line for it to registerAllViews() in editor/ViewRegistry.cpp:
//     factory.add<Tabs>("Tabs");
// The registration is an explicit call, not a static initialiser in the class's own file: a
// static library drops object files that nothing references, and their registrars with them.
//
// What a created view then receives, in this order (all through notify with the sender
// kControlMessageSender, see editor/ControlMessage.h):
// 1. {2, the editor, the instance name}: apply the skin. The view is in no container yet, so it
//    must not look for its frame, editor or synthesizer; it reads its section through the
//    editor's skin look-ups (skinLookupOf) and sizes itself (applySkinOffset).
// 2. It is added to its page (or to the frame) and bound under its tag in the editor.
// 3. By tag: 0..207 (a parameter): default, minimum, maximum and wheel step are set, then the
//    value arrives with setValue; 208..432 (a data block): {3, the synthesizer, the block};
//    kFirstCommandTag and up (a command): {1} (refresh). A "params" list binds more blocks with more code-3
//    messages. Other tags receive nothing.
// 4. From then on: {0, block number} when a bound block changed (and on every refresh of all
//    controls), {1} on refreshes, {4, first, second} when its page broadcasts a selection, {5,
//    result} when it owned the popup page that closes. setValue (parameter tags) whenever the
//    parameter changes. Every message and setValue arrives on the GUI thread.
//
// Threads: registration and creation on the GUI thread (registerAllViews runs once, before the
// first editor exists). Locks: none.
#include <cstdint>
#include <map>
#include <new>
#include <string>
#include <vector>

namespace morvo {

class CControlListener;
class CView;

// Makes a view of one class with the editor as its listener; none when memory runs out. The
// tag of "MainFrame" carries the host's parent window.
using ViewCreator = CView* (*)(CControlListener* listener, intptr_t tag);

class ViewFactory {
 public:
  // The process-wide map, made on first use.
  static ViewFactory& instance();

  // A later registration of the same name replaces the earlier.
  void add(const std::string& name, ViewCreator creator) { creators_[name] = creator; }
  template <class T>
  void add(const std::string& name) {
    add(name, [](CControlListener* listener, intptr_t tag) -> CView* {
      return new (std::nothrow) T(listener, static_cast<long>(tag));
    });
  }
  void remove(const std::string& name) { creators_.erase(name); }
  bool has(const std::string& name) const { return creators_.count(name) != 0; }
  // Every registered name, in name order (for tools that go through all classes).
  std::vector<std::string> names() const;

  // None for a name that is not registered, else the creator's result.
  CView* create(const std::string& name, CControlListener* listener, intptr_t tag) const;

 private:
  std::map<std::string, ViewCreator> creators_;
};

// Registers every view class of the editor (once; later calls do nothing).
void registerAllViews();

}  // namespace morvo

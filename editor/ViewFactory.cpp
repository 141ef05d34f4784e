/*
 * Holds the single map from names to creators that layouts build views through. create looks up a
 * name and calls its creator.
 */
#include "editor/ViewFactory.h"

namespace morvo {

ViewFactory& ViewFactory::instance() {
  static ViewFactory factory;
  return factory;
}

CView* ViewFactory::create(const std::string& name, CControlListener* listener, intptr_t tag) const {
  auto it = creators_.find(name);
  // An unknown name gives null, the same result as a creator that ran out of memory.
  return it == creators_.end() ? nullptr : it->second(listener, tag);
}

std::vector<std::string> ViewFactory::names() const {
  std::vector<std::string> out;
  out.reserve(creators_.size());
  // The output follows the map's key order.
  for (const auto& entry : creators_) out.push_back(entry.first);
  return out;
}

}  // namespace morvo

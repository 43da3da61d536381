// The subscriber bookkeeping every update server needs, kept out of the interface.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "host/update_server.h"

namespace xemy {

class UpdateServerBase : public IUpdateServer {
 public:
  void Subscribe(IUpdateServerEvents* listener) override {
    if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end())
      listeners_.push_back(listener);
  }
  void Unsubscribe(IUpdateServerEvents* listener) override {
    listeners_.erase(std::remove(listeners_.begin(), listeners_.end(), listener), listeners_.end());
  }
  std::size_t SubscriberCount() const { return listeners_.size(); }

 protected:
  void RaiseStatusInitialize(std::int32_t lMaxValue) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusInitialize(lMaxValue); });
  }
  void RaiseStatusUpdate() {
    Deliver([](IUpdateServerEvents* l) { l->StatusUpdate(); });
  }
  void RaiseStatusInformation(const std::string& s) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusInformation(s); });
  }
  void RaiseStatusDetailInformation(const std::string& s) {
    Deliver([&](IUpdateServerEvents* l) { l->StatusDetailInformation(s); });
  }

 private:
  // A listener may let go (or others may) while an event is delivered: walk a copy, and skip
  // whoever is no longer subscribed when their turn comes.
  template <class F>
  void Deliver(F&& f) {
    const auto snapshot = listeners_;
    for (auto* l : snapshot)
      if (std::find(listeners_.begin(), listeners_.end(), l) != listeners_.end()) f(l);
  }
  std::vector<IUpdateServerEvents*> listeners_;
};

}  // namespace xemy

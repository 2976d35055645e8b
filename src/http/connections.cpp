// SPDX-License-Identifier: Apache-2.0
#include "http/connections.h"

#include <utility>

namespace kestrium::http {

Connections::Slot::Slot(std::shared_ptr<State> state, std::list<Entry>::iterator entry)
    : state_(std::move(state)), entry_(entry) {}

Connections::Slot::~Slot() {
  // CloseLeastNeeded has already taken a closing entry off the count; subtracting it again here
  // would let in more than max.
  if (!entry_->closing) --state_->open;
  state_->entries.erase(entry_);
}

void Connections::Slot::OnClose(std::function<void()> close) { entry_->close = std::move(close); }

void Connections::Slot::SetIdle(bool idle) { entry_->idle = idle; }

void Connections::Slot::Identified() { entry_->stranger = false; }

Connections::Connections(std::size_t max) : state_(std::make_shared<State>()) { state_->max = max; }

std::unique_ptr<Connections::Slot> Connections::Admit(bool stranger) {
  // With max 2 and two open, closing one brings the count to 1 and the newcomer makes it 2, though
  // the list holds three entries until the closed one's Slot is destroyed.
  if (state_->open >= state_->max && !CloseLeastNeeded()) return nullptr;
  state_->entries.push_back(Entry{.idle = false, .stranger = stranger, .closing = false, .close = {}});
  ++state_->open;
  return std::make_unique<Slot>(state_, std::prev(state_->entries.end()));
}

bool Connections::CloseLeastNeeded() {
  Entry* chosen = nullptr;
  for (Entry& entry : state_->entries) {
    // An entry whose OnClose has not been called yet cannot be ended, so it is passed over.
    if (entry.closing || !entry.close) continue;
    if (entry.stranger) {
      chosen = &entry;
      break;
    }
    // The first idle entry is kept, but the walk goes on, as a stranger further down the list
    // takes precedence.
    if (entry.idle && chosen == nullptr) chosen = &entry;
  }
  if (chosen == nullptr) return false;
  chosen->closing = true;
  --state_->open;
  // The connection's coroutine sees its operation fail and leaves the set when it ends.
  std::exchange(chosen->close, nullptr)();
  return true;
}

}  // namespace kestrium::http

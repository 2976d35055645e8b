// SPDX-License-Identifier: Apache-2.0
#include "http/connections.h"

#include <utility>

namespace kestrium::http {

Connections::Slot::Slot(std::shared_ptr<State> state, std::list<Entry>::iterator entry)
    : state_(std::move(state)), entry_(entry) {}

Connections::Slot::~Slot() {
  if (!entry_->closing) --state_->open;
  state_->entries.erase(entry_);
}

void Connections::Slot::OnClose(std::function<void()> close) { entry_->close = std::move(close); }

void Connections::Slot::SetIdle(bool idle) { entry_->idle = idle; }

Connections::Connections(std::size_t max) : state_(std::make_shared<State>()) { state_->max = max; }

std::unique_ptr<Connections::Slot> Connections::Admit() {
  if (state_->open >= state_->max && !CloseOldestIdle()) return nullptr;
  state_->entries.emplace_back();
  ++state_->open;
  return std::make_unique<Slot>(state_, std::prev(state_->entries.end()));
}

bool Connections::CloseOldestIdle() {
  for (Entry& entry : state_->entries) {
    if (!entry.idle || entry.closing || !entry.close) continue;
    entry.closing = true;
    --state_->open;
    // The connection's coroutine sees its read fail and leaves the set when it ends.
    std::exchange(entry.close, nullptr)();
    return true;
  }
  return false;
}

}  // namespace kestrium::http

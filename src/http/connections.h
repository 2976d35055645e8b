// SPDX-License-Identifier: Apache-2.0
// The client connections of one server, in accept order, within a bound: at the bound the oldest
// connection waiting for a request is closed to make room for a new one; when every connection
// has a request in progress the newcomer is refused. Used on the server's executor only.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace kestrium::http {

class Connections {
  struct Entry {
    bool idle = false;
    bool closing = false;
    std::function<void()> close;
  };
  struct State {
    std::size_t max = 0;
    std::size_t open = 0;  // entries not closing
    std::list<Entry> entries;
  };

 public:
  // One admitted connection; leaves the set when destroyed.
  class Slot {
   public:
    Slot(std::shared_ptr<State> state, std::list<Entry>::iterator entry);
    ~Slot();
    Slot(const Slot&) = delete;
    Slot& operator=(const Slot&) = delete;
    // How to end the connection when it is chosen to make room.
    void OnClose(std::function<void()> close);
    // True while the connection waits for a request (it may then be closed to make room).
    void SetIdle(bool idle);

   private:
    std::shared_ptr<State> state_;
    std::list<Entry>::iterator entry_;
  };

  explicit Connections(std::size_t max);

  // A place for a new connection, made by closing the oldest idle one when the set is full;
  // nullptr when the set is full of connections with a request in progress.
  std::unique_ptr<Slot> Admit();
  // Closes the oldest idle connection (to free a file descriptor, say); false when none is idle.
  bool CloseOldestIdle();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrium::http

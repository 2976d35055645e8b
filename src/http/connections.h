// SPDX-License-Identifier: Apache-2.0
// The client connections of one server, in accept order, within a bound. At the bound a connection
// is closed to make room for a new one: the oldest stranger's (a client not yet identified, see
// guard.h), else the oldest waiting for a request; when every connection is an identified client's
// with a request in progress, the newcomer is refused. Used on the server's executor only.
#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>

namespace kestrium::http {

class Connections {
  struct Entry {
    bool idle = false;
    bool stranger = false;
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
    // The client was identified: its connection is a stranger's no longer.
    void Identified();

   private:
    std::shared_ptr<State> state_;
    std::list<Entry>::iterator entry_;
  };

  explicit Connections(std::size_t max);

  // A place for a new connection (a stranger's, or one served as identified), made by closing a
  // connection when the set is full; nullptr when none may be closed.
  std::unique_ptr<Slot> Admit(bool stranger);
  // Closes the connection that is needed least (to free a file descriptor, say): the oldest
  // stranger's, else the oldest waiting for a request; false when none may be closed.
  bool CloseLeastNeeded();

 private:
  std::shared_ptr<State> state_;
};

}  // namespace kestrium::http

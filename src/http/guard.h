// SPDX-License-Identifier: Apache-2.0
// The guards a listener puts each request through before its route: checks of the request's head
// (who sends it, where it goes, how) that may refuse it with an answer of their own. A listener
// has one chain of them; the chain, not the session, knows what its listener serves.
#pragma once

#include "http/answer.h"

#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kestrium::http {

// What a guard sees of a request: its head, before any of its body is read.
class RequestHead {
 public:
  virtual ~RequestHead() = default;
  virtual std::string_view Method() const = 0;
  // The decoded path, without the query; meaningful only with a valid target.
  virtual std::string_view Path() const = 0;
  // The request target parses as a path (or an absolute address).
  virtual bool TargetValid() const = 0;
  virtual std::string_view Header(std::string_view name) const = 0;
  // How many fields named `name` the head carries.
  virtual std::size_t FieldCount(std::string_view name) const = 0;
  // A body follows the head (of any length but 0).
  virtual bool HasBody() const = 0;
  // The address the listener is bound to.
  virtual const boost::asio::ip::tcp::endpoint& Bound() const = 0;
};

class Guard {
 public:
  virtual ~Guard() = default;
  // Nothing when the request may go on; else the answer that refuses it.
  virtual std::optional<Answer> Check(const RequestHead& request) const = 0;
};

struct GuardVerdict {
  std::optional<Answer> refusal;
  // The request passed every guard that identifies its client (true when none does).
  bool identified = false;
  // A guard that identifies the client refused it: the connection is a stranger's and ends with
  // this answer.
  bool endConnection = false;
};

// A listener's guards, in order: those that identify the client first, then the others; the first
// that refuses answers the request.
//
// With guards that identify the client, a connection is a stranger's until one of its requests has
// passed them all: a stranger's connection is the first to be closed when a new connection needs
// its place, and a request they refuse ends its connection once the answer is written (within
// ServerLimits::strangerWriteTime). Without them every connection is served alike.
class GuardChain {
 public:
  GuardChain& Identify(std::unique_ptr<Guard> guard);
  GuardChain& Then(std::unique_ptr<Guard> guard);

  // New connections are strangers' until identified.
  bool Identifies() const { return !identify_.empty(); }
  GuardVerdict Check(const RequestHead& request) const;

 private:
  std::vector<std::unique_ptr<Guard>> identify_;
  std::vector<std::unique_ptr<Guard>> then_;
};

}  // namespace kestrium::http

// SPDX-License-Identifier: Apache-2.0
#include "http/connections.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kestrium::http {
namespace {

TEST(Connections, MakeRoomWithAStrangerFirstThenAConnectionWaitingForARequest) {
  Connections set(3);
  std::vector<std::string> closed;
  const auto admit = [&](bool stranger, std::string name) {
    auto slot = set.Admit(stranger);
    if (slot) slot->OnClose([&closed, name] { closed.push_back(name); });
    return slot;
  };
  auto idle = admit(false, "idle");
  idle->SetIdle(true);
  auto busy = admit(false, "busy");
  auto stranger = admit(true, "stranger");  // answering, not waiting: still the first to go
  auto second = admit(false, "second");
  EXPECT_EQ(closed, std::vector<std::string>{"stranger"});
  auto third = admit(true, "third");
  EXPECT_EQ(closed, (std::vector<std::string>{"stranger", "idle"}));
  // Identified, the newest is served like the others: every place is busy.
  third->Identified();
  EXPECT_EQ(admit(true, "refused"), nullptr);
  EXPECT_FALSE(set.CloseLeastNeeded());
  EXPECT_EQ(closed.size(), 2u);
}

}  // namespace
}  // namespace kestrium::http

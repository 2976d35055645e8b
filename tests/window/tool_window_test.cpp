// SPDX-License-Identifier: Apache-2.0
// The real program in its window, under a private Xvfb, on the fixed address.
#include "support/build_paths.h"
#include "support/fixed_port.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temporary_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace kestrium::test {
namespace {

using namespace std::chrono_literals;

TEST(ToolWindowTest, OpensOnItsPageWithTheVersionedTitleAndExitsWhenClosed) {
  ASSERT_TRUE(WaitForFixedPort()) << "127.0.0.1:38762 stayed taken";
  Xvfb xvfb;
  ASSERT_TRUE(xvfb.ok()) << xvfb.error();
  TemporaryFolder home;
  XConnection x(xvfb.display());
  ASSERT_TRUE(x.ok());

  ChildProcess tool(kToolExe, {}, WindowEnvironment(xvfb.display(), home.path()));
  std::optional<XWindow> window;
  const bool titled = WaitUntil(
      [&] {
        window = x.FindByPid(tool.pid());
        return window && x.Title(*window) == "Kestrium Tool V0.3.6-20220713";
      },
      60s);
  ASSERT_TRUE(titled) << (window ? "title: " + x.Title(*window) : "no window") << "\n" << tool.Stderr();
  const WindowGeometry geometry = x.Geometry(*window);
  EXPECT_EQ(geometry.width, 1400);
  EXPECT_EQ(geometry.height, 800);

  // The page drew its device table: the header row spans most of the window's width.
  constexpr unsigned long kTableHeader = 0xfafafa;
  const bool tableShown = WaitUntil([&] { return x.LongestRun(*window, kTableHeader) > 1000; }, 30s);
  EXPECT_TRUE(tableShown) << "longest table-header run: " << x.LongestRun(*window, kTableHeader);

  // The window's icons were restored into its data folder.
  const auto icon = home.path() / "XDG_DATA_HOME" / "kestrium-tool" / "resources" / "icon.png";
  EXPECT_TRUE(std::filesystem::exists(icon)) << icon;

  x.SendDeleteWindow(*window);
  EXPECT_EQ(tool.Wait(20s), 0) << tool.Stderr();
  // Closing the window ends the server with it.
  EXPECT_EQ(HttpGet(kFixedBase + "/api/v1/version").status, 0);
}

}  // namespace
}  // namespace kestrium::test

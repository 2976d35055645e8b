// The window module is looked for next to the running executable; a test executable has none.
#include "platform/platform.h"

#include <gtest/gtest.h>

namespace kestrium::platform {
namespace {

TEST(WindowModuleTest, MissingModuleIsAnErrorNamingIt) {
  WindowOptions options;
  options.url = "http://127.0.0.1:1/";
  const auto shown = RunWindow(options);
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().text.find("cannot load the window module"), std::string::npos) << shown.error().text;
  EXPECT_NE(shown.error().text.find(kWindowModuleName), std::string::npos) << shown.error().text;
}

}  // namespace
}  // namespace kestrium::platform

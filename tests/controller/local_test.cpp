#include "common/settings.h"
#include "controller/miner/local.h"
#include "support/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace kestrium::controller {
namespace {

using test::HttpGet;
using test::HttpPostJson;

class LocalHandlersTest : public testing::Test {
 protected:
  void TearDown() override { common::StoreCredentials(common::DefaultCredentials()); }

  test::TestServer server_{[](http::Engine& engine) {
    engine.Group("/api/v1/")
        .Get("version", Version)
        .Get("netInfo", NetInfo)
        .Get("open", Open)
        .Post("setAuthInfo", SetAuthInfo);
  }};
};

TEST_F(LocalHandlersTest, SetAuthInfoStoresTheTextForms) {
  struct Case {
    const char* body;
    const char* username;
    const char* password;
  };
  for (const Case& c : {Case{R"({"username":"root","password":"p\"w"})", "root", "p\"w"},
                        Case{R"({"username":"root"})", "root", "<nil>"},
                        Case{R"({"username":7,"password":true})", "7", "true"},
                        Case{R"({"username":null,"password":"","other":1})", "<nil>", ""}}) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthInfo"), c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    EXPECT_EQ(reply.body, R"({"code":200,"data":null,"message":"OK"})") << c.body;
    const common::Credentials stored = common::LoadCredentials();
    EXPECT_EQ(stored.username, c.username) << c.body;
    EXPECT_EQ(stored.password, c.password) << c.body;
  }
}

TEST_F(LocalHandlersTest, SetAuthInfoRefusesABodyThatDoesNotDecode) {
  common::StoreCredentials({"kept", "kept too"});
  for (const char* body : {"", "not json", "[1,2]", "{\"username\":"}) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthInfo"), body);
    EXPECT_EQ(reply.status, 400) << body;
    const auto envelope = nlohmann::json::parse(reply.body);
    EXPECT_EQ(envelope["code"], 500);
    EXPECT_EQ(envelope["message"], "ERROR");
    EXPECT_TRUE(envelope["data"].get<std::string>().starts_with("get parameter error:")) << reply.body;
  }
  EXPECT_EQ(common::LoadCredentials().username, "kept");
  EXPECT_EQ(common::LoadCredentials().password, "kept too");
}

TEST_F(LocalHandlersTest, VersionAndNetInfoEnvelopes) {
  EXPECT_EQ(HttpGet(server_.Url("/api/v1/version")).body,
            R"({"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"})");
  // Whatever this host's network is, the answer is an envelope with null or the three members.
  const auto envelope = nlohmann::json::parse(HttpGet(server_.Url("/api/v1/netInfo")).body);
  ASSERT_EQ(envelope["code"], 200) << envelope;
  if (!envelope["data"].is_null()) {
    EXPECT_TRUE(envelope["data"]["start"].is_string());
    EXPECT_TRUE(envelope["data"]["end"].is_string());
    EXPECT_TRUE(envelope["data"]["ones"].is_number_integer());
  }
}

}  // namespace
}  // namespace kestrium::controller

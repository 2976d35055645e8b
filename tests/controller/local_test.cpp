// SPDX-License-Identifier: Apache-2.0
#include "common/settings.h"
#include "controller/miner/local.h"
#include "support/capturing_sink.h"
#include "support/http_client.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

namespace kestrium::controller {
namespace {

using test::HttpGet;
using test::HttpPostJson;

// Serves the local handlers over real HTTP, with the settings reachable from the test through
// services_. A test can thus post a body and then read back what was stored.
class LocalHandlersTest : public testing::Test {
 protected:
  using Route = awaitable<void> (*)(const service::Services&, http::Context&);
  // Adapts a free handler function to the engine's handler type by binding services_. The lambda
  // holds this, so it must not be called after the fixture is gone.
  http::Handler with(Route route) {
    return [this, route](http::Context& ctx) { return route(services_, ctx); };
  }

  // Members are built in this order and destroyed in reverse: services_ needs lines_, and the
  // server's handlers need services_, so the server must stay last.
  test::CapturingSink lines_;
  service::Services services_{lines_};
  test::TestServer server_{[this](http::Engine& engine) {
    engine.Group("/api/v1/")
        .Get("version", with(Version))
        .Get("netInfo", with(NetInfo))
        .Get("open", with(Open))
        .Post("setAuthInfo", with(SetAuthInfo))
        .Post("setAuthList", with(SetAuthList));
  }};
};

TEST_F(LocalHandlersTest, SetAuthInfoStoresTheTextForms) {
  struct Case {
    const char* body;
    const char* username;
    const char* password;
  };
  // A missing member and a null both become the text "<nil>", while 7 and true become "7" and
  // "true". An empty text stays empty, and the unknown member "other" does not cause a refusal.
  for (const Case& c : {Case{R"({"username":"root","password":"p\"w"})", "root", "p\"w"},
                        Case{R"({"username":"root"})", "root", "<nil>"},
                        Case{R"({"username":7,"password":true})", "7", "true"},
                        Case{R"({"username":null,"password":"","other":1})", "<nil>", ""}}) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthInfo"), c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    EXPECT_EQ(reply.body, R"({"code":200,"data":null,"message":"OK"})") << c.body;
    // The rows share one settings object, so each row has to overwrite what the row before it
    // stored.
    const common::Credentials stored = services_.settings().LoadCredentials();
    EXPECT_EQ(stored.username, c.username) << c.body;
    EXPECT_EQ(stored.password, c.password) << c.body;
  }
}

TEST_F(LocalHandlersTest, SetAuthInfoRefusesABodyThatDoesNotDecode) {
  // A known pair is stored first, so that the checks after the loop can tell a refused body from
  // one that cleared or changed the credentials.
  services_.settings().StoreCredentials({"kept", "kept too"});
  for (const char* body : {"", "not json", "[1,2]", "{\"username\":"}) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthInfo"), body);
    // The HTTP status is 400 while the code inside the envelope is 500; the two are separate
    // values and both are checked.
    EXPECT_EQ(reply.status, 400) << body;
    const auto envelope = nlohmann::json::parse(reply.body);
    EXPECT_EQ(envelope["code"], 500);
    EXPECT_EQ(envelope["message"], "ERROR");
    // Only the start of the text is fixed here; what follows it depends on the decoder's own
    // wording for each body.
    EXPECT_TRUE(envelope["data"].get<std::string>().starts_with("get parameter error:")) << reply.body;
  }
  EXPECT_EQ(services_.settings().LoadCredentials().username, "kept");
  EXPECT_EQ(services_.settings().LoadCredentials().password, "kept too");
}

// The stored list as "user/password" texts.
std::vector<std::string> storedList(const common::Settings& settings) {
  std::vector<std::string> pairs;
  for (const auto& pair : *settings.LoadCredentialList()) pairs.push_back(pair.username + "/" + pair.password);
  return pairs;
}

TEST_F(LocalHandlersTest, SetAuthListReplacesTheListWhole) {
  // Exactly eight pairs, the largest list accepted. The last one has an empty username and a quote
  // in its password, so storedList shows it as /q"8.
  const std::string eight = R"({"list":[{"username":"u1","password":"p1"},{"username":"u2","password":"p2"},)"
                            R"({"username":"u3","password":"p3"},{"username":"u4","password":"p4"},)"
                            R"({"username":"u5","password":"p5"},{"username":"u6","password":"p6"},)"
                            R"({"username":"u7","password":"p7"},{"username":"","password":"q\"8"}]})";
  struct Case {
    std::string body;
    std::vector<std::string> stored;
  };
  // The rows run in order against the same settings, with 2, then 8, then 0 pairs. Appending or
  // merging would show up in the second row, and the last row shows that an empty list clears the
  // stored one. The first row also swaps the member order within a pair.
  const std::vector<Case> cases = {
      {R"({"list":[{"username":"root","password":"second"},{"password":"third","username":"admin"}]})",
       {"root/second", "admin/third"}},
      {eight, {"u1/p1", "u2/p2", "u3/p3", "u4/p4", "u5/p5", "u6/p6", "u7/p7", "/q\"8"}},
      {R"({"list":[]})", {}},
  };
  for (const Case& c : cases) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthList"), c.body);
    EXPECT_EQ(reply.status, 200) << c.body;
    EXPECT_EQ(reply.body, R"({"code":200,"data":null,"message":"OK"})") << c.body;
    EXPECT_EQ(storedList(services_.settings()), c.stored) << c.body;
  }
}

TEST_F(LocalHandlersTest, SetAuthListRefusesWhatIsNotAListOfUpTo8Pairs) {
  std::string nine = R"({"list":[)";
  // The comma goes before each pair but the first, which gives nine pairs, one above the limit.
  for (int i = 0; i < 9; ++i) nine += std::string(i ? "," : "") + R"({"username":"u","password":"p"})";
  nine += "]}";
  struct Case {
    std::string body;
    int status;
    std::string data;
  };
  const std::string notAList = R"(wrong credential list: "list" must be an array of {"username","password"})";
  // A body that decodes but has the wrong shape is answered with HTTP 200 and an exact text; note
  // that null falls in this group while [1] does not. Pairs are numbered from 1, so a bad second
  // pair is reported as "pair 2", even though the first was good. A pair with an additional member
  // is refused too. Rows without a text expect HTTP 400 and are checked by prefix.
  const std::vector<Case> cases = {
      {nine, 200, "wrong credential list: more than 8 pairs"},
      {R"({"list":[{"username":"u","password":"p"},{"username":"u"}]})", 200,
       R"(wrong credential list: pair 2 is not two texts "username" and "password")"},
      {R"({"list":[{"username":"u","password":7}]})", 200,
       R"(wrong credential list: pair 1 is not two texts "username" and "password")"},
      {R"({"list":[{"username":"u","password":"p","note":"x"}]})", 200,
       R"(wrong credential list: pair 1 is not two texts "username" and "password")"},
      {R"({"list":[["u","p"]]})", 200, R"(wrong credential list: pair 1 is not two texts "username" and "password")"},
      {R"({"list":{"username":"u","password":"p"}})", 200, notAList},
      {R"({"list":null})", 200, notAList},
      {"{}", 200, notAList},
      {"null", 200, notAList},
      {"[1]", 400, ""},
      {"not json", 400, ""},
  };
  // The list every refusal must leave as it was. In the row whose first pair is valid, this also
  // shows that a list is not stored in part.
  services_.settings().StoreCredentialList({{"kept", "as it was"}});
  for (const Case& c : cases) {
    const auto reply = HttpPostJson(server_.Url("/api/v1/setAuthList"), c.body);
    EXPECT_EQ(reply.status, c.status) << c.body;
    const auto envelope = nlohmann::json::parse(reply.body);
    EXPECT_EQ(envelope["code"], 500) << c.body;
    EXPECT_EQ(envelope["message"], "ERROR") << c.body;
    if (c.data.empty()) {
      EXPECT_TRUE(envelope["data"].get<std::string>().starts_with("get parameter error:")) << reply.body;
    } else {
      EXPECT_EQ(envelope["data"], c.data) << c.body;
    }
    // Checked after each row and not once at the end, so a failure names the body that changed the
    // list.
    EXPECT_EQ(storedList(services_.settings()), std::vector<std::string>{"kept/as it was"}) << c.body;
  }
}

TEST_F(LocalHandlersTest, VersionAndNetInfoEnvelopes) {
  EXPECT_EQ(HttpGet(server_.Url("/api/v1/version")).body,
            R"({"code":200,"data":{"version":"V0.3.6-20220713"},"message":"OK"})");
  // Whatever this host's network is, the answer is an envelope with null or the three members.
  const auto envelope = nlohmann::json::parse(HttpGet(server_.Url("/api/v1/netInfo")).body);
  ASSERT_EQ(envelope["code"], 200) << envelope;
  // A null is accepted because the host may have no usable network. When there is data, only the
  // types are checked, since the values differ from host to host.
  if (!envelope["data"].is_null()) {
    EXPECT_TRUE(envelope["data"]["start"].is_string());
    EXPECT_TRUE(envelope["data"]["end"].is_string());
    EXPECT_TRUE(envelope["data"]["ones"].is_number_integer());
  }
}

}  // namespace
}  // namespace kestrium::controller

// SPDX-License-Identifier: Apache-2.0
#include "kr5_site.h"

#include "boards.h"
#include "multipart.h"
#include "pool_change.h"
#include "reply.h"
#include "text.h"
#include "work_mode.h"

#include <openssl/evp.h>

#include <functional>
#include <map>

namespace kestrium::farmsim {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr std::string_view kLoginPath = "/api/v1/auth/login";
constexpr std::string_view kUpgradePath = "/api/v1/systemInfo/upgrade";
constexpr std::int64_t kTokenLifetime = 86400;

// The code in the body is separate from the HTTP status, which is given to JsonReply. The ordered
// type keeps the members in the order written here.
ordered_json envelope(unsigned code, ordered_json data, std::string_view message) {
  return {{"code", code}, {"data", std::move(data)}, {"message", message}};
}

ordered_json success(ordered_json data = nullptr) { return envelope(200, std::move(data), "success"); }
ordered_json failure(unsigned code, std::string_view message) { return envelope(code, nullptr, message); }

// Built by hand because this answer has no "data" member, which envelope would add as null.
Response unauthorized() { return JsonReply(ordered_json{{"code", 401}, {"message", "Unauthorized"}}, 401); }

// The prefix must match exactly, including case and the one space; the rest is the token.
bool authorized(const Machine& m, std::string_view authorization) {
  constexpr std::string_view kBearer = "Bearer ";
  return authorization.starts_with(kBearer) && ValidSession(m, authorization.substr(kBearer.size()));
}

// A member of a command body as text: strings as they are, numbers as written.
std::optional<std::string> textMember(const json& body, const char* name) {
  // A body that failed to parse is not an object, so it ends here like a missing member. So do
  // booleans, nulls and lists further down.
  if (!body.is_object() || !body.contains(name)) return std::nullopt;
  const json& v = body[name];
  if (v.is_string()) return v.get<std::string>();
  // Lets a client send 1 or "1" with the same result.
  if (v.is_number()) return v.dump();
  return std::nullopt;
}

// Does not throw: malformed text gives a discarded value, in which textMember finds nothing, so
// the handlers answer 400.
json parseBody(std::string_view body) { return json::parse(body, nullptr, false); }

// One endpoint: whether it needs a token and changes the machine (a command), and its answer.
struct Endpoint {
  std::string_view method;
  // Handle uses this for the commandFails fault alone. The token check goes by path, so the GET
  // endpoints need a token too.
  bool command;
  // Runs inside Farm::With, under the farm's lock: it must not block or call the farm's locking
  // methods.
  std::function<ordered_json(Machine&, const Request&)> answer;
};

ordered_json login(Machine& m, const Request& r) {
  const json body = parseBody(r.body);
  const auto user = textMember(body, "username");
  const auto password = textMember(body, "password");
  if (!user || !password) return failure(400, "invalid request body");
  // Checked before the login faults, so those show only with the right name and password.
  if (*user != m.webUser || *password != m.webPassword) return failure(403, "username or password error");
  // With both login faults on, this one wins; neither of them issues a session.
  if (m.faults.loginDataText) return success("ok");
  if (m.faults.loginNoToken) return success({{"expiresIn", kTokenLifetime}});
  return success({{"accessToken", IssueSession(m)}, {"expiresIn", kTokenLifetime}});
}

ordered_json tempAndSpeed(Machine& m, const Request&) {
  if (m.faults.tempNotObject) return success("sensor data unavailable");
  ordered_json data = ordered_json::object();
  // A machine without a temperature leaves the member out rather than sending null.
  if (m.temperature) data["temperature"] = *m.temperature;
  data["fanSpeed"] = FanSpeeds(m);
  return success(std::move(data));
}

ordered_json cpuMem(Machine& m, const Request&) {
  if (m.faults.cpuMemFails) return failure(500, "read system information failed");
  ordered_json data = {{"cpuUsage", 12.5}, {"memUsage", 41.2}};
  if (m.uptime) data["uptime"] = *m.uptime;
  return success(std::move(data));
}

ordered_json setWorkMode(Machine& m, const Request& r) {
  const json body = parseBody(r.body);
  const auto mode = textMember(body, "mode");
  const auto mask = textMember(body, "mask");
  if (!mode || !mask) return failure(400, "invalid parameter");
  // Mode and mask are passed on as text without a range check, and the answer is success whatever
  // becomes of them.
  ReceiveWorkMode(m, *mode, *mask, std::chrono::steady_clock::now());
  return success();
}

// Counts the command and restarts the uptime, if the machine reports one. It does not go through
// Reboots, as an upgrade does.
ordered_json reboot(Machine& m, const Request&) {
  ++m.rebootCount;
  if (m.uptime) m.uptime = 0;
  return success();
}

ordered_json setRedLedStatus(Machine& m, const Request& r) {
  const auto status = textMember(parseBody(r.body), "status");
  // A missing status is an empty optional, which differs from both texts and so is refused too.
  if (status != "0" && status != "1") return failure(400, "invalid parameter");
  m.led = status == "1";
  return success();
}

ordered_json changePool(Machine& m, const Request& r) {
  const json body = parseBody(r.body);
  std::array<Pool, 3> pools;
  for (std::size_t i = 0; i < pools.size(); ++i) {
    const std::string n = "pool" + std::to_string(i + 1);
    auto url = textMember(body, (n + "url").c_str());
    auto user = textMember(body, (n + "user").c_str());
    auto pwd = textMember(body, (n + "pwd").c_str());
    // All nine members, pool1url to pool3pwd, must be there before the machine is given any of
    // them. An empty text counts as present.
    if (!url || !user || !pwd) return failure(400, "invalid parameter");
    pools[i] = Pool{*url, *user, *pwd};
  }
  ReceivePools(m, pools, std::chrono::steady_clock::now());
  return success();
}

const std::map<std::string_view, Endpoint>& endpoints() {
  // Built on the first call and kept for good, so Handle may hold an iterator into it. The upgrade
  // path is absent: a POST goes to OpenStream, and other methods get the 404.
  static const std::map<std::string_view, Endpoint> kEndpoints = {
      {kLoginPath, {"POST", false, login}},
      {"/api/v1/systemInfo/tempAndSpeed", {"GET", false, tempAndSpeed}},
      {"/api/v1/systemInfo/cpuMem", {"GET", false, cpuMem}},
      {"/api/v1/cgminer/setWorkMode", {"POST", true, setWorkMode}},
      {"/api/v1/cgminer/reboot", {"POST", true, reboot}},
      {"/api/v1/systemInfo/setRedLedStatus", {"POST", true, setRedLedStatus}},
      {"/api/v1/cgminer/changePool", {"POST", true, changePool}},
  };
  return kEndpoints;
}

// The batch commands, whose running count the farm reports.
bool batchCommand(std::string_view path) {
  // changePool is a command too but is not counted.
  return path == "/api/v1/cgminer/setWorkMode" || path == "/api/v1/cgminer/reboot" ||
         path == "/api/v1/systemInfo/setRedLedStatus";
}

using DigestContext = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

// Takes a firmware upload as it streams in: hashes the "file" part, drops everything else.
class UpgradeSink final : public BodySink {
 public:
  UpgradeSink(Farm& farm, std::size_t machine, Reboots& reboots, const Request& head)
      : farm_(farm), machine_(machine), reboots_(reboots), digest_(EVP_MD_CTX_new(), EVP_MD_CTX_free) {
    // The request is recorded even if its token is refused. Token and faults are read once, at the
    // head of the upload, so later changes do not affect it.
    farm_.With(machine_, [&](Machine& m) {
      Record(m, std::string(kUpgradePath), LastRequestOf(head));
      authorized_ = authorized(m, head.authorization);
      faults_ = m.faults;
    });
    keepSettings_ = FormValue(head.query, "keepSettings");
    if (!digest_ || EVP_DigestInit_ex(digest_.get(), EVP_sha256(), nullptr) != 1) {
      throw std::runtime_error("no SHA-256 digest");
    }
    // The callbacks hold `this`, so the sink must stay at one address; OpenStream keeps it on the
    // heap.
    auto reader =
        MultipartReader::Open(head.contentType, {.begin = [this](const PartHeader& h) { beginPart(h); },
                                                 .data = [this](std::string_view d) { filePart(d); },
                                                 .end = [this] { inFile_ = false; }});
    if (reader) reader_.emplace(std::move(*reader));
    else error_ = reader.error().text;
  }

  void Write(std::string_view piece) override {
    // Returning early drops the bytes but lets the server read on to the end, where the client
    // gets its answer.
    if (!authorized_ || !reader_ || !error_.empty()) return;
    if (auto r = reader_->Feed(piece); !r) error_ = r.error().text;
  }

  Response Finish() override {
    if (!authorized_) return WithWebFaults(faults_, unauthorized(), true);
    // Skipped after an earlier error, so the first one is reported.
    if (error_.empty() && reader_) {
      if (auto r = reader_->Finish(); !r) error_ = r.error().text;
    }
    if (!error_.empty()) return reply(failure(400, error_));
    if (!sawFile_) return reply(failure(400, "no firmware file"));
    const bool accepted = !faults_.commandFails && faults_.upgrade != UpgradeFault::kRefuse;
    // The digest can be finished once only, so it is taken here and used for both the record and
    // the new identity.
    const std::string sha256 = hexDigest();
    // A refused image is recorded as well, with `accepted` false.
    farm_.With(machine_, [&](Machine& m) {
      Firmware fw;
      fw.size = size_;
      fw.sha256 = sha256;
      fw.fileName = fileName_;
      fw.keepSettings = keepSettings_;
      fw.accepted = accepted;
      // Read before the old record is replaced: the first upload gets 1, the next 2, refused ones
      // included.
      fw.count = (m.firmware ? m.firmware->count : 0) + 1;
      m.firmware = std::move(fw);
    });
    if (!accepted) {
      return reply(failure(500, faults_.commandFails ? "upgrade failed" : "invalid firmware image"));
    }
    Response answer = reply(success());
    // The machine answers, then reboots.
    answer.afterWritten = [&reboots = reboots_, machine = machine_, identity = IdentityFromImage(head_, sha256)] {
      // Works on copies and a reference to the Reboots, not on the sink, which is gone by the time
      // the reply has been written.
      reboots.Start(machine, identity);
    };
    return answer;
  }

  std::uint64_t BytesPerSecond() const override {
    // Megabits to bytes: 8 gives 1,000,000 a second, and 0 turns pacing off in streamBody. Widened
    // first so that the product has 64 bits.
    return std::uint64_t{reboots_.settings().uploadMbps} * 1'000'000 / 8;
  }

 private:
  void beginPart(const PartHeader& h) {
    // Only the first part named "file" is taken; a second one is dropped like the other parts.
    inFile_ = !sawFile_ && h.name == "file";
    if (!inFile_) return;
    // Set when the part begins, so an empty file still counts as sent.
    sawFile_ = true;
    fileName_ = h.fileName.value_or("");
  }

  void filePart(std::string_view data) {
    if (!inFile_) return;
    size_ += data.size();
    // Fills up to the limit across pieces: with 200 bytes held, a piece of 100 adds 56. Size and
    // digest still take the whole piece.
    if (head_.size() < kImageHeadBytes) head_.append(data.substr(0, kImageHeadBytes - head_.size()));
    EVP_DigestUpdate(digest_.get(), data.data(), data.size());
  }

  std::string hexDigest() {
    unsigned char raw[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(digest_.get(), raw, &length);
    return HexText(std::string_view(reinterpret_cast<const char*>(raw), length));
  }

  Response reply(const ordered_json& body) { return WithWebFaults(faults_, JsonReply(body), true); }

  // Enough of the image to read its identity line from.
  static constexpr std::size_t kImageHeadBytes = 256;

  Farm& farm_;
  std::size_t machine_;
  Reboots& reboots_;
  DigestContext digest_;
  std::string head_;
  bool authorized_ = false;
  Faults faults_;
  std::optional<std::string> keepSettings_;
  std::optional<MultipartReader> reader_;
  std::string error_;
  bool inFile_ = false;
  bool sawFile_ = false;
  std::string fileName_;
  std::uint64_t size_ = 0;
};

}  // namespace

Response Kr5Site::Handle(const Request& request) {
  auto endpoint = endpoints().find(request.path);
  std::unique_ptr<Farm::Entered> running;
  // Counted before method and token are checked, so a refused request counts as well. Enter takes
  // the farm's lock and would deadlock inside With.
  if (endpoint != endpoints().end() && batchCommand(request.path)) {
    running = std::make_unique<Farm::Entered>(farm_, GaugeKind::kr5Commands);
  }
  Response reply = farm_.With(machine_, [&](Machine& m) {
    // Comes before the checks, so requests answered with 404, 405 or 401 are recorded too.
    Record(m, request.path, LastRequestOf(request));
    if (endpoint == endpoints().end()) return JsonReply(failure(404, "Not Found"), 404);
    const Endpoint& e = endpoint->second;
    if (request.method != e.method) return JsonReply(failure(405, "Method Not Allowed"), 405);
    if (request.path != kLoginPath && !authorized(m, request.authorization)) return unauthorized();
    // After the token check, so the fault does not hide a 401. The 500 is in the body alone; no
    // HTTP status is passed.
    if (e.command && m.faults.commandFails) return JsonReply(failure(500, "command failed"));
    return JsonReply(e.answer(m, request));
  });
  // FaultsOf locks again, so it must wait until With has returned.
  reply = WithWebFaults(farm_.FaultsOf(machine_), std::move(reply), true);
  // The reply carries the place in the gauge, so the command counts as running through the delay
  // and the write, until the server drops the reply.
  reply.running = std::move(running);
  return reply;
}

std::unique_ptr<BodySink> Kr5Site::OpenStream(const Request& head) {
  // With nullptr the server reads the body whole and calls Handle instead.
  if (head.path != kUpgradePath || head.method != "POST") return nullptr;
  return std::make_unique<UpgradeSink>(farm_, machine_, reboots_, head);
}

void Kr5Site::TlsAccepted() {
  farm_.With(machine_, [](Machine& m) { ++m.tlsAccepted; });
}

}  // namespace kestrium::farmsim

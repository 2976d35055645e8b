// SPDX-License-Identifier: Apache-2.0
#include "options.h"

#include "limits.h"

#include <boost/asio/ip/address_v4.hpp>
#include <nlohmann/json.hpp>

#include <charconv>
#include <map>
#include <optional>

namespace kestrium::farmsim {

namespace {

using boost::asio::ip::address_v4;
using common::MakeError;

constexpr std::string_view kDefaultFirst = "127.1.0.1";

const auto kLoopbackFirst = address_v4(0x7F000001u);  // 127.0.0.1
const auto kLoopbackLast = address_v4(0x7FFFFFFEu);   // 127.255.255.254

// Option name to its value; flags (no value) map to "".
using Parsed = std::map<std::string, std::string, std::less<>>;

// Checks only the form of the command line; the callers judge the values. Names must match
// exactly, so "--kr5=5" is unknown and "--kr5 5" is right.
common::Result<Parsed> parse(std::span<const std::string_view> args,
                             std::span<const std::string_view> withValue,
                             std::span<const std::string_view> flags) {
  Parsed parsed;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    const bool takesValue = std::find(withValue.begin(), withValue.end(), arg) != withValue.end();
    const bool isFlag = std::find(flags.begin(), flags.end(), arg) != flags.end();
    if (!takesValue && !isFlag) return MakeError("unknown option " + std::string(arg));
    // A repeated option is an error, so neither value silently wins.
    if (parsed.contains(arg)) return MakeError("option " + std::string(arg) + " given twice");
    if (takesValue && i + 1 == args.size()) return MakeError("option " + std::string(arg) + " needs a value");
    // The next argument is taken as the value whatever it looks like: in "--kr5 --krx" the value
    // of --kr5 is "--krx", which count() then refuses.
    parsed[std::string(arg)] = takesValue ? std::string(args[++i]) : "";
  }
  return parsed;
}

// Takes plain decimal digits and nothing else. from_chars accepts no sign or leading blank for an
// unsigned type and reports empty or overflowing text; the end test refuses trailing characters,
// as in "12x".
std::optional<std::uint64_t> number(std::string_view text) {
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

common::Result<address_v4> loopbackAddress(std::string_view text) {
  boost::system::error_code ec;
  const address_v4 address = boost::asio::ip::make_address_v4(text, ec);
  // Addresses compare in numeric order, so two bounds cover the whole range. Text that does not
  // parse gets the same message as an address outside it.
  if (ec || address < kLoopbackFirst || address > kLoopbackLast) {
    return MakeError("address " + std::string(text) + " is not a loopback address (127.x.y.z)");
  }
  return address;
}

// Returns the fallback when the option is absent. The limit here is for one family;
// ParseFarmOptions checks the sum.
common::Result<std::size_t> count(const Parsed& parsed, std::string_view name, std::size_t fallback) {
  auto it = parsed.find(name);
  if (it == parsed.end()) return fallback;
  auto value = number(it->second);
  if (!value || *value > kMaxMachines) {
    return MakeError("option " + std::string(name) + " takes a count up to " + std::to_string(kMaxMachines));
  }
  return *value;
}

// "a,b,c": passwords may hold anything but a comma, and none may be empty.
common::Result<std::vector<std::string>> passwordList(std::string_view text) {
  std::vector<std::string> list;
  for (std::size_t start = 0; list.size() <= kMaxMachines;) {
    // Clipping to the text's size lets the last password end like the others. "a,b" gives "a" from
    // 0 to 1, then "b" from 2 to 3, where the end is reached and the list returned.
    const std::size_t comma = std::min(text.find(',', start), text.size());
    // An empty piece begins where it ends. This catches an empty text, "a,,b" and also "a,", where
    // the search after the comma starts at the end of the text.
    if (comma == start) return MakeError("--kr5-passwords takes a comma-separated list of passwords, none empty");
    list.emplace_back(text.substr(start, comma - start));
    if (comma == text.size()) return list;
    start = comma + 1;
  }
  return MakeError("--kr5-passwords takes at most " + std::to_string(kMaxMachines) + " passwords");
}

}  // namespace

// Shown for --help and after every argument error. The defaults in it are typed by hand, so a
// change to one, such as kDefaultFirst or kDemoKr5, has to be repeated here.
const std::string_view kUsage =
    "usage: kestrium-farmsim [--first ADDRESS] [--kr5 N] [--krx M] [--demo] [--control-port PORT]\n"
    "                        [--drift SECONDS] [--kr5-passwords P1,P2,...]\n"
    "                        [--reboot-seconds N] [--upload-mbps N]\n"
    "       kestrium-farmsim report (--ip ADDRESS --mac MAC | --json TEXT) [--to 127.0.0.1:16007]\n"
    "                               [--from ADDRESS]\n"
    "Machines take consecutive addresses from --first (default 127.1.0.1), kr5 first, then krx.\n"
    "--demo: 36 kr5 and 24 krx unless counts are given, a few of them needing attention.\n"
    "--drift: hash rates and temperatures move one step every SECONDS.\n"
    "--kr5-passwords: the kr5 machines' web passwords, taken in turn in address order.\n"
    "--reboot-seconds: how long a kr5 machine reboots after a firmware upgrade (default 60).\n"
    "--upload-mbps: how fast a kr5 machine takes a firmware image in, in Mbit/s (default 100).\n";

common::Result<FarmOptions> ParseFarmOptions(std::span<const std::string_view> args) {
  static constexpr std::string_view kWithValue[] = {"--first", "--kr5", "--krx", "--control-port", "--drift",
                                                    "--kr5-passwords", "--reboot-seconds", "--upload-mbps"};
  static constexpr std::string_view kFlags[] = {"--demo"};
  auto parsed = parse(args, kWithValue, kFlags);
  if (!parsed) return parsed.error();

  // Starts from the struct's own defaults; the optional settings further down overwrite a member
  // only when their option was given.
  FarmOptions options;
  options.layout.demo = parsed->contains("--demo");
  auto first =
      loopbackAddress(parsed->contains("--first") ? parsed->at("--first") : std::string(kDefaultFirst));
  if (!first) return first.error();
  options.layout.first = *first;
  const bool demo = options.layout.demo;
  // Giving either count switches off both demo counts: "--demo --kr5 5" makes 5 kr5 and no krx,
  // not 5 and 24.
  const bool counted = parsed->contains("--kr5") || parsed->contains("--krx");
  auto kr5 = count(*parsed, "--kr5", demo && !counted ? kDemoKr5 : 0);
  auto krx = count(*parsed, "--krx", demo && !counted ? kDemoKrx : 0);
  if (!kr5) return kr5.error();
  if (!krx) return krx.error();
  options.layout.kr5 = *kr5;
  options.layout.krx = *krx;
  const std::size_t total = *kr5 + *krx;
  // Must come before the range test below, where total - 1 would wrap around at zero. runFarm
  // relies on it too when it prints the last address.
  if (total == 0) return MakeError("no machines: give --kr5, --krx or --demo");
  if (total > kMaxMachines) return MakeError("at most " + std::to_string(kMaxMachines) + " machines");
  if (kLoopbackLast.to_uint() - first->to_uint() < total - 1) {
    return MakeError("the machines would run past the end of 127.0.0.0/8");
  }
  if (auto port = parsed->find("--control-port"); port != parsed->end()) {
    auto value = number(port->second);
    // Zero is allowed and asks the system for any free port; main prints the one it got.
    if (!value || *value > 65535) return MakeError("--control-port takes a port number");
    options.controlPort = static_cast<std::uint16_t>(*value);
  }
  if (auto passwords = parsed->find("--kr5-passwords"); passwords != parsed->end()) {
    auto list = passwordList(passwords->second);
    if (!list) return list.error();
    options.layout.kr5Passwords = std::move(*list);
  }
  if (auto drift = parsed->find("--drift"); drift != parsed->end()) {
    auto seconds = number(drift->second);
    // The limit is kept in milliseconds and the option is in seconds, so the limit is divided.
    // Checking before the multiplication below keeps a huge input from overflowing; 2 becomes
    // 2000.
    if (!seconds || *seconds == 0 || *seconds > kMaxDriftEveryMs / 1000) {
      return MakeError("--drift takes seconds from 1 to " + std::to_string(kMaxDriftEveryMs / 1000));
    }
    options.drift.everyMs = static_cast<std::uint32_t>(*seconds * 1000);
  }
  if (auto reboot = parsed->find("--reboot-seconds"); reboot != parsed->end()) {
    auto seconds = number(reboot->second);
    // Zero is a valid reboot time, unlike the drift interval and the upload rate, which start at
    // 1.
    if (!seconds || *seconds > kMaxRebootSeconds) {
      return MakeError("--reboot-seconds takes seconds from 0 to " + std::to_string(kMaxRebootSeconds));
    }
    options.upgrade.rebootSeconds = static_cast<std::uint32_t>(*seconds);
  }
  if (auto mbps = parsed->find("--upload-mbps"); mbps != parsed->end()) {
    auto rate = number(mbps->second);
    if (!rate || *rate == 0 || *rate > kMaxUploadMbps) {
      return MakeError("--upload-mbps takes Mbit/s from 1 to " + std::to_string(kMaxUploadMbps));
    }
    options.upgrade.uploadMbps = static_cast<std::uint32_t>(*rate);
  }
  return options;
}

common::Result<ReportOptions> ParseReportOptions(std::span<const std::string_view> args) {
  static constexpr std::string_view kWithValue[] = {"--ip", "--mac", "--json", "--to", "--from"};
  auto parsed = parse(args, kWithValue, {});
  if (!parsed) return parsed.error();

  ReportOptions options;
  const bool json = parsed->contains("--json");
  const bool fields = parsed->contains("--ip") || parsed->contains("--mac");
  // The first test catches both forms together as well as neither, the second a lone --ip or
  // --mac. "--json T --mac M" makes json and fields both true and is refused; "--ip A" alone
  // passes the first test and fails the second.
  if (json == fields || (fields && !(parsed->contains("--ip") && parsed->contains("--mac")))) {
    return MakeError("give either --ip and --mac, or --json");
  }
  // Text from --json becomes the payload byte for byte, valid JSON or not. The --ip and --mac
  // texts are not checked as addresses, but dump() escapes them, so a quote in one cannot break
  // the object.
  options.payload = json ? parsed->at("--json")
                         : nlohmann::json{{"ip", parsed->at("--ip")}, {"mac", parsed->at("--mac")}}.dump();
  // Applies to both forms, since --ip and --mac can hold text of any length as well.
  if (options.payload.size() > kMaxDatagram) return MakeError("the report is larger than one datagram");

  std::string to =
      parsed->contains("--to") ? parsed->at("--to") : "127.0.0.1:" + std::to_string(kIpReportPort);
  const std::size_t colon = to.rfind(':');
  const auto port =
      colon == std::string::npos ? std::nullopt : number(std::string_view(to).substr(colon + 1));
  // Without a colon port is nullopt, so this returns before the substr below would take the whole
  // text as an address.
  if (!port || *port == 0 || *port > 65535) return MakeError("--to takes ADDRESS:PORT");
  // The target has to be a loopback address as well, so a report cannot be aimed at another host.
  auto address = loopbackAddress(std::string_view(to).substr(0, colon));
  if (!address) return address.error();
  options.to = boost::asio::ip::udp::endpoint(*address, static_cast<std::uint16_t>(*port));
  if (auto from = parsed->find("--from"); from != parsed->end()) {
    auto fromAddress = loopbackAddress(from->second);
    if (!fromAddress) return fromAddress.error();
    // Set only when --from is given.
    options.from = *fromAddress;
  }
  return options;
}

}  // namespace kestrium::farmsim

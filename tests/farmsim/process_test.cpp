// SPDX-License-Identifier: Apache-2.0
// The program itself: refusing an address it cannot bind, and the IP report datagram.
#include "clients.h"

#include "support/build_paths.h"

#include <cstdio>

namespace kestrium::test {
namespace {

// Runs the farmsim executable as a child process and judges it by exit status and printed text: a
// failed bind names the address, and bad arguments give status 2 with the usage text. The report
// test instead opens a UDP socket on loopback and checks the datagrams that arrive there, sent
// first by the helper and then by the program's report command. ProgramRun carries the result of a
// run, with -1 for one that did not exit normally.
struct ProgramRun {
  int status = -1;
  std::string output;
};

ProgramRun runFarmsim(const std::string& arguments) {
  ProgramRun run;
  // The command goes through a shell, which merges stderr into the output and resolves quotes in
  // the arguments.
  FILE* pipe = popen((std::string(kFarmsimExe) + " " + arguments + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return run;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) run.output += buffer;
  // Called after reading to the end of the output, so the child cannot block on a full pipe while
  // it is waited for.
  const int status = pclose(pipe);
  // Unpacks the wait status: an exit with 2 gives 2, and death by a signal gives -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST_F(FarmTest, SecondFarmOnTakenAddressesNamesWhatItCouldNotBind) {
  // The fixture's own farm already listens on kKrx, so this second one must fail.
  const ProgramRun second = runFarmsim("--first " + kKrx + " --krx 1");
  EXPECT_NE(second.status, 0);
  EXPECT_NE(second.output.find("cannot listen on " + kKrx + ":"), std::string::npos) << second.output;
}

TEST(FarmsimCommandLine, RefusesAddressesOutsideLoopbackAndEmptyFarms) {
  for (const std::string arguments :
       {"--first 10.0.0.1 --kr5 1", "--kr5 0", "--first 127.255.255.254 --kr5 2",
        "report --ip 1.2.3.4 --mac aa --to 192.168.1.1:16007", "report --ip 1.2.3.4 --mac aa --from 10.0.0.1"}) {
    const ProgramRun run = runFarmsim(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << arguments;
  }
}

TEST(FarmsimCommandLine, RefusesBadPasswordListsAndDriftPeriods) {
  // The shell turns '' into an empty argument. The other two lists each hold an empty entry, in
  // the middle or at the end.
  for (const std::string arguments :
       {"--kr5 1 --kr5-passwords ''", "--kr5 1 --kr5-passwords a,,b", "--kr5 1 --kr5-passwords a,",
        "--kr5 1 --drift 0", "--kr5 1 --drift 3601", "--kr5 1 --drift 1.5"}) {
    const ProgramRun run = runFarmsim(arguments);
    EXPECT_EQ(run.status, 2) << arguments;
    EXPECT_NE(run.output.find("usage:"), std::string::npos) << arguments;
  }
}

TEST(FarmsimCommandLine, ReportSendsOneDatagramToTheGivenPort) {
  const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is still zero here, so the system picks a free one, and getsockname reads it back.
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  const std::uint16_t port = ntohs(address.sin_port);
  std::string sender;  // the address the last datagram came from
  auto receive = [&] {
    char buffer[2048];
    pollfd p{fd, POLLIN, 0};
    // A datagram that does not come within the timeout gives an empty string, so the comparison
    // fails instead of the test hanging.
    if (poll(&p, 1, static_cast<int>(kClientTimeoutMs)) <= 0) return std::string();
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = recvfrom(fd, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &from.sin_addr, text, sizeof text);
    sender = text;
    // A failed recvfrom returns -1, which is clamped to an empty string.
    return std::string(buffer, static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  };

  // The text arrives unchanged, extra member included.
  FarmSim::SendReport(R"({"ip":"127.1.9.7","mac":"AA:BB:CC:00:11:22","extra":[1]})", port);
  EXPECT_EQ(receive(), R"({"ip":"127.1.9.7","mac":"AA:BB:CC:00:11:22","extra":[1]})");

  const ProgramRun run =
      runFarmsim("report --ip 127.1.9.8 --mac 00:11:22:33:44:55 --to 127.0.0.1:" + std::to_string(port));
  EXPECT_EQ(run.status, 0) << run.output;
  // Compared as parsed JSON, so spacing and member order do not matter.
  EXPECT_EQ(nlohmann::json::parse(receive()),
            nlohmann::json({{"ip", "127.1.9.8"}, {"mac", "00:11:22:33:44:55"}}));
  EXPECT_EQ(sender, "127.0.0.1");

  // As the machine at that address would send it.
  const ProgramRun from = runFarmsim("report --ip 127.1.9.8 --mac 00:11:22:33:44:55 --from 127.1.9.9 --to 127.0.0.1:" +
                                     std::to_string(port));
  EXPECT_EQ(from.status, 0) << from.output;
  EXPECT_EQ(nlohmann::json::parse(receive())["ip"], "127.1.9.8");
  // receive() sets sender, so the datagram has to be read before this check.
  EXPECT_EQ(sender, "127.1.9.9");
  close(fd);
}

}  // namespace
}  // namespace kestrium::test

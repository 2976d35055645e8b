// SPDX-License-Identifier: Apache-2.0
#include "platform/window_gtk.h"
#include "support/build_paths.h"
#include "support/process.h"
#include "support/scoped_variable.h"
#include "support/temporary_folder.h"
#include "support/wait.h"
#include "support/xvfb.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <thread>

namespace kestrium::platform {
namespace {

using namespace std::chrono_literals;
using test::ChildProcess;
using test::TemporaryFolder;
using test::WaitUntil;
using test::XConnection;
using test::Xvfb;

// Runs a probe program that opens a real GTK window on a private X display, and checks it from
// outside. A test serves its page from a thread of its own process, starts the probe with that
// address and a data folder, finds the window through an X connection, then compares title, size
// or saved files. Closing the window by message must end the probe with status 0. The last test
// calls the window code directly instead, because it needs the returned error. Server and display
// have to be up before the probe starts.
constexpr auto kWindowLimit = 60s;  // WebKit's first start under Xvfb takes a few seconds
constexpr auto kExitLimit = 20s;

// Serves one page at "/" over HTTP on 127.0.0.1 and a free port, one request per connection.
class PageServer {
 public:
  // The port is left at 0 in the address, so the system picks a free one and getsockname reads it
  // back. If a step fails, port_ stays 0 and no thread is started, which is what ok() reports.
  explicit PageServer(std::string page) : page_(std::move(page)) {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (bind(listener_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        listen(listener_, 16) != 0 ||
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    stop_ = true;
    // The thread is joined before the listener is closed, so serve() cannot poll or accept on a
    // closed descriptor. An idle thread notices stop_ within about 100 ms.
    if (thread_.joinable()) thread_.join();
    close(listener_);
  }

  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
  bool ok() const { return port_ != 0; }

 private:
  void serve() {
    while (!stop_) {
      pollfd wait{listener_, POLLIN, 0};
      // The short timeout brings the loop back to stop_ even when nobody connects.
      if (poll(&wait, 1, 100) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection >= 0) answer(connection);
    }
  }

  void answer(int connection) {
    std::string request;
    char buffer[4096];
    // Reads up to the blank line that ends the request's headers. Two seconds of silence, a closed
    // connection or 64 KiB without that line also end the loop, so one bad client cannot hold the
    // thread for good.
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      pollfd wait{connection, POLLIN, 0};
      if (poll(&wait, 1, 2000) <= 0) break;
      const ssize_t got = read(connection, buffer, sizeof buffer);
      if (got <= 0) break;
      request.append(buffer, static_cast<size_t>(got));
    }
    // For "GET / HTTP/1.1" the first space is at 3, so the path starts at 4 and runs to the space
    // at 5, giving "/". Without a space, find returns npos, adding 1 wraps to 0, and the whole
    // text becomes the path, which is answered with 404.
    const auto pathStart = request.find(' ') + 1;
    const std::string path = request.substr(pathStart, request.find(' ', pathStart) - pathStart);
    const bool found = path == "/";
    const std::string body = found ? page_ : "";
    const std::string head = found ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.1 404 Not Found\r\n";
    const std::string reply = head + "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                              std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    size_t sent = 0;
    while (sent < reply.size()) {
      // send may take only part of the reply, so the loop goes on from `sent`. MSG_NOSIGNAL turns
      // a connection closed by the browser into an error return; the default SIGPIPE would end the
      // whole test process.
      const ssize_t wrote =
          send(connection, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
      if (wrote <= 0) break;
      sent += static_cast<size_t>(wrote);
    }
    close(connection);
  }

  std::string page_;
  int listener_ = -1;
  int port_ = 0;
  // Written by the destructor's thread and read by the serving thread, hence atomic.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// One X server is shared by the tests of a suite, while each test gets a fresh home folder. The
// suite functions run again for the derived fixture, so xvfb_ is deleted, set to null and made
// anew between the two.
class RunWindowTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { xvfb_ = new Xvfb(); }
  static void TearDownTestSuite() {
    delete xvfb_;
    xvfb_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(xvfb_->ok()) << xvfb_->error();
    ASSERT_FALSE(home_.path().empty());
  }

  ChildProcess startProbe(std::vector<std::string> arguments) {
    return ChildProcess(test::kWindowProbeExe, arguments,
                        test::WindowEnvironment(xvfb_->display(), home_.path()));
  }

  // Waits until the probe's window is shown and its title reads `title`.
  std::optional<test::XWindow> showWindow(ChildProcess& probe, XConnection& x,
                                          const std::string& title) {
    // Keeps the last window found after the wait ends, so that a window with the wrong title and
    // no window at all can be reported as different failures. Both return an empty optional, which
    // callers must check.
    std::optional<test::XWindow> window;
    WaitUntil(
        [&] {
          window = x.FindByPid(probe.pid());
          return window && x.Title(*window) == title;
        },
        kWindowLimit);
    if (window && x.Title(*window) != title) {
      ADD_FAILURE() << "window title is \"" << x.Title(*window) << "\", expected \"" << title
                    << "\"";
      return std::nullopt;
    }
    if (!window) ADD_FAILURE() << "no window of the probe appeared; " << probe.Stderr();
    return window;
  }

  std::filesystem::path dataFolder() const { return home_.path() / "data"; }

  static Xvfb* xvfb_;
  TemporaryFolder home_;
};

Xvfb* RunWindowTest::xvfb_ = nullptr;

TEST_F(RunWindowTest, ShowsTheCentredPageWindowAndEndsWhenClosed) {
  PageServer server("<!doctype html><title>Probe page</title><body>hello</body>");
  ASSERT_TRUE(server.ok());
  XConnection x(xvfb_->display());
  ASSERT_TRUE(x.ok());
  ChildProcess probe = startProbe({server.url(), dataFolder().string()});

  const auto window = showWindow(probe, x, "Probe page");
  ASSERT_TRUE(window);
  const auto geometry = x.Geometry(*window);
  EXPECT_EQ(geometry.width, 1400);
  EXPECT_EQ(geometry.height, 800);
  EXPECT_EQ(geometry.x, (Xvfb::kScreenWidth - 1400) / 2);
  EXPECT_EQ(geometry.y, (Xvfb::kScreenHeight - 800) / 2);

  x.SendDeleteWindow(*window);
  EXPECT_EQ(probe.Wait(kExitLimit), 0) << probe.Stderr();
}

TEST_F(RunWindowTest, LocalStorageSurvivesARestartInTheSameDataFolder) {
  // The page counts its own loads in its title. An unset n counts as 0, giving 1; the unary plus
  // turns the stored text into a number, without which "1" + 1 would become "11".
  PageServer server(
      "<!doctype html><script>localStorage.n = (+localStorage.n || 0) + 1;"
      "document.title = 'n=' + localStorage.n;</script>");
  ASSERT_TRUE(server.ok());
  XConnection x(xvfb_->display());
  ASSERT_TRUE(x.ok());
  const std::filesystem::path otherFolder = home_.path() / "other";
  // The order matters: the second run must find the 1 left by the first, and the third must start
  // again in its own folder. All three use one server, because the port is part of the page's
  // origin and a new port would have its own empty storage.
  for (const auto& [folder, title] : {std::pair{dataFolder(), "n=1"},
                                      std::pair{dataFolder(), "n=2"},
                                      std::pair{otherFolder, "n=1"}}) {
    SCOPED_TRACE(folder.string() + " " + title);
    ChildProcess probe = startProbe({server.url(), folder.string()});
    const auto window = showWindow(probe, x, title);
    ASSERT_TRUE(window);
    x.SendDeleteWindow(*window);
    // The probe must be gone before the next one opens the same data folder.
    ASSERT_EQ(probe.Wait(kExitLimit), 0) << probe.Stderr();
  }
}

TEST_F(RunWindowTest, DebugShortcutWidensTheWindowForTheInspectorAndBack) {
  PageServer server("<!doctype html><title>Debug page</title><body>hello</body>");
  ASSERT_TRUE(server.ok());
  XConnection x(xvfb_->display());
  ASSERT_TRUE(x.ok());
  ChildProcess probe = startProbe({server.url(), dataFolder().string(), "debug"});
  const auto window = showWindow(probe, x, "Debug page");
  ASSERT_TRUE(window);
  EXPECT_EQ(x.Geometry(*window).width, 1400);

  x.PressControlKey(*window, 'd');
  // The inspector adds half the width, 1400 + 700 = 2100. This is an ASSERT because the second key
  // press can only show the way back if the window was widened first.
  ASSERT_TRUE(WaitUntil([&] { return x.Geometry(*window).width == 2100; }, 10s))
      << "width " << x.Geometry(*window).width;
  x.PressControlKey(*window, 'd');
  EXPECT_TRUE(WaitUntil([&] { return x.Geometry(*window).width == 1400; }, 10s))
      << "width " << x.Geometry(*window).width;

  x.SendDeleteWindow(*window);
  EXPECT_EQ(probe.Wait(kExitLimit), 0) << probe.Stderr();
}

// A page that downloads a small file (as the device table's export does) a moment after it loads.
constexpr const char* kDownloadPage =
    "<!doctype html><title>Download page</title><script>setTimeout(() => {"
    "const link = document.createElement('a');"
    "link.href = URL.createObjectURL(new Blob(['ip,name\\r\\n127.1.0.1,\\u2103\\r\\n']));"
    "link.download = 'devices.csv'; document.documentElement.append(link); link.click();"
    "}, 500);</script>";
constexpr const char* kDownloadedText = "ip,name\r\n127.1.0.1,\xE2\x84\x83\r\n";

class DownloadTest : public RunWindowTest {
 protected:
  // The download folder that WebKitGTK would save into by itself, named in the user's folder
  // settings.
  std::filesystem::path downloads() const { return home_.path() / "downloads"; }

  void SetUp() override {
    RunWindowTest::SetUp();
    std::filesystem::create_directories(downloads());
    std::filesystem::create_directories(home_.path() / "XDG_CONFIG_HOME");
    // The temporary stream closes at the end of the statement, so the settings are complete on
    // disk before a probe is started.
    std::ofstream(home_.path() / "XDG_CONFIG_HOME" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << downloads().string() << "\"\n";
  }

  // With HOME in the test's folder too, nothing the window saves can land elsewhere.
  std::unique_ptr<ChildProcess> startDownloadPage(const PageServer& server) {
    auto environment = test::WindowEnvironment(xvfb_->display(), home_.path());
    environment.push_back("HOME=" + home_.path().string());
    return std::make_unique<ChildProcess>(test::kWindowProbeExe,
                                          std::vector<std::string>{server.url(), dataFolder().string()}, environment);
  }

  // Searches by title, since the page's window and its dialog belong to the same process. A
  // timeout gives an empty result without a test failure; the caller asserts.
  std::optional<test::XWindow> waitForTitle(XConnection& x, const std::string& title) {
    std::optional<test::XWindow> window;
    WaitUntil([&] { return (window = x.FindByTitle(title)).has_value(); }, kWindowLimit);
    return window;
  }

  // Shows the download page, whose download opens the save dialog, and waits for both windows.
  void openSaveDialog() {
    // A failed ASSERT leaves only this helper, so tests wrap the call in ASSERT_NO_FATAL_FAILURE.
    // After success, window_ and dialog_ are both set.
    server_ = std::make_unique<PageServer>(kDownloadPage);
    ASSERT_TRUE(server_->ok());
    x_ = std::make_unique<XConnection>(xvfb_->display());
    ASSERT_TRUE(x_->ok());
    probe_ = startDownloadPage(*server_);
    const auto window = waitForTitle(*x_, "Download page");
    ASSERT_TRUE(window) << probe_->Stderr();
    window_ = *window;
    const auto dialog = waitForTitle(*x_, "Save File");
    ASSERT_TRUE(dialog) << "no save dialog appeared; " << probe_->Stderr();
    dialog_ = *dialog;
  }

  // Closes the page's window: the program ends with status 0.
  void closeWindow() {
    x_->SendDeleteWindow(window_);
    EXPECT_EQ(probe_->Wait(kExitLimit), 0) << probe_->Stderr();
  }

  // Members are destroyed in reverse order: the probe first, then the X connection, then the page
  // server it was loading from.
  std::unique_ptr<PageServer> server_;
  std::unique_ptr<XConnection> x_;
  std::unique_ptr<ChildProcess> probe_;
  test::XWindow window_{};
  test::XWindow dialog_{};

  static bool isEmpty(const std::filesystem::path& folder) {
    // A default-made iterator is the end iterator, so equality means the folder has no entry, not
    // even a subfolder.
    return std::filesystem::directory_iterator(folder) == std::filesystem::directory_iterator();
  }

  static std::string filesIn(const std::filesystem::path& folder) {
    std::string names;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
      if (entry.is_regular_file()) names += entry.path().string() + " ";
    }
    return names;
  }

  static std::string contents(const std::filesystem::path& file) {
    // A file that does not exist yet reads as an empty text, so this can be polled while waiting
    // for a download. Binary mode leaves the \r\n pairs as they are.
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(DownloadTest, AsksWhereToSaveAndSavesThereOnlyWhenAccepted) {
  ASSERT_NO_FATAL_FAILURE(openSaveDialog());
  // Nothing is written while the operator decides.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(isEmpty(downloads()));

  // The dialog starts in the download folder with the page's file name: Return saves it there.
  x_->PressKey(dialog_, "Return");
  const auto saved = downloads() / "devices.csv";
  // Comparing the whole text lets the wait pass over a file that is only partly written.
  EXPECT_TRUE(WaitUntil([&] { return contents(saved) == kDownloadedText; }, 20s))
      << "saved: \"" << contents(saved) << "\"; files: " << filesIn(home_.path())
      << "; dialog still shown: " << x_->FindByTitle("Save File").has_value();
  closeWindow();
}

TEST_F(DownloadTest, ADismissedSaveDialogWritesNothing) {
  ASSERT_NO_FATAL_FAILURE(openSaveDialog());
  x_->SendDeleteWindow(dialog_);
  EXPECT_TRUE(WaitUntil([&] { return !x_->FindByTitle("Save File"); }, 10s));
  // Leaves time for a late write, which a check right after the dialog's end would miss.
  std::this_thread::sleep_for(1s);
  EXPECT_TRUE(isEmpty(downloads()));
  // Looks through the whole home folder, because the file could also have landed outside the
  // download folder.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(home_.path())) {
    EXPECT_NE(entry.path().filename(), "devices.csv") << entry.path();
  }
  closeWindow();
}

TEST_F(DownloadTest, ClosingTheWindowWithTheSaveDialogOpenEndsTheProgram) {
  ASSERT_NO_FATAL_FAILURE(openSaveDialog());
  // The dialog is left unanswered; it must neither keep the process alive nor change its exit
  // status.
  closeWindow();
  EXPECT_TRUE(isEmpty(downloads()));
}

TEST(RunWindowWithoutDisplay, ReturnsAnError) {
  // Both variables are removed, since GTK could otherwise connect through either X11 or Wayland.
  const test::ScopedVariable display("DISPLAY", std::nullopt);
  const test::ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
  WindowOptions options;
  options.url = "http://127.0.0.1:1/";
  const auto shown = RunGtkWindow(options);
  ASSERT_FALSE(shown);
  EXPECT_NE(shown.error().text.find("no display"), std::string::npos) << shown.error().text;
}

}  // namespace
}  // namespace kestrium::platform

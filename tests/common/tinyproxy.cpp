// Starting tinyproxy on a free port with its own configuration, and
// stopping it.
#include "tests/common/tinyproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <thread>

#include "tests/common/child_process.h"
#include "tests/common/listen_socket.h"
#include "tests/common/spawn_file_actions.h"

namespace tuvo::test {
namespace {

// Where Debian's tinyproxy-bin installs the program.
constexpr const char* kProgram = "/usr/bin/tinyproxy";

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

// Start picks a port and rewrites the configuration at each attempt, so losing the port to another
// process costs one attempt out of five. The message can still include log(), as dir_ is removed
// only after this body is left.
Tinyproxy::Tinyproxy() {
  for (int attempt = 0; attempt < 5; ++attempt) {
    if (Start()) return;
  }
  throw std::runtime_error("tinyproxy did not start:\n" + log());
}

// pid_ is above 0 only while there is a child to stop. Waiting for its end also keeps it from
// writing to dir_ while that folder is removed.
Tinyproxy::~Tinyproxy() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

bool Tinyproxy::Start() {
  // A port that was free a moment ago; another process may take it first, so
  // the caller tries again with a new one.
  const int probe = ListenOn("127.0.0.1", 1, &port_);
  // The probe only served to learn a port; it must be closed before the proxy can bind the same
  // one.
  close(probe);
  const std::string config =
      dir_.WriteFile("tinyproxy.conf", "Port " + std::to_string(port_) +
                                           "\n"
                                           "Listen 127.0.0.1\n"
                                           "Bind " +
                                           std::string(kOutgoingAddress) +
                                           "\n"
                                           "Timeout 30\n"
                                           "MaxClients 16\n"
                                           "Allow 127.0.0.1\n"
                                           "DisableViaHeader Yes\n"
                                           "LogLevel Connect\n"
                                           "LogFile \"" +
                                           dir_.path() + "/tinyproxy.log\"\n");
  const std::string output = dir_.path() + "/tinyproxy.out";
  SpawnFileActions actions;
  actions.Open(0, "/dev/null", O_RDONLY);
  // O_APPEND keeps the output of earlier attempts, so log() shows that too.
  actions.Open(1, output, O_WRONLY | O_CREAT | O_APPEND, 0600);
  // The child runs the steps in the order added, so descriptor 2 becomes a copy of the file just
  // opened as 1.
  actions.Dup2(1, 2);
  pid_ = Spawn(kProgram, {kProgram, "-d", "-c", config}, {}, actions);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    if (Accepts(port_)) return true;
    // waitpid gives 0 while the child runs and its pid once it has exited; after that, waiting out
    // the 10 seconds is pointless.
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return false;
}

std::string Tinyproxy::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

// A file the proxy has not made yet adds nothing, as a stream that failed to open is at its end
// from the start.
std::string Tinyproxy::log() const {
  std::string text;
  for (const char* name : {"/tinyproxy.out", "/tinyproxy.log"}) {
    std::ifstream file(dir_.path() + name, std::ios::binary);
    text.append(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  return text;
}

}  // namespace tuvo::test

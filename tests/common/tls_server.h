#pragma once

// The HTTPS test server: requests recorded, and replies, scripted or faulty,
// made by a handler.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "tests/common/stop_event.h"
#include "tests/common/test_certificates.h"

namespace tuvo::test {

// One request as the server read it.
struct RecordedRequest {
  std::string head;  // request line and header lines, through the blank line, as received
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  int connection = 0;  // 1 for the first connection the server accepted, and so on
  std::string peer;    // the client's IP address
  std::chrono::steady_clock::time_point received;  // when the last byte of the request was read

  // The value of the first header named name (any case), or nullptr.
  const std::string* Header(std::string_view name) const;
};

// The connection as a reply script sees it: raw bytes out, waits in between.
class ReplyStream {
 public:
  virtual ~ReplyStream() = default;
  // Writes data whole to the client; false once the connection is gone.
  virtual bool Send(std::string_view data) = 0;
  // Waits for duration; false when the server stops meanwhile.
  virtual bool Pause(std::chrono::milliseconds duration) = 0;
};

// What the server does with one request.
struct Reply {
  enum class Ending {
    kKeepOpen,  // answer and wait for the next request on the connection
    kClose,     // answer with "Connection: close" and close
    kCutBody,   // announce the whole body, send cut_at bytes of it, close
    kNoAnswer,  // close without answering
    kStall,     // never answer; hold the connection until the server stops
    kReset,     // close at once with a TCP reset, without answering
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // Content-Length is added
  std::string body;
  Ending ending = Ending::kKeepOpen;
  std::size_t cut_at = 0;
  // Waited before the reply is written, e.g. for a slow answer.
  std::chrono::milliseconds delay{0};
  // The next this many connections the server accepts, from any client, are
  // reset at once, before TLS; armed before this reply's connection ends, so
  // the client's reconnection meets it.
  int reset_next_connections = 0;
  // When set, the server writes nothing of the above: the script writes the
  // raw reply, and the server closes the connection once it returns.
  std::function<void(ReplyStream&)> script;

  // A reply with status, headers and a body.
  static Reply With(int status, std::string body = "",
                    std::vector<std::pair<std::string, std::string>> headers = {});

  // A reply of raw bytes, sent as they are, after which the server closes.
  static Reply Raw(std::string bytes);

  // A reply that announces body whole, sends its first cut_at bytes and closes.
  static Reply CutBody(int status, std::string body, std::size_t cut_at);
};

// Makes the reply to one request; called on the connection's thread.
using Handler = std::function<Reply(const RecordedRequest&)>;

// How a server presents itself.
struct ServerOptions {
  std::string ip = "127.0.0.1";
  bool untrusted = false;   // present the certificate of the untrusted CA
  bool silent_tls = false;  // accept TCP connections but never answer the TLS handshake
  // Bind the port at construction but listen only once Listen is called; till
  // then a connect to the port is refused.
  bool listen_later = false;
};

// An HTTPS/1.1 server on an ephemeral port of a loopback address, one thread
// per connection, recording every request it reads; it presents a certificate
// of TestCertificates.
class TlsServer {
 public:
  // Binds the port and, unless options.listen_later, starts listening and
  // answering with handler; throws when the certificates or the socket cannot be had.
  explicit TlsServer(Handler handler, ServerOptions options = {});
  ~TlsServer();
  TlsServer(const TlsServer&) = delete;
  TlsServer& operator=(const TlsServer&) = delete;

  // Starts listening and answering, for a server made with listen_later; does
  // nothing when it listens already. Throws when the socket cannot listen.
  void Listen();

  int port() const { return port_; }
  // "https://IP:PORT/".
  std::string base_url() const;
  // Every request read so far, in order.
  std::vector<RecordedRequest> requests() const;
  // TCP connections accepted so far, those reset at accept included.
  int connections() const { return connections_.load(); }
  // Connections reset at accept so far (Reply::reset_next_connections).
  int reset_connections() const { return reset_connections_.load(); }

 private:
  void AcceptLoop();
  void Serve(int fd, int index);
  void Register(int fd);
  void Unregister(int fd);

  struct Tls;
  Handler handler_;
  ServerOptions options_;
  std::unique_ptr<Tls> tls_;
  int listen_fd_ = -1;
  StopEvent stop_;
  int port_ = 0;
  std::atomic<int> connections_{0};
  std::atomic<int> resets_armed_{0};
  std::atomic<int> reset_connections_{0};
  mutable std::mutex mutex_;
  std::vector<RecordedRequest> requests_;
  std::vector<int> open_fds_;
  std::vector<std::thread> threads_;
  std::thread acceptor_;
};

}  // namespace tuvo::test

// The HTTPS test server over OpenSSL: one thread per connection, requests
// read and recorded, replies written or cut as asked.
#include "tests/common/tls_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <stdexcept>

#include "tests/common/listen_socket.h"
#include "tests/common/system_error.h"

namespace tuvo::test {
namespace {

// Compares header names without regard to case. The casts matter because tolower is undefined for
// negative char values.
bool SameName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The client's IPv4 address as text, or "" when the socket no longer has a peer.
std::string PeerAddress(int fd) {
  sockaddr_in peer{};
  socklen_t size = sizeof peer;
  if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &size) != 0) return "";
  char text[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
  return text;
}

// Parses the head (through the blank line) into request.
void ParseHead(RecordedRequest& request) {
  // head and the views cut from it point into request.head, which must stay unchanged until the
  // parsing is done.
  std::string_view head = request.head;
  std::size_t end = head.find("\r\n");
  const std::string_view line = head.substr(0, end);
  const std::size_t first = line.find(' ');
  const std::size_t second = line.find(' ', first + 1);
  request.method = std::string(line.substr(0, first));
  // For "GET /a HTTP/1.1" the spaces are at 3 and 6, so the target is the 6 - 3 - 1 = 2 characters
  // from 4 on: "/a".
  request.target = std::string(line.substr(first + 1, second - first - 1));
  head.remove_prefix(end + 2);
  // A line end at position 0 is the blank line that closes the head.
  while ((end = head.find("\r\n")) != 0 && end != std::string_view::npos) {
    const std::string_view header = head.substr(0, end);
    const std::size_t colon = header.find(':');
    std::string_view value = header.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(header.substr(0, colon)), std::string(value));
    head.remove_prefix(end + 2);
  }
}

// Reads the next request from ssl, keeping surplus bytes in buffer; false at the
// end of the connection.
bool ReadRequest(SSL* ssl, std::string& buffer, RecordedRequest& request) {
  char chunk[16384];
  std::size_t head_end;
  // The buffer is searched before anything is read, as the previous call may have left a whole
  // request in it; reading first could then block for bytes that never come.
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  request.head = buffer.substr(0, head_end + 4);
  buffer.erase(0, head_end + 4);
  ParseHead(request);
  const std::string* length = request.Header("Content-Length");
  // Without a Content-Length the request counts as having no body, and whatever follows the head
  // stays in buffer for the next call.
  const std::size_t size = length != nullptr ? std::stoul(*length) : 0;
  while (buffer.size() < size) {
    const int n = SSL_read(ssl, chunk, sizeof chunk);
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  request.body = buffer.substr(0, size);
  buffer.erase(0, size);
  return true;
}

// Loops until all of data is written, as one SSL_write may take only a part; false as soon as a
// write fails. Empty data succeeds without a call to OpenSSL.
bool WriteAll(SSL* ssl, std::string_view data) {
  while (!data.empty()) {
    const int n = SSL_write(ssl, data.data(), static_cast<int>(data.size()));
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// The status line's reason phrase for status, e.g. "Not Found".
std::string ReasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 202:
      return "Accepted";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 303:
      return "See Other";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    case 504:
      return "Gateway Timeout";
    default:
      return "Status";
  }
}

class SslReplyStream final : public ReplyStream {
 public:
  SslReplyStream(SSL* ssl, const StopEvent& stop) : ssl_(ssl), stop_(stop) {}
  bool Send(std::string_view data) override { return WriteAll(ssl_, data); }
  // Sleeps by polling the stop event, so a stopping server cuts the wait short. The time left is
  // worked out anew in each round, so an interrupted poll does not lengthen the wait.
  bool Pause(std::chrono::milliseconds duration) override {
    const auto end = std::chrono::steady_clock::now() + duration;
    for (;;) {
      // Rounded up, so that 0.4 ms left polls for 1 ms; rounded down it would be 0, and the pause
      // would end early.
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      pollfd stop{stop_.fd(), POLLIN, 0};
      const int ready = poll(&stop, 1, static_cast<int>(left.count()));
      if (ready > 0) return false;
      if (ready < 0 && errno != EINTR) return false;
    }
  }

 private:
  SSL* ssl_;
  const StopEvent& stop_;
};

// Makes the close of fd send a TCP reset instead of an orderly end.
void ResetOnClose(int fd) {
  // Lingering switched on with a time of 0 makes close drop unsent data and reset the connection.
  const linger abort{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Content-Length is the size of the whole body even for kCutBody, which is how the client can tell
// that bytes are missing.
std::string ReplyHead(const Reply& reply) {
  std::string head =
      "HTTP/1.1 " + std::to_string(reply.status) + " " + ReasonPhrase(reply.status) + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
  if (reply.ending == Reply::Ending::kClose) head += "Connection: close\r\n";
  return head + "\r\n";
}

}  // namespace

// The pointer leads into headers, so it holds only while the request lives and its headers are
// unchanged.
const std::string* RecordedRequest::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameName(key, name)) return &value;
  }
  return nullptr;
}

Reply Reply::With(int status, std::string body,
                  std::vector<std::pair<std::string, std::string>> headers) {
  Reply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers = std::move(headers);
  return reply;
}

// The script owns the bytes, and as it is set, Serve ignores status, headers and ending. The
// result of Send is not needed, since the connection closes either way.
Reply Reply::Raw(std::string bytes) {
  Reply reply;
  reply.script = [bytes = std::move(bytes)](ReplyStream& stream) { stream.Send(bytes); };
  return reply;
}

Reply Reply::CutBody(int status, std::string body, std::size_t cut_at) {
  Reply reply = With(status, std::move(body));
  reply.ending = Ending::kCutBody;
  reply.cut_at = cut_at;
  return reply;
}

// Defined here so that the header needs no OpenSSL. As tls_ is complete before the constructor's
// body runs, the context is freed even when that body throws.
struct TlsServer::Tls {
  SSL_CTX* ctx = nullptr;
  ~Tls() { SSL_CTX_free(ctx); }
};

TlsServer::TlsServer(Handler handler, ServerOptions options)
    : handler_(std::move(handler)), options_(std::move(options)), tls_(std::make_unique<Tls>()) {
  const TestCertificates& certs = TestCertificates::Get();
  tls_->ctx = SSL_CTX_new(TLS_server_method());
  if (tls_->ctx == nullptr) throw std::runtime_error("SSL_CTX_new failed");
  const std::string& cert = options_.untrusted ? certs.untrusted_cert_file : certs.cert_file;
  const std::string& key = options_.untrusted ? certs.untrusted_key_file : certs.key_file;
  if (SSL_CTX_use_certificate_chain_file(tls_->ctx, cert.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(tls_->ctx, key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("cannot load the server certificate");
  }
  // The port is known from here on, so base_url() can be used before Listen is called.
  listen_fd_ = BindTo(options_.ip, &port_);
  if (!options_.listen_later) Listen();
}

void TlsServer::Listen() {
  if (acceptor_.joinable()) return;
  CheckCall(listen(listen_fd_, 64) == 0, "listen");
  acceptor_ = std::thread(&TlsServer::AcceptLoop, this);
}

// The order matters. The signal ends the accept loop, pauses and stalls; joining the acceptor
// first means that threads_ and open_fds_ gain no more entries. The shutdown then wakes threads
// blocked on their clients, and only after that can they be joined.
TlsServer::~TlsServer() {
  stop_.Signal();
  if (acceptor_.joinable()) acceptor_.join();
  {
    // Held for the walk alone: each connection thread takes mutex_ in Unregister, so joining under
    // the lock would deadlock.
    std::lock_guard<std::mutex> lock(mutex_);
    for (const int fd : open_fds_) shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& thread : threads_) thread.join();
  close(listen_fd_);
}

std::string TlsServer::base_url() const {
  return "https://" + options_.ip + ":" + std::to_string(port_) + "/";
}

std::vector<RecordedRequest> TlsServer::requests() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

void TlsServer::Register(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  open_fds_.push_back(fd);
}

void TlsServer::Unregister(int fd) {
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(open_fds_, fd);
}

void TlsServer::AcceptLoop() {
  // A write to a connection the client dropped must not kill the test process;
  // the connection threads inherit this mask.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_.fd(), POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // Checked before accepting, so a stopping server takes no further connection even if one is
    // waiting.
    if (fds[1].revents != 0) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Answers go out at once, not held back for the client's delayed ACK.
    const int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Counted before the reset check, so connections that are reset use up an index too.
    const int index = ++connections_;
    // Only this loop takes from the count, so a count seen above 0 stays so.
    if (resets_armed_.load() > 0) {
      --resets_armed_;
      ++reset_connections_;
      ResetOnClose(fd);
      close(fd);
      continue;
    }
    // Registered before its thread starts, so the destructor finds the descriptor of any
    // connection still being served.
    Register(fd);
    threads_.emplace_back(&TlsServer::Serve, this, fd, index);
  }
}

// Runs on the connection's own thread and owns fd: it answers requests until an ending, a failure
// or the server's stop leaves the loop, then closes fd.
void TlsServer::Serve(int fd, int index) {
  const std::string peer = PeerAddress(fd);
  SSL* ssl = nullptr;
  bool reset = false;
  if (options_.silent_tls) {
    stop_.Wait();
  } else {
    ssl = SSL_new(tls_->ctx);
    SSL_set_fd(ssl, fd);
    // A failed handshake, such as from a client that rejects the certificate, records no request
    // and only closes the connection.
    if (SSL_accept(ssl) == 1) {
      std::string buffer;
      RecordedRequest request;
      SslReplyStream stream(ssl, stop_);
      while (ReadRequest(ssl, buffer, request)) {
        request.connection = index;
        request.peer = peer;
        request.received = std::chrono::steady_clock::now();
        {
          std::lock_guard<std::mutex> lock(mutex_);
          // Recorded before the handler runs, so requests() already includes this request when the
          // handler or a test looks.
          requests_.push_back(request);
        }
        // Called without mutex_ held, so a handler may itself call requests(). Handlers of
        // different connections can run at the same time.
        const Reply reply = handler_(request);
        // ParseHead appends to headers, so without a fresh object the next request would also
        // carry this one's.
        request = RecordedRequest();
        resets_armed_ += reply.reset_next_connections;
        // The delay comes before whichever ending follows, scripts and resets included.
        if (reply.delay.count() > 0 && !stream.Pause(reply.delay)) break;
        if (reply.script) {
          reply.script(stream);
          break;
        }
        if (reply.ending == Reply::Ending::kReset) {
          reset = true;
          break;
        }
        if (reply.ending == Reply::Ending::kNoAnswer) break;
        if (reply.ending == Reply::Ending::kStall) {
          stop_.Wait();
          break;
        }
        // substr stops at the end of the body: for "abcdef", a cut_at of 2 sends "ab" under a
        // Content-Length of 6, and a cut_at of 10 sends it all.
        const std::string_view body = reply.ending == Reply::Ending::kCutBody
                                          ? std::string_view(reply.body).substr(0, reply.cut_at)
                                          : std::string_view(reply.body);
        if (!WriteAll(ssl, ReplyHead(reply) + std::string(body))) break;
        if (reply.ending != Reply::Ending::kKeepOpen) break;
      }
      // Tells the client that the TLS session ends in order; a reset must come without that
      // notice.
      if (!reset) SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
  }
  // Done before close, as the system may give the number to a new descriptor at once, and the
  // destructor would then shut down the wrong one.
  Unregister(fd);
  if (reset) ResetOnClose(fd);
  close(fd);
}

}  // namespace tuvo::test

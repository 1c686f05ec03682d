// Requests and answers over libcurl's easy and multi interfaces, called through
// the entry points of clients/http/curl_api.h.
#include "clients/http/transport.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <exception>
#include <limits>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "clients/http/curl_api.h"
#include "clients/http/system_trust.h"
#include "clients/http/url.h"
#include "util/parse_int.h"
#include "util/text.h"

namespace tuvo::clients::http {
namespace {

using Clock = std::chrono::steady_clock;

// Interim (1xx) answers that one request may get before its final answer.
constexpr int kMaxInterimAnswers = 10;

// The bytes one answer may bring, head and body, and the cause past them.
constexpr std::uint64_t kMaxAnswerBytes = 64 * 1024 * 1024;
constexpr std::string_view kAnswerTooLarge = "answer larger than 64 MiB";

using EasyHandle = CurlHandle<CURL, &CurlApi::curl_easy_cleanup>;
using MultiHandle = CurlHandle<CURLM, &CurlApi::curl_multi_cleanup>;
using HeaderList = CurlHandle<curl_slist, &CurlApi::curl_slist_free_all>;

// Sets options on one easy handle and keeps the first failure.
class Options {
 public:
  Options(const CurlApi* curl, CURL* easy) : curl_(curl), easy_(easy) {}

  // Sets option (called name in the error text) to value, unless an earlier one failed.
  template <typename T>
  Options& Set(CURLoption option, const char* name, T value) {
    if (!status_.ok()) return *this;
    const CURLcode code = curl_->curl_easy_setopt(easy_, option, value);
    if (code != CURLE_OK) {
      status_ =
          util::Error(std::string("setting ") + name + ": " + curl_->curl_easy_strerror(code));
    }
    return *this;
  }

  // The first failure, if any.
  const util::Status& status() const { return status_; }

 private:
  const CurlApi* curl_;
  CURL* easy_;
  util::Status status_;
};

// Options::Set for the option CURLOPT_..., called by its own name in the error text.
#define TUVO_SET(option, value) Set(option, #option, value)

std::string FormatLimit(std::chrono::milliseconds limit) {
  const long long ms = limit.count();
  if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
  return std::to_string(ms) + "ms";
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The status code of an HTTP/1.x status line, or 0 when it holds none; libcurl
// has already refused a line without three digits after the version.
int StatusCode(std::string_view status_line) {
  const std::size_t blank = status_line.find(' ');
  if (blank == std::string_view::npos) return 0;
  const std::optional<std::int64_t> code =
      util::ParseInt64(status_line.substr(blank + 1, 3), util::Sign::kNone);
  return code ? static_cast<int>(*code) : 0;
}

bool IsInterim(int status) { return status >= 100 && status < 200; }

// Where the system's trusted authorities are looked for. The static program's
// libcurl has no default: every place of the distributions is tried. Elsewhere
// only the hashed folder is, libcurl's own default bundle applying without it.
#ifdef TUVO_STATIC
constexpr std::span<const SystemTrustPlace> kSystemPlaces = kSystemTrustPlaces;
constexpr bool kNoDefaultTrust = true;
#else
constexpr SystemTrustPlace kSystemPlaces[] = {{kSystemCaFolder, true}};
constexpr bool kNoDefaultTrust = false;
#endif

// Fails when the trust file exists but is no regular file: OpenSSL would block
// reading a FIFO until someone writes to it, inside curl_multi_perform and so
// beyond every limit. stat follows symbolic links, so a link to a bundle
// passes; a file stat cannot find is left to libcurl to report.
util::Status CheckTrustFile(const std::string& ca_file) {
  if (ca_file.empty()) return util::OkStatus();
  struct stat info {};
  if (::stat(ca_file.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return util::OkStatus();
  return util::Error("SSL_CERT_FILE is not a regular file: " + ca_file);
}

// The authorities that verify the server (and an https proxy): the given bundle
// and folder; with neither given, the system's hashed folder, or libcurl's own
// default bundle where that folder is missing. A folder alone loads no bundle:
// OpenSSL then reads only the issuer it looks up by hash, where a bundle would
// have it parse every certificate of the system's store on each start. The
// static program's libcurl has no default: there the system's are the first
// place of kSystemTrustPlaces that exists. False when there are none at all.
bool SetTrustedAuthorities(const TransportSettings& settings, Options& options) {
  std::string file = settings.ca_file;
  std::string dir = settings.ca_dir;
  if (file.empty() && dir.empty()) {
    std::optional<SystemTrust> system = FindSystemTrust(settings.system_root, kSystemPlaces);
    if (system) {
      file = std::move(system->ca_file);
      dir = std::move(system->ca_dir);
    } else if (kNoDefaultTrust) {
      return false;
    }
  }
  if (!file.empty()) {
    options.TUVO_SET(CURLOPT_CAINFO, file.c_str()).TUVO_SET(CURLOPT_PROXY_CAINFO, file.c_str());
  } else if (!dir.empty()) {
    options.TUVO_SET(CURLOPT_CAINFO, static_cast<const char*>(nullptr))
        .TUVO_SET(CURLOPT_PROXY_CAINFO, static_cast<const char*>(nullptr));
  }
  if (!dir.empty()) {
    options.TUVO_SET(CURLOPT_CAPATH, dir.c_str()).TUVO_SET(CURLOPT_PROXY_CAPATH, dir.c_str());
  }
  return true;
}

// Limits transfers, and any redirect libcurl would follow, to https: by name
// where libcurl takes names, by the older bit masks before 7.85.0.
void LimitToHttps(ProtocolOptions form, Options& options) {
  if (form == ProtocolOptions::kByName) {
    options.TUVO_SET(CURLOPT_PROTOCOLS_STR, "https").TUVO_SET(CURLOPT_REDIR_PROTOCOLS_STR, "https");
    return;
  }
  // Deprecated since 7.85.0, and the only form the libcurl before it knows.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  options.TUVO_SET(CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS))
      .TUVO_SET(CURLOPT_REDIR_PROTOCOLS, static_cast<long>(CURLPROTO_HTTPS));
#pragma GCC diagnostic pop
}

// How a request's method goes out.
struct MethodForm {
  bool post = false;    // with a body: POST and PATCH
  bool custom = false;  // on a request line of its own: PATCH and DELETE
};

// The form of method, or an error for a method the transport does not send.
util::Result<MethodForm> FormOf(const std::string& method) {
  // POST and PATCH send a body, GET and DELETE none; libcurl writes any
  // method other than its own GET and POST as a custom request line.
  const bool post = method == "POST" || method == "PATCH";
  if (!post && method != "GET" && method != "DELETE") {
    return util::Error("unsupported method " + method);
  }
  return MethodForm{post, method == "PATCH" || method == "DELETE"};
}

// The header lines of a request as libcurl takes them, with an empty Expect
// for a request with body (post), or "out of memory".
util::Result<HeaderList> MakeHeaderList(const CurlApi* curl, const std::vector<HttpHeader>& headers,
                                        bool post) {
  HeaderList list(nullptr, {curl});
  const auto append = [&list, curl](const std::string& line) {
    curl_slist* extended = curl->curl_slist_append(list.get(), line.c_str());
    if (extended == nullptr) return false;
    static_cast<void>(list.release());
    list.reset(extended);
    return true;
  };
  for (const HttpHeader& header : headers) {
    // "Name;" is libcurl's way of sending a header with an empty value.
    if (!append(header.value.empty() ? header.name + ";" : header.name + ": " + header.value)) {
      return util::Error("out of memory");
    }
  }
  // An empty "Expect:" stops libcurl from asking for 100-continue on large bodies.
  if (post && !append("Expect:")) return util::Error("out of memory");
  return list;
}

// Sets the options of request, sent in form with a body of body_size bytes and
// the header lines headers, on easy; the first failure is the error.
util::Status SetRequestOptions(const CurlApi* curl, CURL* easy, const HttpRequest& request,
                               MethodForm form, curl_off_t body_size, curl_slist* headers) {
  Options options(curl, easy);
  options.TUVO_SET(CURLOPT_URL, request.url.c_str());
  if (form.post) {
    // A known length: the body goes out with Content-Length, never chunked.
    options.TUVO_SET(CURLOPT_POST, 1L).TUVO_SET(CURLOPT_POSTFIELDSIZE_LARGE, body_size);
  } else {
    options.TUVO_SET(CURLOPT_HTTPGET, 1L);
  }
  // Cleared for GET and POST, since the handle keeps it from the last request.
  options.TUVO_SET(CURLOPT_CUSTOMREQUEST, form.custom ? request.method.c_str() : nullptr);
  // libcurl keeps this pointer, not a copy of the list, and the handle outlives
  // the list, which Exchange frees when it returns. So the handle must not hold
  // the pointer at any return of Exchange: it is set last, after every option
  // that can fail, and cleared again on each way out once it is set (a failed
  // Attach, Detach at the end of the transfer).
  options.TUVO_SET(CURLOPT_HTTPHEADER, headers);
  return options.status();
}

// Whether code is a failure to set up the connection that another try may mend:
// a name not resolved, a connection refused or reset, a TLS handshake that
// broke off. A certificate that fails verification has codes of its own.
bool IsPassingSetUpFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_OPERATION_TIMEDOUT:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return true;
    default:
      return false;
  }
}

// The state of one exchange, made fresh for each, so that nothing of one
// exchange reaches the next: what libcurl's callbacks note while the transfer
// runs, and what the transport reads once it ended.
struct ExchangeState {
  // An exchange that starts now, sends upload (none for no body) and runs under limits.
  ExchangeState(const TransportLimits& limits, BodySource* upload)
      : limits(limits), upload(upload) {}

  TransportLimits limits;
  BodySource* upload = nullptr;
  HttpAnswer answer;
  int head_status = 0;        // of the head being read
  int interim_answers = 0;    // 1xx heads read so far
  bool headers_done = false;  // the final (non-1xx) head ended
  // Every byte libcurl handed over for the answer, kept or not: each head line
  // as received (interim heads too) and each body byte. Simpler than what the
  // answer holds, and never less.
  std::uint64_t answer_bytes = 0;
  bool keep_body = true;  // false for the body of a redirect to follow
  int requests_started = 0;
  bool upload_read = false;  // libcurl asked for body bytes in this exchange
  bool resend_refused = false;
  // The transfer's result once libcurl reported one.
  std::optional<CURLcode> result;
  // Set when the stop was a phase or total time limit running out.
  bool timed_out = false;
  // Whether this program stopped the transfer (a limit ran out, a callback
  // failed), and why: Drive reports the cause in place of libcurl's text, and
  // no answer counts then. The cause is empty when noting it ran out of memory.
  bool stopped = false;
  std::string stop_cause;
  Clock::time_point started = Clock::now();
  Clock::time_point last_activity = started;
  std::optional<Clock::time_point> handshake_started;

  // The moment the current phase runs out.
  Clock::time_point PhaseDeadline() const {
    if (requests_started > 0) return last_activity + limits.stall;
    if (handshake_started) return *handshake_started + limits.handshake;
    return started + limits.connect;
  }

  // The moment the exchange fails: the end of its phase or of its total time.
  Clock::time_point Deadline() const { return std::min(PhaseDeadline(), started + limits.total); }

  // What a failure at Deadline() reports.
  std::string DeadlineCause() const {
    if (started + limits.total <= PhaseDeadline()) {
      return "no answer within " + FormatLimit(limits.total);
    }
    if (requests_started > 0) return "no data sent or received for " + FormatLimit(limits.stall);
    if (handshake_started) return "TLS handshake timeout after " + FormatLimit(limits.handshake);
    return "connection not set up within " + FormatLimit(limits.connect);
  }

  // Notes cause as the reason the transfer stops, unless it stopped already.
  void Stop(std::string_view cause) noexcept {
    if (stopped) return;
    stopped = true;
    try {
      stop_cause.assign(cause);
    } catch (...) {
      // stop_cause stays empty, which reads as out of memory.
    }
  }

  // The cause of a stopped transfer.
  std::string StopCause() const { return stop_cause.empty() ? "out of memory" : stop_cause; }

  // Runs work, the body of a libcurl callback, and returns whether the transfer
  // goes on. An exception must not unwind through libcurl's C frames: it stops
  // the transfer with a cause instead.
  template <typename Work>
  bool Guard(const Work& work) noexcept {
    try {
      work();
    } catch (const std::bad_alloc&) {
      Stop("out of memory");
    } catch (const std::exception& failure) {
      Stop(failure.what());
    } catch (...) {
      Stop("unknown failure");
    }
    return !stopped;
  }

  // Counts n more bytes of the answer; past kMaxAnswerBytes the transfer stops.
  bool CountAnswerBytes(std::size_t n) {
    answer_bytes += n;
    if (answer_bytes > kMaxAnswerBytes) Stop(kAnswerTooLarge);
    return !stopped;
  }

  // Makes room for the body that the final head announces, so that a large
  // body is never copied while it grows; an announced size past the answer
  // limit is never reached, so it gets no room ahead.
  void ReserveAnnouncedBody() {
    const std::string* length = FindHeader(answer.headers, "Content-Length");
    if (length == nullptr) return;
    const std::optional<std::int64_t> size = util::ParseInt64(*length, util::Sign::kNone);
    if (size && static_cast<std::uint64_t>(*size) <= kMaxAnswerBytes) {
      answer.body.reserve(static_cast<std::size_t>(*size));
    }
  }

  // Takes one raw header line of the answer; a status line starts a new header
  // block, so the headers of an interim 1xx answer are dropped. Past the last
  // interim answer allowed, the transfer stops.
  void AddHeaderLine(std::string_view line) {
    if (line.starts_with("HTTP/")) {
      answer.headers.clear();
      head_status = StatusCode(line);
      if (IsInterim(head_status) && ++interim_answers > kMaxInterimAnswers) {
        Stop("more than " + std::to_string(kMaxInterimAnswers) + " interim (1xx) answers");
      }
      return;
    }
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.empty()) {
      if (!IsInterim(head_status)) {
        headers_done = true;
        // HttpClient follows such an answer and never reads its body.
        keep_body = RedirectLocation(head_status, answer.headers) == nullptr;
        if (keep_body) ReserveAnnouncedBody();
      }
      return;
    }
    if ((line.front() == ' ' || line.front() == '\t') && !answer.headers.empty()) {
      answer.headers.back().value += ' ';
      answer.headers.back().value += TrimBlanks(line);
      return;
    }
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) return;
    answer.headers.push_back(
        {std::string(line.substr(0, colon)), std::string(TrimBlanks(line.substr(colon + 1)))});
  }

  // How far the request of a failed transfer got; tunnel_status is the proxy's
  // answer to the tunnel request, 0 for none.
  Delivery FailedDelivery(long tunnel_status) const {
    // A stop of this program's own other than a time limit (an answer too
    // large, memory) would come again; so would a proxy's refusal of the tunnel.
    if (stopped && !timed_out) return Delivery::kFinal;
    if (tunnel_status >= 400 && tunnel_status < 500) return Delivery::kFinal;
    if (requests_started > 0 || resend_refused) return Delivery::kMayHaveArrived;
    // Before the request went out, a time limit stops only the connection's set-up.
    if (timed_out) return Delivery::kNotSent;
    return result && IsPassingSetUpFailure(*result) ? Delivery::kNotSent : Delivery::kFinal;
  }
};

// The time the Date header among headers gives, read by libcurl, which takes
// the three forms of HTTP-date that HTTP/1.1 allows; none without a readable one.
std::optional<std::chrono::sys_seconds> AnswerDate(const CurlApi* curl,
                                                   const std::vector<HttpHeader>& headers) {
  const std::string* text = FindHeader(headers, "Date");
  if (text == nullptr) return std::nullopt;
  // curl_getdate's second argument is unused; -1 is its only failure.
  const time_t seconds = curl->curl_getdate(text->c_str(), nullptr);
  if (seconds == -1) return std::nullopt;
  return std::chrono::sys_seconds(std::chrono::seconds(seconds));
}

}  // namespace

struct HttpTransport::Impl {
  const CurlApi* curl = nullptr;
  TransportLimits limits;
  std::string proxy;
  std::string ca_file;
  // False when no trusted authority was found: no exchange is made then.
  bool trusted = true;
  // Where libcurl writes the text of a failed transfer; it keeps the address,
  // so the buffer lasts with the handle and each exchange empties it.
  char error_buffer[CURL_ERROR_SIZE] = {};
  // The exchange in progress, or the last one; libcurl's callbacks get this
  // Impl as their user pointer and reach the exchange through it.
  std::optional<ExchangeState> exchange;
  MultiHandle multi;
  // Declared after multi, so that it is released first: curl_multi_cleanup
  // wants its easy handles cleaned up before it, and curl_easy_cleanup of a
  // handle still attached (after a failed curl_multi_remove_handle) detaches
  // it from its multi handle, which must then still exist.
  EasyHandle easy;

  // Starts a new exchange that sends body (none for no body) from its first byte.
  void Begin(BodySource* body) {
    if (body != nullptr) body->Rewind();
    error_buffer[0] = '\0';
    exchange.emplace(limits, body);
  }

  // The exchange in progress of the transport whose Impl is user, a callback's
  // user pointer.
  static ExchangeState& Current(void* user) noexcept { return *static_cast<Impl*>(user)->exchange; }

  // libcurl's write callback: takes the next bytes of the answer's body.
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    ExchangeState& state = Current(user);
    const std::size_t n = size * count;
    const bool going = state.Guard([&state, data, n] {
      state.last_activity = Clock::now();
      if (state.CountAnswerBytes(n) && state.keep_body) state.answer.body.append(data, n);
    });
    return going ? n : CURL_WRITEFUNC_ERROR;
  }

  // libcurl's header callback: takes one raw line of an answer's head.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count,
                              void* user) noexcept {
    ExchangeState& state = Current(user);
    const std::size_t n = size * count;
    const bool going = state.Guard([&state, data, n] {
      state.last_activity = Clock::now();
      if (state.CountAnswerBytes(n)) state.AddHeaderLine(std::string_view(data, n));
    });
    // A count other than the one given fails the transfer.
    return going ? n : 0;
  }

  // libcurl's read callback: writes the next bytes of the request body into buffer.
  static std::size_t OnUpload(char* buffer, std::size_t size, std::size_t count,
                              void* user) noexcept {
    ExchangeState& state = Current(user);
    std::size_t n = 0;
    const bool going = state.Guard([&state, buffer, size, count, &n] {
      state.upload_read = true;
      // The body is encoded straight into libcurl's upload buffer.
      n = state.upload != nullptr ? state.upload->Read(buffer, size * count) : 0;
      state.last_activity = Clock::now();
    });
    return going ? n : CURL_READFUNC_ABORT;
  }

  // The body is never sent twice within one exchange, so a rewind is refused
  // once libcurl has read any of it; libcurl asks for one when it wants to
  // resend the request. A rewind before the first read is granted: libcurl
  // still asks for the one it planned for a resend that never got a
  // connection, at the start of the next exchange on the handle, and the body
  // is at its start already.
  static int OnSeek(void* user, curl_off_t offset, int origin) noexcept {
    ExchangeState& state = Current(user);
    bool unread = false;
    const bool going = state.Guard([&state, offset, origin, &unread] {
      unread = !state.upload_read && offset == 0 && origin == SEEK_SET;
      if (!unread) state.resend_refused = true;
    });
    if (!going) return CURL_SEEKFUNC_FAIL;
    return unread ? CURL_SEEKFUNC_OK : CURL_SEEKFUNC_CANTSEEK;
  }

  // libcurl calls this right before it sends a request on an established
  // connection. It silently resends a request on a new connection when a reused
  // one closed without answering; the second call refuses that resend.
  static int OnRequestStart(void* user, char*, char*, int, int) noexcept {
    ExchangeState& state = Current(user);
    bool first = false;
    const bool going = state.Guard([&state, &first] {
      first = ++state.requests_started == 1;
      if (first) {
        state.last_activity = Clock::now();
      } else {
        state.resend_refused = true;
      }
    });
    return going && first ? CURL_PREREQFUNC_OK : CURL_PREREQFUNC_ABORT;
  }

  // libcurl calls this when it sets up TLS, once the TCP connection (and any
  // proxy tunnel) stands: the TLS handshake starts now.
  static CURLcode OnTlsStart(CURL*, void*, void* user) noexcept {
    ExchangeState& state = Current(user);
    const bool going = state.Guard([&state] { state.handshake_started = Clock::now(); });
    return going ? CURLE_OK : CURLE_ABORTED_BY_CALLBACK;
  }

  // Adds the easy handle, its request's options set, to the multi handle; on
  // failure, clears the header list again.
  util::Status Attach();

  // Drives the transfer of the attached handle until it ends or a phase limit runs
  // out; the result is the failure cause or none.
  util::Status Drive();

  // Removes the easy handle from the multi handle and clears its header list,
  // both whatever the other gives; the error is the first that failed.
  util::Status Detach();

  // What the exchange whose transfer ended with failure (none for success)
  // returns: the answer, with any failure after its head as its body_error;
  // else the failure, with how far the request got.
  util::Result<HttpAnswer> Outcome(const util::Status& failure);
};

util::Status HttpTransport::Impl::Attach() {
  const CURLMcode added = curl->curl_multi_add_handle(multi.get(), easy.get());
  if (added == CURLM_OK) return util::OkStatus();
  // Clearing a list option only stores a null pointer; it cannot fail.
  static_cast<void>(curl->curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr));
  return util::Error(curl->curl_multi_strerror(added));
}

util::Status HttpTransport::Impl::Drive() {
  ExchangeState& state = *exchange;
  for (;;) {
    int running = 0;
    const CURLMcode performed = curl->curl_multi_perform(multi.get(), &running);
    if (performed != CURLM_OK) return util::Error(curl->curl_multi_strerror(performed));
    if (running == 0) break;
    const Clock::time_point deadline = state.Deadline();
    const Clock::time_point now = Clock::now();
    if (now >= deadline) {
      state.timed_out = true;
      state.Stop(state.DeadlineCause());
      return util::Error(state.StopCause());
    }
    // Wake at the deadline at the latest; libcurl's own timers shorten the wait.
    // At most a second, though: where libcurl holds no timer it still wants
    // curl_multi_perform called again within a few seconds (curl_multi_timeout(3)),
    // and the cap keeps the wait within curl_multi_poll's int for a limit of any
    // length.
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    const int wait_ms = static_cast<int>(std::min<long long>(wait.count(), 1000));
    const CURLMcode polled = curl->curl_multi_poll(multi.get(), nullptr, 0, wait_ms, nullptr);
    if (polled != CURLM_OK) return util::Error(curl->curl_multi_strerror(polled));
  }
  CURLcode code = CURLE_OK;
  int queued = 0;
  bool done = false;
  while (CURLMsg* message = curl->curl_multi_info_read(multi.get(), &queued)) {
    if (message->msg == CURLMSG_DONE) {
      code = message->data.result;
      done = true;
    }
  }
  if (done) state.result = code;
  if (!done) return util::Error("transfer ended without a result");
  if (state.stopped) return util::Error(state.StopCause());
  if (state.resend_refused) {
    return util::Error("connection closed before an answer arrived; the request is not sent again");
  }
  // libcurl ends the transfer without error when the connection closes inside
  // the head, and calls a close after interim answers an empty reply.
  if (!state.headers_done &&
      (code == CURLE_OK || (code == CURLE_GOT_NOTHING && state.interim_answers > 0))) {
    return util::Error("connection closed before the answer's head ended");
  }
  if (code == CURLE_OK) return util::OkStatus();
  return util::Error(error_buffer[0] != '\0' ? std::string(error_buffer)
                                             : std::string(curl->curl_easy_strerror(code)));
}

util::Status HttpTransport::Impl::Detach() {
  // Detaching keeps the connection in the multi handle's pool for the next request.
  const CURLMcode removed = curl->curl_multi_remove_handle(multi.get(), easy.get());
  const CURLcode unset = curl->curl_easy_setopt(easy.get(), CURLOPT_HTTPHEADER, nullptr);
  if (removed != CURLM_OK) return util::Error(curl->curl_multi_strerror(removed));
  if (unset != CURLE_OK) return util::Error(curl->curl_easy_strerror(unset));
  return util::OkStatus();
}

util::Result<HttpAnswer> HttpTransport::Impl::Outcome(const util::Status& failure) {
  long status = 0;
  const CURLcode got = curl->curl_easy_getinfo(easy.get(), CURLINFO_RESPONSE_CODE, &status);
  if (got != CURLE_OK) return util::Error(curl->curl_easy_strerror(got));
  ExchangeState& state = *exchange;
  HttpAnswer answer = std::move(state.answer);
  answer.status = static_cast<int>(status);
  answer.date = AnswerDate(curl, answer.headers);
  if (failure.ok()) return answer;
  // A failure after a complete head is a failure to read the body: the answer
  // counts, except when this program stopped the transfer (a limit, a callback).
  const bool answered = state.headers_done && status >= 200;
  if (!answered || state.stopped) {
    long tunnel_status = 0;
    if (curl->curl_easy_getinfo(easy.get(), CURLINFO_HTTP_CONNECTCODE, &tunnel_status) !=
        CURLE_OK) {
      tunnel_status = 0;
    }
    return util::Error(failure.error().message(), state.FailedDelivery(tunnel_status));
  }
  answer.body_error = failure.error().message();
  return answer;
}

HttpTransport::HttpTransport(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

HttpTransport::~HttpTransport() = default;

util::Result<std::unique_ptr<HttpTransport>> HttpTransport::Create(
    const TransportSettings& settings) {
  const util::Result<const CurlApi*> loaded =
      settings.curl != nullptr ? util::Result<const CurlApi*>(settings.curl) : InitLibrary();
  if (!loaded.ok()) return loaded.error();
  const CurlApi* curl = loaded.value();
  auto impl = std::make_unique<Impl>();
  impl->curl = curl;
  impl->limits = settings.limits;
  impl->proxy = settings.proxy;
  impl->ca_file = settings.ca_file;
  impl->multi = MultiHandle(curl->curl_multi_init(), {curl});
  impl->easy = EasyHandle(curl->curl_easy_init(), {curl});
  if (!impl->multi || !impl->easy) return util::Error("initialising libcurl: out of memory");

  CURL* easy = impl->easy.get();
  Impl* self = impl.get();
  Options options(curl, easy);
  // No signals: name lookups run on libcurl's resolver thread, not under alarm().
  options.TUVO_SET(CURLOPT_NOSIGNAL, 1L).TUVO_SET(CURLOPT_ERRORBUFFER, self->error_buffer);
  LimitToHttps(curl->protocol_options, options);
  options.TUVO_SET(CURLOPT_FOLLOWLOCATION, 0L)
      .TUVO_SET(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1))
      // The addresses are built percent-encoded; libcurl must not rewrite them.
      .TUVO_SET(CURLOPT_PATH_AS_IS, 1L)
      .TUVO_SET(CURLOPT_SSL_VERIFYPEER, 1L)
      .TUVO_SET(CURLOPT_SSL_VERIFYHOST, 2L)
      .TUVO_SET(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      .TUVO_SET(CURLOPT_PROXY_SSL_VERIFYPEER, 1L)
      .TUVO_SET(CURLOPT_PROXY_SSL_VERIFYHOST, 2L)
      .TUVO_SET(CURLOPT_PROXY_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2))
      // Always set, empty for none: libcurl would otherwise read proxy variables
      // of its own choosing (lower case first, and ALL_PROXY).
      .TUVO_SET(CURLOPT_PROXY, settings.proxy.c_str())
      .TUVO_SET(CURLOPT_NOPROXY, settings.no_proxy.c_str())
      // The request's headers (the token among them) never go to the proxy.
      .TUVO_SET(CURLOPT_HEADEROPT, static_cast<long>(CURLHEADER_SEPARATE))
      .TUVO_SET(CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L)
      .TUVO_SET(CURLOPT_WRITEFUNCTION, &Impl::OnBody)
      .TUVO_SET(CURLOPT_WRITEDATA, self)
      .TUVO_SET(CURLOPT_HEADERFUNCTION, &Impl::OnHeader)
      .TUVO_SET(CURLOPT_HEADERDATA, self)
      .TUVO_SET(CURLOPT_READFUNCTION, &Impl::OnUpload)
      .TUVO_SET(CURLOPT_READDATA, self)
      .TUVO_SET(CURLOPT_SEEKFUNCTION, &Impl::OnSeek)
      .TUVO_SET(CURLOPT_SEEKDATA, self)
      .TUVO_SET(CURLOPT_PREREQFUNCTION, &Impl::OnRequestStart)
      .TUVO_SET(CURLOPT_PREREQDATA, self)
      .TUVO_SET(CURLOPT_SSL_CTX_FUNCTION, &Impl::OnTlsStart)
      .TUVO_SET(CURLOPT_SSL_CTX_DATA, self);
  impl->trusted = SetTrustedAuthorities(settings, options);
  if (!options.status().ok()) return options.status().error();
  return std::unique_ptr<HttpTransport>(new HttpTransport(std::move(impl)));
}

std::string HttpTransport::WithoutUserInfo(std::string_view text) const {
  // The proxy setting first, as a whole: it may lack the "scheme://" that the
  // general rule looks for, or hold a quote that ends an address there.
  const std::string& proxy = impl_->proxy;
  return WithoutUserInfoIn(util::ReplaceAll(text, proxy, http::WithoutUserInfo(proxy)));
}

util::Result<HttpAnswer> HttpTransport::Exchange(const HttpRequest& request) {
  Impl& self = *impl_;
  const util::Result<MethodForm> form = FormOf(request.method);
  if (!form.ok()) return form.error();
  // Checked on each exchange: every new connection reads the file again.
  const util::Status trust_file = CheckTrustFile(self.ca_file);
  if (!trust_file.ok()) return trust_file.error();
  // Never an exchange that verifies nothing.
  if (!self.trusted) return util::Error(std::string(kNoTrustedAuthorities));
  const util::Result<HeaderList> headers =
      MakeHeaderList(self.curl, request.headers, form.value().post);
  if (!headers.ok()) return headers.error();

  self.Begin(request.body.get());
  const std::uint64_t body_size = request.body ? request.body->size() : 0;
  if (body_size > static_cast<std::uint64_t>(std::numeric_limits<curl_off_t>::max())) {
    return util::Error("request body too large");
  }
  const util::Status set =
      SetRequestOptions(self.curl, self.easy.get(), request, form.value(),
                        static_cast<curl_off_t>(body_size), headers.value().get());
  if (!set.ok()) return set.error();

  const util::Status attached = self.Attach();
  if (!attached.ok()) return attached.error();
  const util::Status failure = self.Drive();
  const util::Status detached = self.Detach();
  if (!detached.ok()) return detached.error();
  return self.Outcome(failure);
}

#undef TUVO_SET

}  // namespace tuvo::clients::http

// A stand-alone GitHub look-alike over HTTPS for benchmarks and manual runs:
// prints its base address and the CA file to trust, and stops at the end of
// its standard input. By default it answers every GET with a pull request and
// every POST with a small created comment, whatever the body's size.
//
// --store answers as a FakeGithub with its default options instead, keeping
// the comments; --preload COUNT:CODEPOINTS after it first stores COUNT
// comments by another author, each of CODEPOINTS times U+1F600 (four bytes of
// UTF-8 each), so that reading a page of the largest comments GitHub holds can
// be measured; --keep COUNT after it keeps only the newest COUNT comments, so
// that the list stays one page however many runs post.
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "tests/common/fake_github.h"
#include "tests/common/tls_server.h"

namespace {

// How to answer, and what to store before serving.
struct Preload {
  bool store = false;
  std::int64_t count = 0;
  std::int64_t codepoints = 0;
  std::int64_t keep = 0;  // 0: every comment
};

// The number text, when it is a whole decimal number of at least zero.
std::optional<std::int64_t> Count(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < 0) {
    return std::nullopt;
  }
  return value;
}

// The preload the arguments ask for, or nothing when they are not understood.
std::optional<Preload> ParseArguments(int argc, char** argv) {
  Preload preload;
  if (argc == 1) return preload;
  if (std::string_view(argv[1]) != "--store") return std::nullopt;
  preload.store = true;
  if (argc == 2) return preload;
  if (argc != 4) return std::nullopt;
  if (std::string_view(argv[2]) == "--keep") {
    const std::optional<std::int64_t> keep = Count(argv[3]);
    if (!keep || *keep == 0) return std::nullopt;
    preload.keep = *keep;
    return preload;
  }
  if (std::string_view(argv[2]) != "--preload") return std::nullopt;
  const std::string_view value = argv[3];
  const std::size_t colon = value.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::optional<std::int64_t> count = Count(value.substr(0, colon));
  const std::optional<std::int64_t> codepoints = Count(value.substr(colon + 1));
  if (!count || !codepoints) return std::nullopt;
  preload.count = *count;
  preload.codepoints = *codepoints;
  return preload;
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Preload> preload = ParseArguments(argc, argv);
  if (!preload) {
    std::fputs("usage: tuvo_test_server [--store [--preload COUNT:CODEPOINTS | --keep COUNT]]\n",
               stderr);
    return 2;
  }
  tuvo::test::FakeGithubOptions options;
  options.keep = static_cast<std::size_t>(preload->keep);
  tuvo::test::FakeGithub github(options);
  std::string body;
  body.reserve(static_cast<std::size_t>(preload->codepoints) * 4);
  for (std::int64_t i = 0; i < preload->codepoints; ++i) body += "\xF0\x9F\x98\x80";
  for (std::int64_t i = 0; i < preload->count; ++i) {
    github.Add({.body = body, .login = "someone", .user_id = 7});
  }

  using tuvo::test::RecordedRequest;
  using tuvo::test::Reply;
  const auto fixed = [](const RecordedRequest& request) {
    if (request.method == "GET") return Reply::With(200, R"({"number":42,"title":"Add evals"})");
    return Reply::With(201, R"({"id":1})");
  };
  tuvo::test::TlsServer server(preload->store ? github.handler() : tuvo::test::Handler(fixed));
  const std::string info =
      server.base_url() + "\n" + tuvo::test::TestCertificates::Get().ca_file + "\n";
  std::fputs(info.c_str(), stdout);
  std::fflush(stdout);
  char buffer[256];
  while (read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  std::fprintf(stderr, "test server: %zu requests on %d connections\n", server.requests().size(),
               server.connections());
  return 0;
}

// Helpers of the tests that send requests through a transport to the test
// servers of tests/common.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "clients/http/client.h"
#include "clients/http/message.h"
#include "clients/http/transport.h"
#include "tests/common/test_certificates.h"
#include "util/error.h"

namespace tuvo::clients::http {

// Settings that trust the test servers' authority and nothing else.
inline TransportSettings Trusting() {
  TransportSettings settings;
  settings.ca_file = test::TestCertificates::Get().ca_file;
  return settings;
}

// Makes *client a client over a new transport with settings; the failure
// holds the transport's error text, so that a caller's ASSERT ends only its test.
inline ::testing::AssertionResult MakeClient(const TransportSettings& settings,
                                             std::optional<HttpClient>* client) {
  util::Result<std::unique_ptr<HttpTransport>> transport = HttpTransport::Create(settings);
  if (!transport.ok()) return ::testing::AssertionFailure() << transport.error().message();
  client->emplace(std::move(transport.value()));
  return ::testing::AssertionSuccess();
}

// A GET of url with a bearer token.
inline HttpRequest Get(const std::string& url) {
  return HttpRequest{"GET", url, {{"Authorization", "Bearer t0ken"}}, nullptr};
}

}  // namespace tuvo::clients::http

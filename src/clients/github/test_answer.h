#pragma once

// Answers for the unit tests of the code that reads them.
#include <string>
#include <utility>
#include <vector>

#include "clients/http/message.h"

namespace tuvo::clients::github {

// A GET answer from https://api.example/repos/o/r/pulls/1 with status, body and headers.
inline http::HttpAnswer TestAnswer(int status, std::string body,
                                   std::vector<http::HttpHeader> headers = {}) {
  http::HttpAnswer answer;
  answer.method = "GET";
  answer.url = "https://api.example/repos/o/r/pulls/1";
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

}  // namespace tuvo::clients::github

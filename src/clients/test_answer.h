#pragma once

// Answers for the unit tests of the code that reads them.
#include <string>
#include <utility>
#include <vector>

#include "clients/http.h"

namespace tuvo::clients {

// A GET answer from https://api.example/repos/o/r/pulls/1 with status, body and headers.
inline HttpAnswer TestAnswer(int status, std::string body, std::vector<HttpHeader> headers = {}) {
  HttpAnswer answer;
  answer.method = "GET";
  answer.url = "https://api.example/repos/o/r/pulls/1";
  answer.status = status;
  answer.body = std::move(body);
  answer.headers = std::move(headers);
  return answer;
}

}  // namespace tuvo::clients

#pragma once

// The comment object {"body":...} as a request body encoded while it is sent.
#include <memory>
#include <string_view>

#include "clients/http/message.h"

namespace tuvo::clients::github {

// The comment object {"body":text} written compactly, then a line feed, as a body
// that encodes text while it is sent; text must outlive it.
std::shared_ptr<http::BodySource> CommentBody(std::string_view text);

}  // namespace tuvo::clients::github

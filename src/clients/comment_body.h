#pragma once

#include <memory>
#include <string_view>

#include "clients/http.h"

namespace tuvo::clients {

// The comment object {"body":text} written compactly, then a line feed, as a body
// that encodes text while it is sent; text must outlive it.
std::shared_ptr<BodySource> CommentBody(std::string_view text);

}  // namespace tuvo::clients

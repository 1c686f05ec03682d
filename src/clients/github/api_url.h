#pragma once

// The REST base address that GITHUB_API_URL names, and the GraphQL endpoint
// beside it.
#include <string>
#include <string_view>

#include "util/error.h"

namespace tuvo::clients::github {

// The REST base address from a GITHUB_API_URL value: an absolute https address
// without user information, query, fragment or dot segments, with a final "/".
util::Result<std::string> ApiBaseUrl(std::string_view value);

// The GraphQL endpoint beside the REST base address base (ending in "/"): a
// final "/api/v3/" replaced by "/api/graphql", else base followed by "graphql".
std::string GraphqlUrl(std::string_view base);

}  // namespace tuvo::clients::github

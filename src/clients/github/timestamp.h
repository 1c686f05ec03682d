#pragma once

// The points in time that the REST API writes in its resources.
#include <chrono>
#include <optional>
#include <string_view>

namespace tuvo::clients::github {

// The time text names in the form the REST API writes timestamps,
// "YYYY-MM-DDTHH:MM:SSZ" in UTC; none for any other text or a date that does
// not exist.
std::optional<std::chrono::sys_seconds> ReadTimestamp(std::string_view text);

}  // namespace tuvo::clients::github

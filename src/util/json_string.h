#pragma once

#include <string>
#include <string_view>

namespace tuvo::util {

// Appends text to out in the JSON string form: between double quotes, with \"
// and \\, \n \r \t, \u00hh for other bytes below 0x20, \u2028 and \u2029, and
// \ufffd for each byte that is not part of valid UTF-8; everything else ("<",
// ">", "&", "/", DEL, other scripts) unchanged.
void AppendJsonString(std::string& out, std::string_view text);

}  // namespace tuvo::util

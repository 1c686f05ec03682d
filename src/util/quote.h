#pragma once

// Texts quoted for the program's messages, with what does not print escaped,
// and the test of which characters print.
#include <string>
#include <string_view>

namespace tuvo::util {

// Whether rune is printable: a letter, mark, number, punctuation, symbol or the
// ASCII blank.
bool IsPrintableRune(char32_t rune);

// The quoted form of text: between double quotes, with \" and \\, the escapes
// \a \b \f \n \r \t \v, \xHH for other control bytes, DEL and each byte that is
// not valid UTF-8, \uHHHH or \UHHHHHHHH for other non-printable characters, and
// every printable character unchanged.
std::string Quote(std::string_view text);

}  // namespace tuvo::util

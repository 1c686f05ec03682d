// NextLink: the next relation found in GitHub's form and wherever else it
// stands, and nothing taken for it that is not.
#include "clients/http/link_header.h"

#include <gtest/gtest.h>

namespace tuvo::clients::http {
namespace {

// Each case pairs an answer's headers with the address NextLink must return, or with none. Header
// names and relations vary in case, and the wanted link may come after others in the same header
// or in a later one.
TEST(NextLinkTest, FindsTheNextRelationWhereverItStands) {
  struct Case {
    std::vector<HttpHeader> headers;
    std::optional<std::string> next;
  };
  // In the title case the quoted text holds both a semicolon and a comma. Splitting there would
  // take "rel=next" for a parameter of h/a, whose real relation is last. "nextpage" fails because
  // relations are compared as whole words.
  const Case cases[] = {
      // GitHub's form and order.
      {{{"Link",
         "<https://api.github.com/repositories/1/issues/42/comments?per_page=100&page=1>; "
         "rel=\"prev\", "
         "<https://api.github.com/repositories/1/issues/42/comments?per_page=100&page=3>; "
         "rel=\"next\", "
         "<https://api.github.com/repositories/1/issues/42/comments?per_page=100&page=9>; "
         "rel=\"last\""}},
       "https://api.github.com/repositories/1/issues/42/comments?per_page=100&page=3"},
      {{{"link", "<https://h/a?x=1>;rel=next"}}, "https://h/a?x=1"},
      {{{"Link", "<https://h/a>; rel=\"first NEXT\""}}, "https://h/a"},
      {{{"Link", "<https://h/a>; title=\"a; rel=next, b\"; rel=\"last\", <https://h/b>; rel=next"}},
       "https://h/b"},
      {{{"Link", "<https://h/a>; rel=\"last\""}, {"Link", "<https://h/b>; rel=\"next\""}},
       "https://h/b"},
      {{{"Link", "<https://h/a>; rel=\"nextpage\""}}, std::nullopt},
      {{{"Link", "<https://h/a>; rev=\"next\""}}, std::nullopt},
      {{{"Link", "<https://h/a"}}, std::nullopt},
      {{{"X-Link", "<https://h/a>; rel=\"next\""}}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const Case& test : cases) {
    // The last case has no headers, and calling back() on an empty vector is undefined.
    SCOPED_TRACE(test.headers.empty() ? "" : test.headers.back().value);
    EXPECT_EQ(NextLink(test.headers), test.next);
  }
}

}  // namespace
}  // namespace tuvo::clients::http

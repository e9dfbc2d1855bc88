/*
 * The preprocessor stops compilation unless the three numeric parts combine into the single
 * version number, and the two tests then compare the string and the joined parts with the build's
 * version at run time.
 */
#include <gtest/gtest.h>

#include <string>

#include "quadrantial/version.hpp"

// The generated version macros against the project version given to the
// test by the build (QUADRANTIAL_PROJECT_VERSION, MAJOR.MINOR.PATCH).
namespace {

#if !defined(QUADRANTIAL_VERSION_MAJOR) || !defined(QUADRANTIAL_VERSION_MINOR) || \
    !defined(QUADRANTIAL_VERSION_PATCH) ||                                        \
    QUADRANTIAL_VERSION_NUMBER != QUADRANTIAL_VERSION_MAJOR * 10000 +             \
                                      QUADRANTIAL_VERSION_MINOR * 100 + QUADRANTIAL_VERSION_PATCH
#error "quadrantial/version.hpp must give the version as numbers the preprocessor can compare"
#endif

TEST(Version, StringIsTheProjectVersion) {
  // The std::string makes EXPECT_EQ compare characters, since two plain C strings would be
  // compared by address.
  EXPECT_EQ(std::string(QUADRANTIAL_VERSION_STRING), QUADRANTIAL_PROJECT_VERSION);
}

TEST(Version, NumbersAreThePartsOfTheProjectVersion) {
  // std::to_string adds no padding, so 1, 4 and 0 give "1.4.0"; a leading zero or suffix in the
  // build's version fails the comparison.
  const std::string parts = std::to_string(QUADRANTIAL_VERSION_MAJOR) + '.' +
                            std::to_string(QUADRANTIAL_VERSION_MINOR) + '.' +
                            std::to_string(QUADRANTIAL_VERSION_PATCH);
  EXPECT_EQ(parts, QUADRANTIAL_PROJECT_VERSION);
}

}  // namespace

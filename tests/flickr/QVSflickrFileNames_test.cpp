/*
 * Checks how identifiers become file name parts. Plain IDs pass unchanged. Empty text, ".", "..",
 * a NUL or a slash is refused. Other characters outside the plain set are percent-encoded, and
 * that includes '%' itself, so an encoded input and a raw one never give the same part. It also
 * checks that imageExtension accepts only known image types and gives "jpg" for anything else.
 */
#include "flickr/QVSflickrFileNames.h"

#include <gtest/gtest.h>

namespace {

struct NameCase {
  const char* input;
  const char* expected;  // nullptr: refused
};

class SafeNamePart : public ::testing::TestWithParam<NameCase> {};

TEST_P(SafeNamePart, GivesAPlainPartOrRefuses) {
  const NameCase c = GetParam();
  const auto part = qvsflickr::safeNamePart(QString::fromUtf8(c.input));
  if (!c.expected) {
    EXPECT_FALSE(part.has_value()) << c.input;
  } else {
    ASSERT_TRUE(part.has_value()) << c.input;
    EXPECT_EQ(*part, QString::fromUtf8(c.expected));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SafeNamePart,
    ::testing::Values(NameCase{"52345678901", "52345678901"}, NameCase{"72157720000000000_b", "72157720000000000_b"},
                      NameCase{"", nullptr}, NameCase{".", nullptr}, NameCase{"..", nullptr},
                      NameCase{"a/b", nullptr}, NameCase{"../etc", nullptr},
                      NameCase{"a.b", "a%2Eb"}, NameCase{"...", "%2E%2E%2E"},
                      NameCase{"a\\b", "a%5Cb"}, NameCase{"%2E", "%252E"},
                      NameCase{"caf\xc3\xa9", "caf%C3%A9"}, NameCase{"x y", "x%20y"}));

// A NUL cannot sit inside the C strings of the case table, so this input is built from a QChar
// instead.
TEST(SafeNamePart, RefusesNul) {
  EXPECT_FALSE(qvsflickr::safeNamePart(QStringLiteral("ab") + QChar(u'\0') + QStringLiteral("c")).has_value());
}

// Case is folded, so "JPEG" gives "jpg". Unknown text, a path and empty text all fall back to
// "jpg".
TEST(ImageExtension, KnownTypesOnly) {
  EXPECT_EQ(qvsflickr::imageExtension("JPEG"), "jpg");
  EXPECT_EQ(qvsflickr::imageExtension("png"), "png");
  EXPECT_EQ(qvsflickr::imageExtension("sh"), "jpg");
  EXPECT_EQ(qvsflickr::imageExtension("../x"), "jpg");
  EXPECT_EQ(qvsflickr::imageExtension(""), "jpg");
}

}  // namespace

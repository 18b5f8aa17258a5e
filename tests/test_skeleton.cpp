#include <gtest/gtest.h>

#include "arrays.hpp"

// The 1-based arrays keep rows contiguous, which the fit relies on to pass a row.
TEST(Arrays, OneBasedRowsAreContiguous) {
  quolin::Matrix<double> m(3, 4);
  m(2, 1) = 5.0;
  m(2, 4) = 7.0;
  EXPECT_EQ(m.row(2)[0], 5.0);
  EXPECT_EQ(m.row(2)[3], 7.0);
  quolin::Vector<int> v(3, 1);
  v(3) = 9;
  EXPECT_EQ(v.data()[2], 9);
}

TEST(Arrays, ByteSizeBeyondSigned64BitsIsRefused) {
  EXPECT_THROW(quolin::Matrix<double>(std::int64_t{1} << 31, std::int64_t{1} << 31), quolin::ArraySizeError);
}

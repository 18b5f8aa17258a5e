// Arrays indexed from 1, as the numerical algorithms are written.
// The index translation to C++'s 0-based storage lives here and nowhere else.
// Matrix(i, j) is row i, column j; rows are contiguous, so a parameter row can be
// handed to a routine as a plain pointer to its first element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace quolin {

// Thrown when the byte size of an array cannot be represented as a signed 64-bit count.
class ArraySizeError : public std::length_error {
 public:
  using std::length_error::length_error;
};

namespace detail {
inline std::size_t checked_element_count(std::int64_t rows, std::int64_t cols, std::size_t element_size) {
  if (rows < 0 || cols < 0) throw ArraySizeError("negative array extent");
  const std::int64_t limit = std::numeric_limits<std::int64_t>::max() / static_cast<std::int64_t>(element_size);
  if (rows != 0 && cols > limit / rows) throw ArraySizeError("array byte size exceeds a signed 64-bit count");
  return static_cast<std::size_t>(rows * cols);
}
}  // namespace detail

template <class T>
class Vector {
 public:
  Vector() = default;
  explicit Vector(std::int64_t n, const T& value = T{})
      : data_(detail::checked_element_count(1, n, sizeof(T)), value) {}

  T& operator()(std::int64_t i) { return data_[static_cast<std::size_t>(i - 1)]; }
  const T& operator()(std::int64_t i) const { return data_[static_cast<std::size_t>(i - 1)]; }

  std::int64_t size() const { return static_cast<std::int64_t>(data_.size()); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  void fill(const T& value) { data_.assign(data_.size(), value); }

 private:
  std::vector<T> data_;
};

template <class T>
class Matrix {
 public:
  Matrix() = default;
  Matrix(std::int64_t rows, std::int64_t cols, const T& value = T{})
      : rows_(rows), cols_(cols), data_(detail::checked_element_count(rows, cols, sizeof(T)), value) {}

  T& operator()(std::int64_t i, std::int64_t j) { return data_[offset(i, j)]; }
  const T& operator()(std::int64_t i, std::int64_t j) const { return data_[offset(i, j)]; }

  // Pointer to element (i, 1): row i as a contiguous run of cols() values.
  T* row(std::int64_t i) { return data_.data() + offset(i, 1); }
  const T* row(std::int64_t i) const { return data_.data() + offset(i, 1); }

  std::int64_t rows() const { return rows_; }
  std::int64_t cols() const { return cols_; }
  void fill(const T& value) { data_.assign(data_.size(), value); }

 private:
  std::size_t offset(std::int64_t i, std::int64_t j) const {
    return static_cast<std::size_t>((i - 1) * cols_ + (j - 1));
  }
  std::int64_t rows_ = 0;
  std::int64_t cols_ = 0;
  std::vector<T> data_;
};

}  // namespace quolin

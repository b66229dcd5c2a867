// Exact arithmetic on binary32 values and decimals, for checks that must not lean on
// floating point: every binary32 value is m·2^e with m below 2^24, and every quantity the
// checks compare is an integer times a power of two or of ten, so comparing them needs
// nothing but integers wide enough for 5^150·2^27.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

namespace exact {

// A natural number below 2^640, little-endian in 32-bit limbs.
class Natural {
 public:
  explicit Natural(std::uint64_t value = 0) {
    limbs_[0] = static_cast<std::uint32_t>(value);
    limbs_[1] = static_cast<std::uint32_t>(value >> 32);
    size_ = limbs_[1] != 0 ? 2 : (limbs_[0] != 0 ? 1 : 0);
  }

  bool is_zero() const { return size_ == 0; }

  int bit_length() const {
    if (size_ == 0) {
      return 0;
    }
    // bit_width gives unsigned before GCC 13's library and int from it on.
    return static_cast<int>(32 * (size_ - 1) +
                            static_cast<std::size_t>(std::bit_width(limbs_[size_ - 1])));
  }

  void multiply(std::uint32_t factor) {
    std::uint64_t carry = 0;
    for (std::size_t i = 0; i < size_; ++i) {
      const std::uint64_t product = std::uint64_t{limbs_[i]} * factor + carry;
      limbs_[i] = static_cast<std::uint32_t>(product);
      carry = product >> 32;
    }
    if (carry != 0) {
      limbs_[size_++] = static_cast<std::uint32_t>(carry);
    }
    if (factor == 0) {
      size_ = 0;
    }
  }

  void multiply_by_power_of_five(int exponent) {
    // 5^13 is the largest power of five below 2^32.
    constexpr std::uint32_t five_to_13 = 1220703125U;
    constexpr std::uint32_t small_powers[] = {
        1, 5, 25, 125, 625, 3125, 15625, 78125, 390625, 1953125, 9765625, 48828125, 244140625};
    for (; exponent >= 13; exponent -= 13) {
      multiply(five_to_13);
    }
    multiply(small_powers[exponent]);
  }

  void add(std::uint32_t addend) {
    std::uint64_t carry = addend;
    for (std::size_t i = 0; carry != 0; ++i) {
      if (i == size_) {
        limbs_[size_++] = 0;
      }
      const std::uint64_t sum = std::uint64_t{limbs_[i]} + carry;
      limbs_[i] = static_cast<std::uint32_t>(sum);
      carry = sum >> 32;
    }
  }

  void shift_left(int bits) {
    if (size_ == 0) {
      return;
    }
    const auto whole = static_cast<std::size_t>(bits / 32);
    const int part = bits % 32;
    std::size_t size = size_ + whole + 1;
    for (std::size_t i = size; i-- > 0;) {
      std::uint64_t wide = 0;
      if (i >= whole && i - whole < size_) {
        wide = std::uint64_t{limbs_[i - whole]} << part;
      }
      if (part != 0 && i >= whole + 1 && i - whole - 1 < size_) {
        wide |= std::uint64_t{limbs_[i - whole - 1]} >> (32 - part);
      }
      limbs_[i] = static_cast<std::uint32_t>(wide);
    }
    while (size > 0 && limbs_[size - 1] == 0) {
      --size;
    }
    size_ = size;
  }

  // Divides by divisor and returns the remainder.
  std::uint32_t divide(std::uint32_t divisor) {
    std::uint64_t remainder = 0;
    for (std::size_t i = size_; i-- > 0;) {
      const std::uint64_t current = (remainder << 32) | limbs_[i];
      limbs_[i] = static_cast<std::uint32_t>(current / divisor);
      remainder = current % divisor;
    }
    while (size_ > 0 && limbs_[size_ - 1] == 0) {
      --size_;
    }
    return static_cast<std::uint32_t>(remainder);
  }

  friend int compare(const Natural& a, const Natural& b) {
    if (a.size_ != b.size_) {
      return a.size_ < b.size_ ? -1 : 1;
    }
    for (std::size_t i = a.size_; i-- > 0;) {
      if (a.limbs_[i] != b.limbs_[i]) {
        return a.limbs_[i] < b.limbs_[i] ? -1 : 1;
      }
    }
    return 0;
  }

  std::string decimal() const {
    if (size_ == 0) {
      return "0";
    }
    Natural rest = *this;
    std::string reversed;
    while (!rest.is_zero()) {
      reversed += static_cast<char>('0' + rest.divide(10));
    }
    return {reversed.rbegin(), reversed.rend()};
  }

 private:
  std::array<std::uint32_t, 20> limbs_{};
  std::size_t size_ = 0;
};

// The sign of binary·2^binary_exponent − decimal·10^decimal_exponent: -1, 0 or 1.
inline int compare(std::uint64_t binary, int binary_exponent, std::uint64_t decimal,
                   int decimal_exponent) {
  if (binary == 0 || decimal == 0) {
    return binary == decimal ? 0 : (binary == 0 ? -1 : 1);
  }
  // 10^s = 5^s·2^s; the power of five moves to whichever side keeps it a whole number.
  Natural left(binary);
  Natural right(decimal);
  if (decimal_exponent >= 0) {
    right.multiply_by_power_of_five(decimal_exponent);
  } else {
    left.multiply_by_power_of_five(-decimal_exponent);
  }
  // Now compare left·2^shift with right.
  const int shift = binary_exponent - decimal_exponent;
  const int left_bits = left.bit_length() + shift;
  const int right_bits = right.bit_length();
  if (left_bits != right_bits) {
    return left_bits < right_bits ? -1 : 1;
  }
  if (shift >= 0) {
    left.shift_left(shift);
  } else {
    right.shift_left(-shift);
  }
  return compare(left, right);
}

// A positive finite binary32 value as m·2^e.
struct Binary {
  std::uint32_t significand;
  int exponent;
};

inline Binary decompose(std::uint32_t bits) {
  const std::uint32_t biased = (bits >> 23) & 0xFFU;
  const std::uint32_t fraction = bits & 0x7FFFFFU;
  if (biased == 0) {
    return {fraction, -149};
  }
  return {fraction | 0x800000U, static_cast<int>(biased) - 150};
}

// The reals that round to a positive finite binary32 value: every x with
// lower·2^exponent < x < upper·2^exponent, the ends included when closed (ties go to the
// even significand).
struct RoundingInterval {
  std::uint64_t lower;
  std::uint64_t upper;
  int exponent;
  bool closed;
};

inline RoundingInterval rounding_interval(std::uint32_t bits) {
  const Binary value = decompose(bits);
  const std::uint64_t m = value.significand;
  const bool closed = m % 2 == 0;
  // Below a power of two the gap to the next value down is half as wide, except at the
  // smallest normal, whose neighbour below is a subnormal as far away as the one above.
  if ((bits & 0x7FFFFFU) == 0 && (bits >> 23) > 1) {
    return {4 * m - 1, 4 * m + 2, value.exponent - 2, closed};
  }
  return {2 * m - 1, 2 * m + 1, value.exponent - 1, closed};
}

// True when decimal·10^decimal_exponent rounds to the value of the interval.
inline bool rounds_into(const RoundingInterval& interval, std::uint64_t decimal,
                        int decimal_exponent) {
  const int above_lower = compare(interval.lower, interval.exponent, decimal, decimal_exponent);
  if (above_lower > 0 || (above_lower == 0 && !interval.closed)) {
    return false;
  }
  const int below_upper = compare(interval.upper, interval.exponent, decimal, decimal_exponent);
  return below_upper > 0 || (below_upper == 0 && interval.closed);
}

// The exact decimal expansion of significand·2^exponent in positional notation.
inline std::string positional(std::uint64_t significand, int exponent) {
  Natural digits(significand);
  if (exponent >= 0) {
    digits.shift_left(exponent);
    return digits.decimal();
  }
  // m·2^-k = m·5^k / 10^k.
  digits.multiply_by_power_of_five(-exponent);
  std::string text = digits.decimal();
  const auto places = static_cast<std::size_t>(-exponent);
  if (text.size() <= places) {
    text = std::string(places + 1 - text.size(), '0') + text;
  }
  const std::size_t point = text.size() - places;
  text = text.substr(0, point) + '.' + text.substr(point);
  while (text.back() == '0') {
    text.pop_back();
  }
  if (text.back() == '.') {
    text.pop_back();
  }
  return text;
}

}  // namespace exact

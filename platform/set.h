/// @file
/// @brief TSet: a set of the values of a small enumeration, held as a bit mask.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace platform {

/// A set of the values of the enumeration Enum, held in the unsigned integer Bits: bit n stands
/// for the value with ordinal n, as the component's settings and status sets are stored. A value
/// type; thread-safety as for integers.
template <typename Enum, typename Bits>
class TSet {
  static_assert(std::is_enum_v<Enum> && std::is_unsigned_v<Bits>);

 public:
  /// The empty set.
  constexpr TSet() = default;
  /// The set of Values ({evRxChar, evCTS}).
  constexpr TSet(std::initializer_list<Enum> Values) {
    for (Enum V : Values) Include(V);
  }
  /// The set whose bit mask is Mask.
  static constexpr TSet FromBits(Bits Mask) {
    TSet S;
    S.FBits = Mask;
    return S;
  }

  /// The bit mask.
  constexpr Bits ToBits() const { return FBits; }
  /// Whether V is in the set.
  constexpr bool Contains(Enum V) const { return (FBits & Bit(V)) != 0; }
  /// Whether the set is empty.
  constexpr bool Empty() const { return FBits == 0; }
  /// Adds V.
  constexpr void Include(Enum V) { FBits = static_cast<Bits>(FBits | Bit(V)); }
  /// Removes V.
  constexpr void Exclude(Enum V) { FBits = static_cast<Bits>(FBits & ~Bit(V)); }

  /// Whether A and B hold the same values.
  friend constexpr bool operator==(TSet A, TSet B) { return A.FBits == B.FBits; }
  /// The union of A and B.
  friend constexpr TSet operator|(TSet A, TSet B) {
    return FromBits(static_cast<Bits>(A.FBits | B.FBits));
  }

 private:
  static constexpr Bits Bit(Enum V) {
    return static_cast<Bits>(Bits{1} << static_cast<unsigned>(V));
  }
  Bits FBits = 0;
};

}  // namespace platform

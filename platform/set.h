// A set of the values of a small enumeration, held as a bit mask (bit n stands for value n), as the
// settings and status sets of the component are stored. Value type; thread-safety as for integers.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <type_traits>

namespace platform {

template <typename Enum, typename Bits>
class TSet {
  static_assert(std::is_enum_v<Enum> && std::is_unsigned_v<Bits>);

 public:
  constexpr TSet() = default;
  constexpr TSet(std::initializer_list<Enum> Values) {
    for (Enum V : Values) Include(V);
  }
  static constexpr TSet FromBits(Bits Mask) {
    TSet S;
    S.FBits = Mask;
    return S;
  }

  constexpr Bits ToBits() const { return FBits; }
  constexpr bool Contains(Enum V) const { return (FBits & Bit(V)) != 0; }
  constexpr bool Empty() const { return FBits == 0; }
  constexpr void Include(Enum V) { FBits = static_cast<Bits>(FBits | Bit(V)); }
  constexpr void Exclude(Enum V) { FBits = static_cast<Bits>(FBits & ~Bit(V)); }

  friend constexpr bool operator==(TSet A, TSet B) { return A.FBits == B.FBits; }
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

/// @file
/// @brief TStrings, the list of texts that a selector fills, and TStringList, which holds them
/// itself.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/export.h"

namespace cport {

/// The list of texts that a selector fills, standing for the entries of the control it serves.
/// Used from the control's thread.
class VYX_COMPORT_API TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  /// Removes every entry.
  virtual void Clear() = 0;
  /// Appends an entry.
  virtual void Add(std::string_view Text) = 0;
  /// The number of entries.
  virtual int Count() const = 0;
  /// The entry at Index, 0 <= Index < Count().
  virtual std::string Strings(int Index) const = 0;
};

/// A TStrings that holds its texts itself, for a selector used without a control.
class VYX_COMPORT_API TStringList : public TStrings {
 public:
  void Clear() override { FItems.clear(); }
  void Add(std::string_view Text) override { FItems.emplace_back(Text); }
  int Count() const override { return static_cast<int>(FItems.size()); }
  /// The entry at Index; std::out_of_range outside 0 to Count() - 1.
  std::string Strings(int Index) const override { return FItems.at(static_cast<size_t>(Index)); }
  /// Every entry, in order.
  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace cport

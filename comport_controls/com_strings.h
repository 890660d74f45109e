// TStrings: the list of texts that a selector fills, standing for the entries of the control it
// serves. TStringList holds them itself, for a selector used without a control.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cport {

class TStrings {
 public:
  TStrings() = default;
  TStrings(const TStrings&) = delete;
  TStrings& operator=(const TStrings&) = delete;
  virtual ~TStrings() = default;

  virtual void Clear() = 0;
  virtual void Add(std::string_view Text) = 0;
  virtual int Count() const = 0;
  // The entry at Index, 0 <= Index < Count().
  virtual std::string Strings(int Index) const = 0;
};

class TStringList : public TStrings {
 public:
  void Clear() override { FItems.clear(); }
  void Add(std::string_view Text) override { FItems.emplace_back(Text); }
  int Count() const override { return static_cast<int>(FItems.size()); }
  std::string Strings(int Index) const override { return FItems.at(static_cast<size_t>(Index)); }
  const std::vector<std::string>& Items() const { return FItems; }

 private:
  std::vector<std::string> FItems;
};

}  // namespace cport

#include "platform/posix/reg_text.h"

#include <algorithm>

#include "platform/posix/store_text.h"
#include "platform/text_to_int.h"

namespace platform::posix {

namespace {

// Counts the bytes that a conversion gives, so that its result can be allocated once.
struct TByteCount {
  std::size_t Size = 0;
  void clear() { Size = 0; }
  TByteCount& operator+=(char) {
    ++Size;
    return *this;
  }
};

template <typename TOut>
void AppendUtf8(TOut& Out, std::uint32_t Code) {
  if (Code < 0x80) {
    Out += static_cast<char>(Code);
  } else if (Code < 0x800) {
    Out += static_cast<char>(0xC0 | (Code >> 6));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else if (Code < 0x10000) {
    Out += static_cast<char>(0xE0 | (Code >> 12));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  } else {
    Out += static_cast<char>(0xF0 | (Code >> 18));
    Out += static_cast<char>(0x80 | ((Code >> 12) & 0x3F));
    Out += static_cast<char>(0x80 | ((Code >> 6) & 0x3F));
    Out += static_cast<char>(0x80 | (Code & 0x3F));
  }
}

// UTF-16LE to UTF-8. Strict (a lone surrogate fails) when the result must encode back to the
// same bytes; lenient (U+FFFD) for value data that is only read.
template <typename TOut>
bool Utf16LeToUtf8(std::string_view Bytes, TOut& Out, bool Strict, bool StopAtZero) {
  Out.clear();
  if (Strict && Bytes.size() % 2 != 0) return false;
  const std::size_t Units = Bytes.size() / 2;
  auto Unit = [&](std::size_t I) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[2 * I])) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(Bytes[2 * I + 1])) << 8);
  };
  for (std::size_t I = 0; I < Units; ++I) {
    std::uint32_t Code = Unit(I);
    if (Code == 0 && StopAtZero) break;
    if (Code >= 0xD800 && Code < 0xDC00 && I + 1 < Units && Unit(I + 1) >= 0xDC00 &&
        Unit(I + 1) < 0xE000) {
      Code = 0x10000 + ((Code - 0xD800) << 10) + (Unit(I + 1) - 0xDC00);
      ++I;
    } else if (Code >= 0xD800 && Code < 0xE000) {
      if (Strict) return false;
      Code = 0xFFFD;
    }
    AppendUtf8(Out, Code);
  }
  return true;
}

}  // namespace

// UTF-8 to UTF-16LE; false for bytes that are not UTF-8.
bool Utf8ToUtf16Le(std::string_view Text, std::string& Out) {
  Out.clear();
  Out.reserve(2 * Text.size());
  std::size_t I = 0;
  while (I < Text.size()) {
    const auto Byte = [&](std::size_t K) { return static_cast<unsigned char>(Text[K]); };
    std::uint32_t Code;
    std::size_t Length;
    unsigned char Lead = Byte(I);
    if (Lead < 0x80) {
      Code = Lead, Length = 1;
    } else if (Lead >= 0xC2 && Lead < 0xE0) {
      Code = Lead & 0x1F, Length = 2;
    } else if (Lead >= 0xE0 && Lead < 0xF0) {
      Code = Lead & 0x0F, Length = 3;
    } else if (Lead >= 0xF0 && Lead < 0xF5) {
      Code = Lead & 0x07, Length = 4;
    } else {
      return false;
    }
    if (I + Length > Text.size()) return false;
    for (std::size_t K = 1; K < Length; ++K) {
      if ((Byte(I + K) & 0xC0) != 0x80) return false;
      Code = (Code << 6) | (Byte(I + K) & 0x3F);
    }
    if ((Length == 3 && Code < 0x800) || (Length == 4 && (Code < 0x10000 || Code > 0x10FFFF)) ||
        (Code >= 0xD800 && Code < 0xE000))
      return false;
    I += Length;
    auto Put = [&](std::uint32_t U) {
      Out += static_cast<char>(U & 0xFF);
      Out += static_cast<char>(U >> 8);
    };
    if (Code >= 0x10000) {
      Put(0xD800 + ((Code - 0x10000) >> 10));
      Put(0xDC00 + ((Code - 0x10000) & 0x3FF));
    } else {
      Put(Code);
    }
  }
  return true;
}

namespace {

bool StartsWithText(std::string_view Text, std::string_view Prefix) {
  return Text.size() >= Prefix.size() && SameTextAscii(Text.substr(0, Prefix.size()), Prefix);
}

// What may follow a complete value on its line: blanks and a comment.
bool OnlyCommentLeft(std::string_view Rest) {
  Rest = TrimLeftBlanks(Rest);
  return Rest.empty() || Rest.front() == ';';
}

// A quoted text with \\ and \" escapes (any other backslash stays as written, as in regedit).
// Text starts just after the opening quote; on success Rest is what follows the closing quote and
// Out, when given, receives the text.
bool ParseQuoted(std::string_view Text, std::string* Out, std::string_view& Rest) {
  if (Out != nullptr) Out->clear();
  for (std::size_t Pos = 0;;) {
    std::size_t Stop = Pos;
    while (Stop < Text.size() && Text[Stop] != '"' && Text[Stop] != '\\') ++Stop;
    if (Stop == Text.size()) return false;
    if (Out != nullptr) Out->append(Text.substr(Pos, Stop - Pos));
    if (Text[Stop] == '"') {
      Rest = Text.substr(Stop + 1);
      return true;
    }
    const bool Escape = Stop + 1 < Text.size() && (Text[Stop + 1] == '\\' || Text[Stop + 1] == '"');
    if (Out != nullptr) *Out += Text[Escape ? Stop + 1 : Stop];
    Pos = Escape ? Stop + 2 : Stop + 1;
  }
}

// The bytes of a value name as written between its quotes, unescaped, one at a time; -1 at the end.
class TNameBytes {
 public:
  explicit TNameBytes(std::string_view Raw) : FRaw(Raw) {}
  int Next() {
    if (FPos >= FRaw.size()) return -1;
    char C = FRaw[FPos++];
    if (C == '\\' && FPos < FRaw.size() && (FRaw[FPos] == '\\' || FRaw[FPos] == '"'))
      C = FRaw[FPos++];
    return static_cast<unsigned char>(C);
  }

 private:
  std::string_view FRaw;
  std::size_t FPos = 0;
};

int FoldedNext(TNameBytes& Bytes) {
  const int C = Bytes.Next();
  return C < 0 ? C : static_cast<unsigned char>(AsciiUpper(static_cast<char>(C)));
}

}  // namespace

// Orders two raw names as their texts compare without regard to ASCII letter case.
int CompareNames(std::string_view RawA, std::string_view RawB) {
  TNameBytes A(RawA), B(RawB);
  for (;;) {
    const int CA = FoldedNext(A), CB = FoldedNext(B);
    if (CA != CB) return CA < CB ? -1 : 1;
    if (CA < 0) return 0;
  }
}

bool SameName(std::string_view Raw, std::string_view Name) {
  TNameBytes Bytes(Raw);
  for (char C : Name)
    if (FoldedNext(Bytes) != static_cast<unsigned char>(AsciiUpper(C))) return false;
  return Bytes.Next() < 0;
}

std::string NameText(std::string_view Raw) {
  if (Raw.find('\\') == std::string_view::npos) return std::string(Raw);
  std::string Name;
  TNameBytes Bytes(Raw);
  for (int C = Bytes.Next(); C >= 0; C = Bytes.Next()) Name += static_cast<char>(C);
  return Name;
}

// FNV-1a of the name's folded text.
std::uint64_t NameHash(std::string_view Raw) {
  std::uint64_t Hash = 14695981039346656037u;
  TNameBytes Bytes(Raw);
  for (int C = FoldedNext(Bytes); C >= 0; C = FoldedNext(Bytes)) {
    Hash ^= static_cast<std::uint64_t>(C);
    Hash *= 1099511628211u;
  }
  return Hash;
}

std::string Quoted(std::string_view Text) {
  std::string Out = "\"";
  for (char C : Text) {
    if (C == '\\' || C == '"') Out += '\\';
    Out += C;
  }
  Out += '"';
  return Out;
}

namespace {

// "01,ff,2a" (blanks allowed, a trailing comma too) into bytes; Out may be left out to check the
// list only.
bool ParseHexBytes(std::string_view List, std::string* Out) {
  if (Out != nullptr) Out->clear();
  List = TrimBlanks(List);
  if (!List.empty() && List.front() == ';') return true;
  while (!List.empty()) {
    std::size_t Comma = List.find(',');
    std::string_view Item = TrimBlanks(List.substr(0, Comma));
    if (Item.empty() && Comma == std::string_view::npos) break;
    if (Item.empty() || Item.size() > 2) return false;
    int Value = 0;
    for (char C : Item) {
      int Digit = HexDigit(C);
      if (Digit < 0) return false;
      Value = Value * 16 + Digit;
    }
    if (Out != nullptr) *Out += static_cast<char>(Value);
    if (Comma == std::string_view::npos) break;
    List = TrimLeftBlanks(List.substr(Comma + 1));
  }
  return true;
}

}  // namespace

std::string HexList(std::string_view Bytes) {
  static const char Digits[] = "0123456789abcdef";
  std::string Out;
  for (std::size_t I = 0; I < Bytes.size(); ++I) {
    if (I > 0) Out += ',';
    auto Byte = static_cast<unsigned char>(Bytes[I]);
    Out += Digits[Byte >> 4];
    Out += Digits[Byte & 15];
  }
  return Out;
}

bool HasLineBreakOrZero(std::string_view Text) {
  return Text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool DecodeUtf16LeText(std::string_view Bytes, std::string& Text) {
  TByteCount Size;
  if (!Utf16LeToUtf8(Bytes, Size, true, false)) return false;
  Text.reserve(Size.Size);
  return Utf16LeToUtf8(Bytes, Text, true, false);
}

TLineSpan LineAt(std::string_view Text, std::size_t Begin) {
  const std::size_t Newline = Text.find('\n', Begin);
  if (Newline == std::string_view::npos) return {Begin, Text.size(), Text.size()};
  const std::size_t End = Newline > Begin && Text[Newline - 1] == '\r' ? Newline - 1 : Newline;
  return {Begin, End, Newline + 1};
}

std::string_view LineText(std::string_view Text, const TLineSpan& Line) {
  return Text.substr(Line.Begin, Line.TextEnd - Line.Begin);
}

namespace {

// The name part of a value line whose first non-blank byte is '"' or '@': Raw as written between
// the quotes, Rest what follows. Name, when given, receives the name's text.
bool SplitValueName(std::string_view Line, std::string_view& Raw, std::string_view& Rest,
                    std::string* Name) {
  Line = TrimLeftBlanks(Line);
  if (Line.front() == '@') {
    Raw = {};
    Rest = Line.substr(1);
    if (Name != nullptr) Name->clear();
    return true;
  }
  const std::string_view Quoted = Line.substr(1);
  if (!ParseQuoted(Quoted, Name, Rest)) return false;
  Raw = Quoted.substr(0, Quoted.size() - Rest.size() - 1);
  return true;
}

}  // namespace

std::string_view RawNameAt(std::string_view Text, std::size_t Begin) {
  std::string_view Raw, Rest;
  SplitValueName(LineText(Text, LineAt(Text, Begin)), Raw, Rest, nullptr);
  return Raw;
}

// Parses the value whose first line starts at Begin (its first non-blank byte is '"' or '@') and
// tells where it ends. Value, when given, receives what it holds; without it the value is only
// checked.
bool ParseValueAt(std::string_view Text, std::size_t Begin, bool Version5, TValueSpan& Span,
                  TRegValue* Value) {
  const TLineSpan First = LineAt(Text, Begin);
  Span = {Begin, First.TextEnd, First.Next, {}};
  if (Value != nullptr) *Value = {};
  std::string_view Rest;
  if (!SplitValueName(LineText(Text, First), Span.Name, Rest,
                      Value != nullptr ? &Value->Name : nullptr))
    return false;
  Rest = TrimLeftBlanks(Rest);
  if (Rest.empty() || Rest.front() != '=') return false;
  Rest = TrimLeftBlanks(Rest.substr(1));

  if (!Rest.empty() && Rest.front() == '"') {
    std::string_view After;
    if (!ParseQuoted(Rest.substr(1), Value != nullptr ? &Value->Text : nullptr, After) ||
        !OnlyCommentLeft(After))
      return false;
    if (Value != nullptr) {
      Value->Type = REG_SZ;
      Value->Text.resize(std::min(Value->Text.size(), Value->Text.find('\0')));
    }
    return true;
  }
  if (StartsWithText(Rest, "dword:")) {
    std::string_view Digits = Rest.substr(6);
    std::size_t Count = 0;
    std::uint32_t Number = 0;
    while (Count < Digits.size() && HexDigit(Digits[Count]) >= 0) {
      Number = Number * 16 + static_cast<std::uint32_t>(HexDigit(Digits[Count]));
      ++Count;
    }
    if (Count == 0 || Count > 8 || !OnlyCommentLeft(Digits.substr(Count))) return false;
    if (Value != nullptr) {
      Value->Type = REG_DWORD;
      for (int Shift = 0; Shift < 32; Shift += 8) Value->Data += static_cast<char>(Number >> Shift);
    }
    return true;
  }
  if (!StartsWithText(Rest, "hex")) return false;
  Rest.remove_prefix(3);
  std::uint32_t Type = REG_BINARY;
  if (!Rest.empty() && Rest.front() == '(') {
    std::size_t Close = Rest.find(')');
    if (Close == std::string_view::npos || Close < 2 || Close > 9) return false;
    Type = 0;
    for (char C : Rest.substr(1, Close - 1)) {
      if (HexDigit(C) < 0) return false;
      Type = Type * 16 + static_cast<std::uint32_t>(HexDigit(C));
    }
    Rest.remove_prefix(Close + 1);
  }
  if (Rest.empty() || Rest.front() != ':') return false;
  // A long list goes on over lines that end in a backslash: the list so far, less its trailing
  // blanks and the backslash, is joined to the next line less its leading blanks. The joined list
  // grows at its end only, so a list of many lines costs time linear in its length.
  std::string_view List = TrimBlanks(Rest.substr(1));
  std::string Joined;
  while (!List.empty() && List.back() == '\\' && Span.Next < Text.size()) {
    const TLineSpan Line = LineAt(Text, Span.Next);
    if (List.data() != Joined.data()) {
      // Room for the whole list at once, which would otherwise be copied as it grows: the lines
      // that can go on are those that end in a backslash or are blank, and one more.
      std::size_t Room = List.size();
      for (std::size_t Pos = Span.Next; Pos < Text.size();) {
        const TLineSpan Next = LineAt(Text, Pos);
        const std::string_view Joinable = TrimLeftBlanks(LineText(Text, Next));
        Room += Joinable.size();
        if (!TrimBlanks(Joinable).empty() && TrimBlanks(Joinable).back() != '\\') break;
        Pos = Next.Next;
      }
      Joined.reserve(Room);
      Joined.assign(List);
    } else {
      Joined.resize(List.size());
    }
    Joined.pop_back();
    Joined += TrimLeftBlanks(LineText(Text, Line));
    Span.TextEnd = Line.TextEnd;
    Span.Next = Line.Next;
    List = TrimBlanks(Joined);
  }
  if (!ParseHexBytes(List, Value != nullptr ? &Value->Data : nullptr)) return false;
  if (Value != nullptr) {
    Value->Type = Type;
    if (Type == REG_SZ || Type == REG_EXPAND_SZ) {
      if (Version5) {
        Utf16LeToUtf8(Value->Data, Value->Text, false, true);
      } else {
        Value->Text = Value->Data.substr(0, Value->Data.find('\0'));
      }
    }
  }
  return true;
}

namespace {

// The names of a key line's path below its root, one at a time; empty names are skipped.
class TKeyNames {
 public:
  explicit TKeyNames(std::string_view Path) : FRest(Path) {}
  bool Next(std::string_view& Name) {
    while (!FRest.empty()) {
      const std::size_t Slash = FRest.find('\\');
      Name = FRest.substr(0, Slash);
      FRest = Slash == std::string_view::npos ? std::string_view() : FRest.substr(Slash + 1);
      if (!Name.empty()) return true;
    }
    return false;
  }

 private:
  std::string_view FRest;
};

}  // namespace

// Whether a key line's Path names Key itself (Whole) or Key or one of its subkeys.
bool PathNames(std::string_view Path, const TKeyPath& Key, bool Whole) {
  TKeyNames Names(Path);
  std::string_view Name;
  std::size_t Depth = 0;
  while (Names.Next(Name)) {
    if (Depth == Key.size()) return !Whole;
    if (!SameTextAscii(Name, Key[Depth++])) return false;
  }
  return Depth == Key.size();
}

// The path's name at Depth, when its names down to there are Key's.
std::optional<std::string_view> SpellingAt(std::string_view Path, const TKeyPath& Key,
                                           std::size_t Depth) {
  TKeyNames Names(Path);
  std::string_view Name;
  for (std::size_t I = 0; I <= Depth; ++I)
    if (!Names.Next(Name) || !SameTextAscii(Name, Key[I])) return std::nullopt;
  return Name;
}

std::string Spliced(std::string_view Text, std::size_t From, std::size_t To,
                    std::string_view Insert) {
  std::string Out;
  Out.reserve(Text.size() - (To - From) + Insert.size());
  Out.append(Text.substr(0, From));
  Out.append(Insert);
  Out.append(Text.substr(To));
  return Out;
}

}  // namespace platform::posix

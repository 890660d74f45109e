// vyx_make_ico: builds the Windows icon file, or a Windows bitmap, from XPM images.
//
//   vyx_make_ico OUTPUT.ico IMAGE.xpm...
//   vyx_make_ico OUTPUT.bmp IMAGE.xpm
//
// Reads the XPM form used by the images beside this file (one character per pixel, colours as
// "c #RRGGBB" or "c None"). An icon gets one 256-colour image per input; "None" pixels are
// transparent through the icon's mask. A bitmap holds its one image in 16 colours when it has no
// more, else in 256. Runs at build time, so it is plain C++ without Qt.
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct TImage {
  int Width = 0;
  int Height = 0;
  std::vector<std::uint32_t> Palette;  // 0x00RRGGBB
  std::vector<std::uint8_t> Pixels;    // palette positions, top row first
  std::vector<bool> Transparent;       // per pixel
};

std::vector<std::string> QuotedStrings(const std::string& Text) {
  std::vector<std::string> Strings;
  std::size_t Pos = 0;
  while (true) {
    // Comments may stand between the strings; they hold no quotes in these files.
    const std::size_t Open = Text.find('"', Pos);
    if (Open == std::string::npos) break;
    const std::size_t Close = Text.find('"', Open + 1);
    if (Close == std::string::npos) throw std::runtime_error("unterminated string");
    Strings.push_back(Text.substr(Open + 1, Close - Open - 1));
    Pos = Close + 1;
  }
  return Strings;
}

TImage ReadXpm(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  if (!In) throw std::runtime_error("cannot read " + Path);
  const std::string Text((std::istreambuf_iterator<char>(In)), std::istreambuf_iterator<char>());
  const std::vector<std::string> Strings = QuotedStrings(Text);
  if (Strings.empty()) throw std::runtime_error(Path + ": no XPM data");

  TImage Image;
  int Colours = 0;
  int CharsPerPixel = 0;
  std::istringstream Header(Strings[0]);
  Header >> Image.Width >> Image.Height >> Colours >> CharsPerPixel;
  if (!Header || CharsPerPixel != 1 || Colours < 1 || Colours > 256 || Image.Width < 1 ||
      Image.Width > 256 || Image.Height < 1 || Image.Height > 256)
    throw std::runtime_error(Path + ": unsupported XPM header");
  if (static_cast<int>(Strings.size()) < 1 + Colours + Image.Height)
    throw std::runtime_error(Path + ": XPM data cut short");

  std::map<char, int> Index;
  int NoneIndex = -1;
  for (int C = 0; C < Colours; ++C) {
    const std::string& Line = Strings[1 + C];
    std::istringstream Fields(Line.substr(1));
    std::string Key, Value;
    Fields >> Key >> Value;
    if (Line.empty() || Key != "c") throw std::runtime_error(Path + ": bad colour line");
    Index[Line[0]] = C;
    if (Value == "None") {
      NoneIndex = C;
      Image.Palette.push_back(0);
    } else if (Value.size() == 7 && Value[0] == '#') {
      Image.Palette.push_back(static_cast<std::uint32_t>(std::stoul(Value.substr(1), nullptr, 16)));
    } else {
      throw std::runtime_error(Path + ": colour " + Value + " is not #RRGGBB or None");
    }
  }
  for (int Y = 0; Y < Image.Height; ++Y) {
    const std::string& Row = Strings[1 + Colours + Y];
    if (static_cast<int>(Row.size()) != Image.Width) throw std::runtime_error(Path + ": bad row");
    for (char Pixel : Row) {
      const auto Found = Index.find(Pixel);
      if (Found == Index.end()) throw std::runtime_error(Path + ": unknown pixel character");
      Image.Pixels.push_back(static_cast<std::uint8_t>(Found->second));
      Image.Transparent.push_back(Found->second == NoneIndex);
    }
  }
  return Image;
}

void Put16(std::string& Out, std::uint16_t Value) {
  Out += static_cast<char>(Value & 0xFF);
  Out += static_cast<char>(Value >> 8);
}

void Put32(std::string& Out, std::uint32_t Value) {
  for (int Shift = 0; Shift < 32; Shift += 8) Out += static_cast<char>((Value >> Shift) & 0xFF);
}

// A device-independent bitmap: its header (Height rows, or twice as many for an icon, whose mask
// follows), a palette of 2^Bits entries and the colour rows, bottom row first, each padded to
// 4 bytes.
std::string DibBody(const TImage& Image, int Bits, bool IconMask) {
  const int ColourStride = (Image.Width * Bits + 31) / 32 * 4;
  const int MaskStride = IconMask ? ((Image.Width + 31) / 32) * 4 : 0;
  std::string Out;
  Put32(Out, 40);
  Put32(Out, static_cast<std::uint32_t>(Image.Width));
  Put32(Out, static_cast<std::uint32_t>(Image.Height * (IconMask ? 2 : 1)));
  Put16(Out, 1);  // planes
  Put16(Out, static_cast<std::uint16_t>(Bits));
  Put32(Out, 0);  // no compression
  Put32(Out, static_cast<std::uint32_t>((ColourStride + MaskStride) * Image.Height));
  Put32(Out, 0);
  Put32(Out, 0);
  Put32(Out, 0);  // all 2^Bits colours
  Put32(Out, 0);
  for (int C = 0; C < (1 << Bits); ++C) {
    const std::uint32_t Rgb = C < static_cast<int>(Image.Palette.size()) ? Image.Palette[C] : 0;
    Out += static_cast<char>(Rgb & 0xFF);
    Out += static_cast<char>((Rgb >> 8) & 0xFF);
    Out += static_cast<char>((Rgb >> 16) & 0xFF);
    Out += '\0';
  }
  const int PerByte = 8 / Bits;
  for (int Y = Image.Height - 1; Y >= 0; --Y) {
    std::string Row(static_cast<std::size_t>(ColourStride), '\0');
    for (int X = 0; X < Image.Width; ++X) {
      const int Pixel = Image.Pixels[static_cast<std::size_t>(Y * Image.Width + X)];
      const int Shift = (PerByte - 1 - X % PerByte) * Bits;
      Row[static_cast<std::size_t>(X / PerByte)] |= static_cast<char>(Pixel << Shift);
    }
    Out += Row;
  }
  for (int Y = Image.Height - 1; IconMask && Y >= 0; --Y) {
    std::string Row(static_cast<std::size_t>(MaskStride), '\0');
    for (int X = 0; X < Image.Width; ++X)
      if (Image.Transparent[static_cast<std::size_t>(Y * Image.Width + X)])
        Row[static_cast<std::size_t>(X / 8)] |= static_cast<char>(0x80 >> (X % 8));
    Out += Row;
  }
  return Out;
}

// An icon file: its directory, then one 256-colour image with its mask per input.
std::string IconFile(const std::vector<TImage>& Images) {
  std::vector<std::string> Bodies;
  for (const TImage& Image : Images) Bodies.push_back(DibBody(Image, 8, true));
  std::string Out;
  Put16(Out, 0);
  Put16(Out, 1);  // icon
  Put16(Out, static_cast<std::uint16_t>(Images.size()));
  std::uint32_t Offset = static_cast<std::uint32_t>(6 + 16 * Images.size());
  for (std::size_t I = 0; I < Images.size(); ++I) {
    Out += static_cast<char>(Images[I].Width & 0xFF);  // 256 is written as 0
    Out += static_cast<char>(Images[I].Height & 0xFF);
    Out += '\0';  // 256 colours
    Out += '\0';
    Put16(Out, 1);
    Put16(Out, 8);
    Put32(Out, static_cast<std::uint32_t>(Bodies[I].size()));
    Put32(Out, Offset);
    Offset += static_cast<std::uint32_t>(Bodies[I].size());
  }
  for (const std::string& Body : Bodies) Out += Body;
  return Out;
}

// A bitmap file: its file header, then the bitmap.
std::string BitmapFile(const TImage& Image) {
  const int Bits = Image.Palette.size() <= 16 ? 4 : 8;
  const std::string Body = DibBody(Image, Bits, false);
  std::string Out = "BM";
  Put32(Out, static_cast<std::uint32_t>(14 + Body.size()));
  Put32(Out, 0);
  Put32(Out, static_cast<std::uint32_t>(14 + 40 + 4 * (1 << Bits)));  // where the rows start
  return Out + Body;
}

bool EndsWith(const std::string& Text, const std::string& End) {
  return Text.size() >= End.size() && Text.compare(Text.size() - End.size(), End.size(), End) == 0;
}

}  // namespace

int main(int argc, char* argv[]) {
  if (argc < 3) {
    std::cerr << "usage: vyx_make_ico OUTPUT.ico IMAGE.xpm... | OUTPUT.bmp IMAGE.xpm\n";
    return 2;
  }
  try {
    std::vector<TImage> Images;
    for (int Arg = 2; Arg < argc; ++Arg) Images.push_back(ReadXpm(argv[Arg]));

    const bool Bitmap = EndsWith(argv[1], ".bmp");
    if (Bitmap && Images.size() != 1) throw std::runtime_error("a bitmap holds one image");
    const std::string Out = Bitmap ? BitmapFile(Images[0]) : IconFile(Images);

    std::ofstream File(argv[1], std::ios::binary | std::ios::trunc);
    File.write(Out.data(), static_cast<std::streamsize>(Out.size()));
    if (!File.flush()) throw std::runtime_error(std::string("cannot write ") + argv[1]);
  } catch (const std::exception& Error) {
    std::cerr << "vyx_make_ico: " << Error.what() << '\n';
    return 1;
  }
  return 0;
}

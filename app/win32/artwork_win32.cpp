/*
 * Loads the program's icon and the Verifica glyph from its resources; the glyph is read as a
 * bitmap, its bottom-left colour taken as transparent, scaled by nearest neighbour when Size
 * differs, then added to a masked image list.
 */
#include "app/win32/artwork_win32.h"

namespace app::win32 {

HICON ApplicationIcon(int Size) {
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, Size, Size, LR_SHARED));
}

namespace {

// A 24-bit picture of Width x Height pixels that a memory context can draw into.
HBITMAP MakePicture(int Width, int Height) {
  BITMAPINFO Format{};
  Format.bmiHeader.biSize = sizeof Format.bmiHeader;
  Format.bmiHeader.biWidth = Width;
  Format.bmiHeader.biHeight = Height;
  Format.bmiHeader.biPlanes = 1;
  Format.bmiHeader.biBitCount = 24;
  Format.bmiHeader.biCompression = BI_RGB;
  void* Bits = nullptr;
  return ::CreateDIBSection(nullptr, &Format, DIB_RGB_COLORS, &Bits, nullptr, 0);
}

}  // namespace

TImageList ButtonGlyph(int Size) {
  HBITMAP Bitmap = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), L"VERIFICA",
                                                     IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (Bitmap == nullptr) return {};
  BITMAP Info{};
  ::GetObjectW(Bitmap, sizeof Info, &Info);
  const HDC Memory = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Memory, Bitmap);
  // Sampled before scaling, in device coordinates from the top: for a 16 x 16 picture this is
  // pixel (0, 15), the bottom-left.
  const COLORREF Transparent = ::GetPixel(Memory, 0, Info.bmHeight - 1);
  // If the scaled picture cannot be made, the list keeps the design's size rather than Size.
  if (Size != Info.bmWidth || Size != Info.bmHeight) {
    // Whole pixels of the design's picture, so that the transparent colour stays one colour.
    if (const HBITMAP Scaled = MakePicture(Size, Size)) {
      const HDC Target = ::CreateCompatibleDC(nullptr);
      const HGDIOBJ OldTarget = ::SelectObject(Target, Scaled);
      ::SetStretchBltMode(Target, COLORONCOLOR);
      ::StretchBlt(Target, 0, 0, Size, Size, Memory, 0, 0, Info.bmWidth, Info.bmHeight, SRCCOPY);
      ::SelectObject(Target, OldTarget);
      ::DeleteDC(Target);
      ::SelectObject(Memory, Old);
      ::DeleteObject(Bitmap);
      // Info now describes the scaled picture, so the image list is made to match it.
      Bitmap = Scaled;
      Info.bmWidth = Info.bmHeight = Size;
    }
  }
  ::SelectObject(Memory, Old);
  ::DeleteDC(Memory);
  // The bitmap is deleted after adding in every case; a failed list comes back empty.
  TImageList List(::ImageList_Create(Info.bmWidth, Info.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0));
  if (List) ::ImageList_AddMasked(List.get(), Bitmap, Transparent);
  ::DeleteObject(Bitmap);
  return List;
}

}  // namespace app::win32

#include "app/win32/artwork_win32.h"

namespace app::win32 {

HICON ApplicationIcon(int Size) {
  return static_cast<HICON>(
      ::LoadImageW(::GetModuleHandleW(nullptr), L"MAINICON", IMAGE_ICON, Size, Size, LR_SHARED));
}

TImageList ButtonGlyph() {
  const auto Bitmap = static_cast<HBITMAP>(::LoadImageW(::GetModuleHandleW(nullptr), L"VERIFICA",
                                                        IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
  if (Bitmap == nullptr) return {};
  BITMAP Info{};
  ::GetObjectW(Bitmap, sizeof Info, &Info);
  const HDC Memory = ::CreateCompatibleDC(nullptr);
  const HGDIOBJ Old = ::SelectObject(Memory, Bitmap);
  const COLORREF Transparent = ::GetPixel(Memory, 0, Info.bmHeight - 1);
  ::SelectObject(Memory, Old);
  ::DeleteDC(Memory);
  TImageList List(::ImageList_Create(Info.bmWidth, Info.bmHeight, ILC_COLOR24 | ILC_MASK, 1, 0));
  if (List) ::ImageList_AddMasked(List.get(), Bitmap, Transparent);
  ::DeleteObject(Bitmap);
  return List;
}

}  // namespace app::win32

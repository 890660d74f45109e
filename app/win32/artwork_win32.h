// The program's pictures on Win32, from its resources (resources/vyx_darodi.rc): the application
// icon MAINICON, and the Verifica button's glyph (the bitmap VERIFICA).
#pragma once

#include <memory>
#include <type_traits>

#include "platform/win32/windows_api.h"

#include <commctrl.h>

namespace app::win32 {

// MAINICON at Size x Size pixels (16 and 32 are its images); shared, never destroyed.
HICON ApplicationIcon(int Size);

struct TImageListDeleter {
  void operator()(HIMAGELIST List) const noexcept { ::ImageList_Destroy(List); }
};
using TImageList = std::unique_ptr<std::remove_pointer_t<HIMAGELIST>, TImageListDeleter>;

// The button glyph in an image list, Size x Size pixels: the design's 16 x 16 picture, scaled
// pixel for pixel (nearest neighbour) to other sizes, with every pixel of its bottom-left pixel's
// colour transparent; empty when the resource is missing.
TImageList ButtonGlyph(int Size = 16);

}  // namespace app::win32

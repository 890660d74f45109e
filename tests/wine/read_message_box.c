/* Test equipment for tests/wine/program_test.sh, never installed or shipped: reads a message box
 * of another program as a user sees it, then presses its OK button.
 *
 *   read_message_box.exe CAPTION [SECONDS]
 *
 * Waits up to SECONDS (default 30) for a visible top-level dialog window (class #32770, the class
 * of MessageBox's windows) captioned CAPTION, and prints, in UTF-8:
 *
 *   icon: stop | information | exclamation | question | none | unknown
 *   owner: <caption of the window that owns the box> (disabled | enabled)
 *   buttons: <caption of each button, separated by '|'>
 *   text: <the text of the box's static text control, byte for byte, with no line end added>
 *
 * then presses OK (BM_CLICK) and waits, within the same limit, until the box is gone. The owner
 * line shows that the box is modal: its owner is disabled while the box is up.
 *
 * The icon is told by its pixels: the icon control is drawn from the other process, so its handle
 * means nothing here; the tool draws each of the system's icons in the control's place and looks
 * which one gives the picture the screen shows.
 *
 * Exit status: 0 when the box was read and closed; 1 when no such box appeared; 2 when it did not
 * close; 3 on a usage error. */
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

struct Search {
  const wchar_t* caption;
  HWND found;
};

static BOOL CALLBACK find_box(HWND window, LPARAM param) {
  struct Search* search = (struct Search*)param;
  wchar_t class_name[16], caption[256];
  if (!IsWindowVisible(window)) return TRUE;
  if (!GetClassNameW(window, class_name, 16) || wcscmp(class_name, L"#32770") != 0) return TRUE;
  GetWindowTextW(window, caption, 256);
  if (wcscmp(caption, search->caption) != 0) return TRUE;
  search->found = window;
  return FALSE;
}

static HWND find_top_level_box(const wchar_t* caption) {
  struct Search search = {caption, NULL};
  EnumWindows(find_box, (LPARAM)&search);
  return search.found;
}

/* Writes a UTF-16 text to stdout as UTF-8 bytes. */
static void put_utf8(const wchar_t* text, int length) {
  int size;
  char* bytes;
  if (length <= 0) return;
  size = WideCharToMultiByte(CP_UTF8, 0, text, length, NULL, 0, NULL, NULL);
  bytes = malloc((size_t)size);
  if (bytes == NULL) return;
  WideCharToMultiByte(CP_UTF8, 0, text, length, bytes, size, NULL, NULL);
  fwrite(bytes, 1, (size_t)size, stdout);
  free(bytes);
}

/* The whole text of a window; the caller frees it. */
static wchar_t* window_text(HWND window, int* length) {
  int size = GetWindowTextLengthW(window) + 1;
  wchar_t* text = calloc((size_t)size + 1, sizeof(wchar_t));
  *length = text != NULL ? GetWindowTextW(window, text, size + 1) : 0;
  return text;
}

struct Children {
  HWND text;
  HWND icon;
  HWND ok;
  wchar_t buttons[512];
};

static BOOL CALLBACK read_child(HWND child, LPARAM param) {
  struct Children* children = (struct Children*)param;
  wchar_t class_name[32], caption[128];
  LONG style = GetWindowLongW(child, GWL_STYLE);
  GetClassNameW(child, class_name, 32);
  GetWindowTextW(child, caption, 128);
  if (lstrcmpiW(class_name, L"Button") == 0) {
    if (children->buttons[0] != L'\0') wcscat(children->buttons, L"|");
    if (wcslen(children->buttons) + wcslen(caption) < 500) wcscat(children->buttons, caption);
    if (GetDlgCtrlID(child) == IDOK) children->ok = child;
  } else if (lstrcmpiW(class_name, L"Static") == 0) {
    if ((style & SS_TYPEMASK) == SS_ICON)
      children->icon = child;
    else if (children->text == NULL && IsWindowVisible(child))
      children->text = child;
  }
  return TRUE;
}

/* The pixels of a w x h area of a device context, as 32-bit values. */
static DWORD* grab(HDC source, int x, int y, int w, int h) {
  BITMAPINFO info;
  HDC memory = CreateCompatibleDC(source);
  void* bits = NULL;
  HBITMAP bitmap;
  DWORD* copy = malloc((size_t)w * (size_t)h * 4);
  memset(&info, 0, sizeof info);
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = w;
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, NULL, 0);
  if (bitmap == NULL || copy == NULL) {
    DeleteDC(memory);
    free(copy);
    return NULL;
  }
  SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, w, h, source, x, y, SRCCOPY);
  GdiFlush();
  memcpy(copy, bits, (size_t)w * (size_t)h * 4);
  DeleteDC(memory);
  DeleteObject(bitmap);
  return copy;
}

/* Which system icon the icon control shows: the screen's pixels of the control against each
 * system icon drawn by this process over the control's own background. */
static const char* icon_kind(HWND icon) {
  static const struct {
    const wchar_t* id;
    const char* name;
  } kinds[] = {{IDI_HAND, "stop"},
               {IDI_ASTERISK, "information"},
               {IDI_EXCLAMATION, "exclamation"},
               {IDI_QUESTION, "question"}};
  RECT rect;
  int w, h, k, matched = -1;
  HDC screen;
  DWORD* shown;
  if (icon == NULL || !IsWindowVisible(icon)) return "none";
  GetWindowRect(icon, &rect);
  w = rect.right - rect.left;
  h = rect.bottom - rect.top;
  if (w <= 0 || h <= 0) return "none";
  screen = GetDC(NULL);
  shown = grab(screen, rect.left, rect.top, w, h);
  for (k = 0; shown != NULL && k < 4 && matched < 0; ++k) {
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP canvas = CreateCompatibleBitmap(screen, w, h);
    DWORD* drawn;
    /* DIB pixels read 0x00RRGGBB; the corner of an icon is its background. */
    HBRUSH background =
        CreateSolidBrush(RGB((shown[0] >> 16) & 0xff, (shown[0] >> 8) & 0xff, shown[0] & 0xff));
    RECT all = {0, 0, w, h};
    SelectObject(memory, canvas);
    FillRect(memory, &all, background);
    DrawIconEx(memory, 0, 0, LoadIconW(NULL, kinds[k].id), w, h, 0, NULL, DI_NORMAL);
    drawn = grab(memory, 0, 0, w, h);
    if (drawn != NULL && memcmp(drawn, shown, (size_t)w * (size_t)h * 4) == 0) matched = k;
    free(drawn);
    DeleteObject(background);
    DeleteDC(memory);
    DeleteObject(canvas);
  }
  free(shown);
  ReleaseDC(NULL, screen);
  return matched >= 0 ? kinds[matched].name : "unknown";
}

int wmain(int argc, wchar_t** argv) {
  struct Children children;
  HWND box = NULL, owner;
  DWORD limit, start;
  wchar_t* text;
  const char* kind;
  int length;
  if (argc < 2 || argc > 3) {
    fputs("usage: read_message_box.exe CAPTION [SECONDS]\n", stderr);
    return 3;
  }
  limit = (argc == 3 ? (DWORD)_wtoi(argv[2]) : 30) * 1000;
  _setmode(_fileno(stdout), _O_BINARY);

  start = GetTickCount();
  while ((box = find_top_level_box(argv[1])) == NULL && GetTickCount() - start < limit) Sleep(100);
  if (box == NULL) {
    fputs("no message box with that caption\n", stderr);
    return 1;
  }

  memset(&children, 0, sizeof children);
  EnumChildWindows(box, read_child, (LPARAM)&children);
  /* The box may still be drawing itself: its icon is looked at again for up to two seconds. */
  start = GetTickCount();
  while (strcmp(kind = icon_kind(children.icon), "unknown") == 0 && GetTickCount() - start < 2000)
    Sleep(100);
  printf("icon: %s\n", kind);
  owner = GetWindow(box, GW_OWNER);
  fputs("owner: ", stdout);
  if (owner != NULL) {
    text = window_text(owner, &length);
    put_utf8(text, length);
    free(text);
    printf(" (%s)\n", IsWindowEnabled(owner) ? "enabled" : "disabled");
  } else {
    fputs("none\n", stdout);
  }
  fputs("buttons: ", stdout);
  put_utf8(children.buttons, (int)wcslen(children.buttons));
  fputs("\ntext: ", stdout);
  if (children.text != NULL) {
    text = window_text(children.text, &length);
    put_utf8(text, length);
    free(text);
  }
  fflush(stdout);

  if (children.ok == NULL) {
    fputs("\nthe box has no OK button\n", stderr);
    return 2;
  }
  SendMessageTimeoutW(children.ok, BM_CLICK, 0, 0, SMTO_ABORTIFHUNG, limit, NULL);
  start = GetTickCount();
  while (IsWindow(box) && IsWindowVisible(box) && GetTickCount() - start < limit) Sleep(100);
  if (IsWindow(box) && IsWindowVisible(box)) {
    fputs("\nthe box did not close\n", stderr);
    return 2;
  }
  return 0;
}

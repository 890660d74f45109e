/* A marker DLL for tests/wine/dll_search_test.sh: copied under the name of a system DLL into the
 * folders that no DLL may come from (beside the program, the current folder). Should a program
 * load it, it leaves an empty file beside itself, named as itself with ".loaded" added, a witness
 * besides Wine's trace. It exports nothing: whatever needed the real DLL fails, as it would with a
 * hostile one. Test equipment only. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE Instance, DWORD Reason, LPVOID Reserved) {
  (void)Reserved;
  if (Reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t Path[MAX_PATH + 16];
  const DWORD Length = GetModuleFileNameW(Instance, Path, MAX_PATH);
  if (Length == 0 || Length >= MAX_PATH) return TRUE;
  lstrcpyW(Path + Length, L".loaded");
  const HANDLE File =
      CreateFileW(Path, GENERIC_WRITE, 0, NULL, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
  if (File != INVALID_HANDLE_VALUE) CloseHandle(File);
  return TRUE;
}

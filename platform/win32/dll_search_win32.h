// Where the process takes its DLLs from. A program started from a Downloads folder must not run a
// DLL that lies beside it, or in the current folder, under the name of a system DLL: every DLL
// that the program, or the system on its behalf, loads by name comes from the system folder.
//
// The static imports are resolved before any code of the program runs; they are system DLLs, and
// the loader's own flag for them cannot be set with this toolchain (binutils writes no load
// configuration).
// Threading: any thread. Errors: none; what the system lacks is reported by the result.
#pragma once

namespace platform::win32 {

// Whether LoadLibraryExW takes the LOAD_LIBRARY_SEARCH_ flags: Windows 8 and later, and Windows 7
// and Vista with KB2533623, whose sign is the function AddDllDirectory.
bool DllSearchFlagsAvailable();

// From now on, and for the whole process, a DLL named without a folder is looked for in the system
// folder only (SetDefaultDllDirectories with LOAD_LIBRARY_SEARCH_SYSTEM32). The program's first
// statement. False where the system lacks the function (Windows 7 without KB2533623): the process
// keeps the usual search order, and the program's own loads name the system folder in full.
bool LoadDllsFromTheSystemFolderOnly();

}  // namespace platform::win32

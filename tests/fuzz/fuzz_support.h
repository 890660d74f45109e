// What the fuzz targets share: a private temporary folder and whole-file writes.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace fuzz {

// A folder of its own for the process, made on first use and left for the system's cleaner
// (libFuzzer ends the process with exit(), so no destructor would run reliably).
inline const std::string& TempFolder() {
  static const std::string Folder = [] {
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/vyx_fuzz.XXXXXX";
    if (::mkdtemp(Template.data()) == nullptr) std::abort();
    return Template;
  }();
  return Folder;
}

inline void WriteFile(const std::string& Path, std::string_view Bytes) {
  std::FILE* File = std::fopen(Path.c_str(), "wb");
  if (File == nullptr) std::abort();
  if (!Bytes.empty() && std::fwrite(Bytes.data(), 1, Bytes.size(), File) != Bytes.size())
    std::abort();
  if (std::fclose(File) != 0) std::abort();
}

// Fails the run loudly: libFuzzer keeps the input that got here.
#define FUZZ_CHECK(Condition)                                                            \
  do {                                                                                   \
    if (!(Condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #Condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (0)

}  // namespace fuzz

/*
 * Builds the fixtures for port tests. TPtyPair opens a pseudo-terminal pair, and TComNameHive
 * writes a .reg hive that maps COM names to device paths in a temporary folder named through
 * XDG_CONFIG_DIRS. TPtyPort ties the two together, so the slave's path answers to one COM name.
 */
#include "tests/fakes/pty_pair.h"

#include <pty.h>
#include <unistd.h>

#include <filesystem>
#include <stdexcept>

namespace fakes {
namespace {

// A name or text in double quotes as a .reg file writes it.
std::string Quoted(const std::string& Text) {
  std::string Result = "\"";
  for (char C : Text) {
    // A backslash or a quote gets a backslash before it, so a"b is written as "a\"b".
    if (C == '\\' || C == '"') Result += '\\';
    Result += C;
  }
  return Result + "\"";
}

}  // namespace

TComNameHive::TComNameHive() : FConfigDirs("XDG_CONFIG_DIRS", FFolder.Path()) {
  std::filesystem::create_directories(FFolder / "vyx_darodi");
}

void TComNameHive::Map(const std::string& ComName, const std::string& DevicePath) {
  FMappings.emplace_back(ComName, DevicePath);
  std::string Text =
      "Windows Registry Editor Version 5.00\n\n"
      "[HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM]\n";
  // Each call rewrites the whole file from every mapping so far, so earlier mappings stay; a COM
  // name mapped twice gets two lines.
  for (const auto& [Com, Path] : FMappings) Text += Quoted(Path) + "=" + Quoted(Com) + "\n";
  test_support::WriteFileBytes(FFolder / "vyx_darodi/HKEY_LOCAL_MACHINE.reg", Text);
}

TPtyPair::TPtyPair() {
  char Name[256];
  if (::openpty(&FMaster, &FSlave, Name, nullptr, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  FSlavePath = Name;
}

TPtyPair::~TPtyPair() {
  CloseMaster();
  if (FSlave >= 0) ::close(FSlave);
}

void TPtyPair::CloseMaster() {
  if (FMaster >= 0) ::close(FMaster);
  // Resetting to -1 lets the destructor call this again without closing a descriptor twice.
  FMaster = -1;
}

TPtyPort::TPtyPort(const std::string& ComName) : FFileName("\\\\.\\" + ComName) {
  FHive.Map(ComName, FPty.SlavePath());
}

}  // namespace fakes

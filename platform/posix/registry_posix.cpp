// The registry on POSIX: each root key is a .reg text file (platform/posix/reg_hive.h). An open
// key is only its path: every read and write goes to the file as it is now, so that several
// objects, or a person editing the file, always see one registry (reads parse a file again only
// when it changed).
#include <memory>

#include "platform/posix/reg_hive.h"
#include "platform/registry.h"
#include "platform/registry_errors.h"

namespace platform {

using posix::TKeyPath;
using posix::TRegHive;

// An open key holds only its split path and a read-only flag; every read and write resolves that
// path against the root key's file again.
struct TRegistry::TOpenKey {
  TKeyPath Key;
  bool ReadOnly;
};

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() = default;

// The open key is dropped first, so a path opened under one root is never used against another.
void TRegistry::SetRootKey(HKEY Value) {
  CloseKey();
  FRootKey = Value;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  CloseKey();
  TKeyPath Path;
  if (!posix::SplitKeyPath(Key, Path)) return false;
  std::shared_ptr<const TRegHive> Shared;
  if (TRegHive::LoadShared(FRootKey, Shared) != ERROR_SUCCESS) return false;
  if (!Shared->KeyExists(Path)) {
    if (!CanCreate) return false;
    // The shared hive is const, so the key is created through a copy of it; the shared hive stays
    // as it was loaded.
    TRegHive Hive = *Shared;
    if (Hive.CreateKey(Path) != ERROR_SUCCESS) return false;
  }
  FKey = std::make_unique<TOpenKey>(TOpenKey{std::move(Path), false});
  FCurrentPath = Key;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  // CanCreate is false, so a missing key fails here instead of being created. The flag is set only
  // after the open has succeeded.
  if (!OpenKey(Key, false)) return false;
  FKey->ReadOnly = true;
  return true;
}

void TRegistry::CloseKey() {
  FKey.reset();
  FCurrentPath.clear();
}

bool TRegistry::HasCurrentKey() const {
  return FKey != nullptr;
}

bool TRegistry::ValueExists(const std::string& Name) const {
  if (!FKey) return false;
  std::shared_ptr<const TRegHive> Hive;
  if (TRegHive::LoadShared(FRootKey, Hive) != ERROR_SUCCESS) return false;
  return Hive->FindValue(FKey->Key, Name).has_value();
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  // The checks run in this order: no open key (ERROR_INVALID_HANDLE), then zero bytes in the name
  // or text, then a read-only key (ERROR_ACCESS_DENIED).
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  RefuseZeroBytes(Name, Value);
  if (FKey->ReadOnly) RaiseRegistrySetFailed(Name, ERROR_ACCESS_DENIED);
  // A write loads a hive of its own rather than the shared one, because the shared one cannot be
  // changed.
  TRegHive Hive;
  if (TSysError Error = Hive.Load(FRootKey)) RaiseRegistrySetFailed(Name, Error);
  if (TSysError Error = Hive.SetString(FKey->Key, Name, Value)) RaiseRegistrySetFailed(Name, Error);
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  RefuseZeroBytes(Name);
  if (FKey->ReadOnly) RaiseRegistrySetFailed(Name, ERROR_ACCESS_DENIED);
  TRegHive Hive;
  if (TSysError Error = Hive.Load(FRootKey)) RaiseRegistrySetFailed(Name, Error);
  // The value is stored as its unsigned bit pattern, so -1 is stored as 0xFFFFFFFF.
  if (TSysError Error = Hive.SetDword(FKey->Key, Name, static_cast<std::uint32_t>(Value)))
    RaiseRegistrySetFailed(Name, Error);
}

// Unlike ReadInteger, a missing key or value gives an empty string rather than an error; only a
// value of a type other than REG_SZ or REG_EXPAND_SZ is refused.
std::string TRegistry::ReadString(const std::string& Name) const {
  if (!FKey) return {};
  std::shared_ptr<const TRegHive> Hive;
  if (TSysError Error = TRegHive::LoadShared(FRootKey, Hive)) RaiseRegistryGetFailed(Name, Error);
  std::optional<posix::TRegValue> Value = Hive->FindValue(FKey->Key, Name);
  if (!Value) return {};
  if (Value->Type != posix::REG_SZ && Value->Type != posix::REG_EXPAND_SZ)
    RaiseRegistryInvalidType(Name);
  return Value->Text;
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) const {
  if (!FKey) RaiseRegistryGetFailed(Name, ERROR_INVALID_HANDLE);
  std::shared_ptr<const TRegHive> Hive;
  if (TSysError Error = TRegHive::LoadShared(FRootKey, Hive)) RaiseRegistryGetFailed(Name, Error);
  std::optional<posix::TRegValue> Value = Hive->FindValue(FKey->Key, Name);
  if (!Value) RaiseRegistryGetFailed(Name, ERROR_FILE_NOT_FOUND);
  if (Value->Type != posix::REG_DWORD || Value->Data.size() != 4) RaiseRegistryInvalidType(Name);
  // The four bytes are little-endian and are folded from the last to the first. For example, Data
  // 01 00 00 80 gives 0x80000001, which is returned as -2147483647.
  std::uint32_t Number = 0;
  for (int I = 3; I >= 0; --I)
    Number = (Number << 8) | static_cast<unsigned char>(Value->Data[static_cast<std::size_t>(I)]);
  return static_cast<std::int32_t>(Number);
}

}  // namespace platform

// The registry on Windows: a thin wrapper over the registry functions.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_errors.h"
#include "platform/win32/windows_api.h"

namespace platform {

struct TRegistry::TOpenKey {
  explicit TOpenKey(::HKEY Key) : Native(Key) {}
  TOpenKey(const TOpenKey&) = delete;
  TOpenKey& operator=(const TOpenKey&) = delete;
  ~TOpenKey() { ::RegCloseKey(Native); }
  // Opened for reading only or for all access: the registry itself refuses what is not allowed.
  ::HKEY Native;
};

namespace {

// A 64-bit build (made only for testing under wine64) looks at the 32-bit view, as the 32-bit
// program does, so that both find the same installation under Software.
constexpr REGSAM RegistryView = sizeof(void*) == 8 ? KEY_WOW64_32KEY : 0;

::HKEY NativeRoot(platform::HKEY Root) {
  return reinterpret_cast<::HKEY>(
      static_cast<ULONG_PTR>(static_cast<LONG>(static_cast<std::uint32_t>(Root))));
}

// Without its leading and trailing backslash, as the registry functions want a path.
std::string RelativePath(const std::string& Key) {
  std::string Path = Key;
  if (!Path.empty() && Path.front() == '\\') Path.erase(0, 1);
  if (!Path.empty() && Path.back() == '\\') Path.pop_back();
  return Path;
}

// A value's type and bytes; ERROR_FILE_NOT_FOUND when it is absent.
LSTATUS QueryValue(::HKEY Key, const std::string& Name, DWORD& Type, std::vector<BYTE>& Data) {
  for (;;) {
    DWORD Size = static_cast<DWORD>(Data.size());
    const LSTATUS Status =
        ::RegQueryValueExA(Key, Name.c_str(), nullptr, &Type, Data.data(), &Size);
    if (Status == ERROR_SUCCESS) {
      Data.resize(Size);
      return Status;
    }
    if (Status != ERROR_MORE_DATA) return Status;
    // The value may grow between two calls: ask again with what it needs now.
    Data.resize(Size > Data.size() ? Size : Data.size() * 2);
  }
}

}  // namespace

TRegistry::TRegistry() = default;

TRegistry::~TRegistry() = default;

void TRegistry::SetRootKey(platform::HKEY Value) {
  CloseKey();
  FRootKey = Value;
}

bool TRegistry::OpenKey(const std::string& Key, bool CanCreate) {
  CloseKey();
  const std::string Path = RelativePath(Key);
  ::HKEY Opened = nullptr;
  const LSTATUS Status =
      CanCreate ? ::RegCreateKeyExA(NativeRoot(FRootKey), Path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | RegistryView, nullptr,
                                    &Opened, nullptr)
                : ::RegOpenKeyExA(NativeRoot(FRootKey), Path.c_str(), 0,
                                  KEY_ALL_ACCESS | RegistryView, &Opened);
  if (Status != ERROR_SUCCESS) return false;
  FKey = std::make_unique<TOpenKey>(Opened);
  FCurrentPath = Key;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  CloseKey();
  const std::string Path = RelativePath(Key);
  ::HKEY Opened = nullptr;
  if (::RegOpenKeyExA(NativeRoot(FRootKey), Path.c_str(), 0, KEY_READ | RegistryView, &Opened) !=
      ERROR_SUCCESS)
    return false;
  FKey = std::make_unique<TOpenKey>(Opened);
  FCurrentPath = Key;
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
  return FKey && ::RegQueryValueExA(FKey->Native, Name.c_str(), nullptr, nullptr, nullptr,
                                    nullptr) == ERROR_SUCCESS;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  // The terminating zero is part of the stored value.
  const LSTATUS Status = ::RegSetValueExA(FKey->Native, Name.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(Value.c_str()),
                                          static_cast<DWORD>(Value.size() + 1));
  if (Status != ERROR_SUCCESS) RaiseRegistrySetFailed(Name, static_cast<TSysError>(Status));
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  const DWORD Number = static_cast<DWORD>(Value);
  const LSTATUS Status = ::RegSetValueExA(FKey->Native, Name.c_str(), 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&Number), sizeof Number);
  if (Status != ERROR_SUCCESS) RaiseRegistrySetFailed(Name, static_cast<TSysError>(Status));
}

std::string TRegistry::ReadString(const std::string& Name) const {
  if (!FKey) return {};
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data(256);
  const LSTATUS Status = QueryValue(FKey->Native, Name, Type, Data);
  if (Status == ERROR_FILE_NOT_FOUND) return {};
  if (Status != ERROR_SUCCESS) RaiseRegistryGetFailed(Name, static_cast<TSysError>(Status));
  if (Type != REG_SZ && Type != REG_EXPAND_SZ) RaiseRegistryInvalidType(Name);
  // Stored with its terminating zero, or without one by a careless writer.
  std::string Text(Data.begin(), Data.end());
  if (const std::size_t Zero = Text.find('\0'); Zero != std::string::npos) Text.resize(Zero);
  return Text;
}

std::int32_t TRegistry::ReadInteger(const std::string& Name) const {
  if (!FKey) RaiseRegistryGetFailed(Name, ERROR_INVALID_HANDLE);
  DWORD Type = REG_NONE;
  std::vector<BYTE> Data(sizeof(DWORD));
  const LSTATUS Status = QueryValue(FKey->Native, Name, Type, Data);
  if (Status != ERROR_SUCCESS) RaiseRegistryGetFailed(Name, static_cast<TSysError>(Status));
  if (Type != REG_DWORD || Data.size() != sizeof(DWORD)) RaiseRegistryInvalidType(Name);
  DWORD Number = 0;
  std::memcpy(&Number, Data.data(), sizeof Number);
  return static_cast<std::int32_t>(Number);
}

}  // namespace platform

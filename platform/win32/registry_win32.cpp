// The registry on Windows: a thin wrapper over the registry functions. Paths, value names and
// string values are UTF-8 on our side and UTF-16 at the W functions.
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/registry.h"
#include "platform/registry_errors.h"
#include "platform/win32/utf16_win32.h"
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
std::wstring RelativePath(const std::string& Key) {
  std::string_view Path = Key;
  if (!Path.empty() && Path.front() == '\\') Path.remove_prefix(1);
  if (!Path.empty() && Path.back() == '\\') Path.remove_suffix(1);
  return win32::Utf16(Path);
}

// A value's type and bytes; ERROR_FILE_NOT_FOUND when it is absent. A name with a zero byte names
// no value: the registry would read the shorter name before it.
LSTATUS QueryValue(::HKEY Key, const std::string& Name, DWORD& Type, std::vector<BYTE>& Data) {
  if (HoldsZeroByte(Name)) return ERROR_FILE_NOT_FOUND;
  const std::wstring WideName = win32::Utf16(Name);
  // A value that another program keeps growing between two calls is not chased for ever.
  for (int Attempt = 0; Attempt < 8; ++Attempt) {
    DWORD Size = static_cast<DWORD>(Data.size());
    const LSTATUS Status =
        ::RegQueryValueExW(Key, WideName.c_str(), nullptr, &Type, Data.data(), &Size);
    if (Status == ERROR_SUCCESS) {
      Data.resize(Size);
      return Status;
    }
    if (Status != ERROR_MORE_DATA) return Status;
    // Ask again with what it needs now.
    Data.resize(Size > Data.size() ? Size : Data.size() * 2);
  }
  return ERROR_MORE_DATA;
}

// REG_SZ data as text: UTF-16 up to its first zero. Data of an odd length loses its last byte, and
// a lone surrogate becomes the replacement character.
std::string StoredText(const std::vector<BYTE>& Data) {
  std::wstring Wide(Data.size() / sizeof(wchar_t), L'\0');
  std::memcpy(Wide.data(), Data.data(), Wide.size() * sizeof(wchar_t));
  if (const std::size_t Zero = Wide.find(L'\0'); Zero != std::wstring::npos) Wide.resize(Zero);
  return win32::Utf8(Wide);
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
  // The registry would open the shorter path before the zero.
  if (HoldsZeroByte(Key)) return false;
  const std::wstring Path = RelativePath(Key);
  ::HKEY Opened = nullptr;
  const LSTATUS Status =
      CanCreate ? ::RegCreateKeyExW(NativeRoot(FRootKey), Path.c_str(), 0, nullptr,
                                    REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS | RegistryView, nullptr,
                                    &Opened, nullptr)
                : ::RegOpenKeyExW(NativeRoot(FRootKey), Path.c_str(), 0,
                                  KEY_ALL_ACCESS | RegistryView, &Opened);
  if (Status != ERROR_SUCCESS) return false;
  FKey = std::make_unique<TOpenKey>(Opened);
  FCurrentPath = Key;
  return true;
}

bool TRegistry::OpenKeyReadOnly(const std::string& Key) {
  CloseKey();
  if (HoldsZeroByte(Key)) return false;
  const std::wstring Path = RelativePath(Key);
  ::HKEY Opened = nullptr;
  if (::RegOpenKeyExW(NativeRoot(FRootKey), Path.c_str(), 0, KEY_READ | RegistryView, &Opened) !=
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
  return FKey && !HoldsZeroByte(Name) &&
         ::RegQueryValueExW(FKey->Native, win32::Utf16(Name).c_str(), nullptr, nullptr, nullptr,
                            nullptr) == ERROR_SUCCESS;
}

void TRegistry::WriteString(const std::string& Name, const std::string& Value) {
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  RefuseZeroBytes(Name, Value);
  // The terminating zero is part of the stored value.
  const std::wstring Wide = win32::Utf16(Value);
  const LSTATUS Status = ::RegSetValueExW(FKey->Native, win32::Utf16(Name).c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(Wide.c_str()),
                                          static_cast<DWORD>((Wide.size() + 1) * sizeof(wchar_t)));
  if (Status != ERROR_SUCCESS) RaiseRegistrySetFailed(Name, static_cast<TSysError>(Status));
}

void TRegistry::WriteInteger(const std::string& Name, std::int32_t Value) {
  if (!FKey) RaiseRegistrySetFailed(Name, ERROR_INVALID_HANDLE);
  RefuseZeroBytes(Name);
  const DWORD Number = static_cast<DWORD>(Value);
  const LSTATUS Status = ::RegSetValueExW(FKey->Native, win32::Utf16(Name).c_str(), 0, REG_DWORD,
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
  return StoredText(Data);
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

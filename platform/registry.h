// The registry: root keys, keys and typed values, with the semantics of the Windows registry
// functions. On Windows a thin wrapper over the real registry; on POSIX each root key is one text
// file in the .reg format (see README). Key paths, value names and string values are UTF-8 text on
// both systems; on Windows they are UTF-16 only at the registry functions, and a stored string that
// is not valid UTF-16 reads with replacement characters.
//
// Ownership: the object owns the key it has open and closes it when destroyed.
// Threading: an object may be used from one thread at a time; writes replace hive files atomically.
// Errors: OpenKey reports failure by its result; reads and writes that fail raise
// ERegistryException ("Invalid data type for '%s'" when a value has another type).
//
// A zero byte would end a path, name or text early at the registry's functions, which would then
// use a shorter one: a path with one opens no key, a value name with one names no value, and a
// write of such a name or text raises "Failed to set data for '%s'" with ERROR_INVALID_PARAMETER.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/component.h"
#include "platform/sys_error.h"

namespace platform {

enum class HKEY : std::uint32_t {};
inline constexpr HKEY HKEY_CURRENT_USER = static_cast<HKEY>(0x80000001u);
inline constexpr HKEY HKEY_LOCAL_MACHINE = static_cast<HKEY>(0x80000002u);

class ERegistryException : public Exception {
 public:
  ERegistryException(std::string Message, TSysError Code)
      : Exception(std::move(Message)), FCode(Code) {}
  TSysError Code() const noexcept { return FCode; }

 private:
  TSysError FCode;
};

class TRegistry {
 public:
  // Root HKEY_CURRENT_USER, full access, no key open.
  TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;
  ~TRegistry();

  HKEY RootKey() const { return FRootKey; }
  // Closes any open key and selects another root.
  void SetRootKey(HKEY Value);

  // Opens Key (a path under the root, names separated by backslashes, matched without regard to
  // ASCII case, a trailing backslash allowed), creating missing keys when CanCreate. False when it
  // cannot be opened; the previously open key is closed either way.
  bool OpenKey(const std::string& Key, bool CanCreate);
  // Opens an existing key for reading only.
  bool OpenKeyReadOnly(const std::string& Key);
  void CloseKey();
  bool HasCurrentKey() const;
  // The path of the open key, as given to OpenKey.
  const std::string& CurrentPath() const { return FCurrentPath; }

  bool ValueExists(const std::string& Name) const;
  // REG_SZ (with its terminating zero, as Windows stores it).
  void WriteString(const std::string& Name, const std::string& Value);
  // REG_DWORD.
  void WriteInteger(const std::string& Name, std::int32_t Value);
  // A REG_SZ or REG_EXPAND_SZ value as stored (not expanded); empty text when the value is absent
  // or no key is open; another type raises "Invalid data type for '<Name>'".
  std::string ReadString(const std::string& Name) const;
  // A REG_DWORD value; absent, no key open or another type raises.
  std::int32_t ReadInteger(const std::string& Name) const;

 private:
  struct TOpenKey;
  HKEY FRootKey = HKEY_CURRENT_USER;
  std::string FCurrentPath;
  std::unique_ptr<TOpenKey> FKey;
};

}  // namespace platform

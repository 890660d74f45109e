/*
 * Maps COM names to device paths on Linux from two sources: the SERIALCOMM values of the machine
 * hive, read by MappedNames, and the /dev/ttyS nodes found in /dev and checked by HasUart.
 * MappedNames also fills a table of taken COM numbers, which keeps a number the hive maps from
 * getting a second device. Node ttySn stands for COM(n+1).
 */
#include "platform/posix/com_name_map.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdlib>

#include "platform/posix/atomic_file.h"
#include "platform/posix/reg_hive.h"
#include "platform/posix/store_text.h"

namespace platform::posix {

namespace {

// Also sizes the taken table at MaxComNumber + 1, so any parsed number indexes it directly.
constexpr unsigned MaxComNumber = 9999;

// n for "COMn" (any letter case), nothing for anything else.
std::optional<unsigned> ComNumber(std::string_view Name) {
  if (Name.size() < 4 || !SameTextAscii(Name.substr(0, 3), "COM")) return std::nullopt;
  unsigned Number = 0;
  for (char C : Name.substr(3)) {
    if (C < '0' || C > '9') return std::nullopt;
    Number = Number * 10 + static_cast<unsigned>(C - '0');
    // Checked after each digit, so a long run of digits stops before Number can overflow;
    // "COM10000" fails at its fifth digit.
    if (Number > MaxComNumber) return std::nullopt;
  }
  // Rejecting zero keeps the Number - 1 in ComDevicePath from wrapping around.
  if (Number == 0) return std::nullopt;
  return Number;
}

std::string ComName(unsigned Number) {
  return "COM" + std::to_string(Number);
}

// The numbers n of the /dev/ttySn nodes, in ascending order.
std::vector<unsigned> SerialNodeNumbers() {
  std::vector<unsigned> Numbers;
  DIR* Dev = ::opendir("/dev");
  if (Dev == nullptr) return Numbers;
  while (dirent* Entry = ::readdir(Dev)) {
    std::string_view Name = Entry->d_name;
    if (Name.size() < 5 || Name.substr(0, 4) != "ttyS") continue;
    std::string_view Digits = Name.substr(4);
    // At most four digits and no leading zero, so "ttyS01" and "ttyS12345" are skipped.
    if (Digits.size() > 4 || (Digits.size() > 1 && Digits[0] == '0') ||
        !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
      continue;
    Numbers.push_back(static_cast<unsigned>(std::atoi(std::string(Digits).c_str())));
  }
  ::closedir(Dev);
  // readdir gives no order; sorting puts the fallback names in ascending order and lets
  // ReadComNameMappings stop early.
  std::sort(Numbers.begin(), Numbers.end());
  return Numbers;
}

// The kernel creates ttyS nodes for ports that do not exist; their UART type is unknown (0).
bool HasUart(unsigned Number) {
  // sysfs tells without opening the device (opening a serial port raises DTR and RTS).
  std::string Type;
  bool Missing = false;
  // A non-blank sysfs type decides; an unreadable or blank file falls through to opening the node.
  if (ReadFileContents("/sys/class/tty/ttyS" + std::to_string(Number) + "/type", Type, Missing) ==
          ERROR_SUCCESS &&
      !TrimBlanks(Type).empty())
    return std::atoi(Type.c_str()) != PORT_UNKNOWN;
  std::string Path = "/dev/ttyS" + std::to_string(Number);
  int Fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (Fd < 0) return false;
  serial_struct Info{};
  bool Present = ::ioctl(Fd, TIOCGSERIAL, &Info) == 0 && Info.type != PORT_UNKNOWN;
  ::close(Fd);
  return Present;
}

const TKeyPath& SerialCommKey() {
  static const TKeyPath Key = {"HARDWARE", "DEVICEMAP", "SERIALCOMM"};
  return Key;
}

// The COM numbers already given a device.
using TTakenNumbers = std::vector<bool>;

// The mappings that the hive names, in file order, the first device of each COM name.
TSysError MappedNames(std::vector<TComNameMapping>& Mapped, TTakenNumbers& Taken) {
  std::shared_ptr<const TRegHive> Hive;
  if (TSysError Error = TRegHive::LoadShared(HKEY_LOCAL_MACHINE, Hive)) return Error;
  // Assigned only after the hive loads; callers return on failure before indexing Taken.
  Taken.assign(MaxComNumber + 1, false);
  Hive->ForEachValue(SerialCommKey(), [&](const TRegValue& Value) {
    if (Value.Type != REG_SZ && Value.Type != REG_EXPAND_SZ) return;
    std::optional<unsigned> Number = ComNumber(TrimBlanks(Value.Text));
    // For a repeated COM number, the first value in file order wins; blank device names and data
    // that is not COMn are dropped.
    if (!Number || Value.Name.empty() || Taken[*Number]) return;
    Taken[*Number] = true;
    Mapped.push_back({ComName(*Number), Value.Name});
  });
  return ERROR_SUCCESS;
}

}  // namespace

TSysError ReadComNameMappings(std::vector<TComNameMapping>& Mappings) {
  std::vector<TComNameMapping> Found;
  TTakenNumbers Taken;
  if (TSysError Error = MappedNames(Found, Taken)) return Error;
  for (unsigned Node : SerialNodeNumbers()) {
    // Example: node ttyS9999 would be COM10000, past the limit; because the nodes are sorted,
    // every later node is too.
    if (Node + 1 > MaxComNumber) break;
    if (!Taken[Node + 1] && HasUart(Node))
      Found.push_back({ComName(Node + 1), "/dev/ttyS" + std::to_string(Node)});
  }
  // Found is filled apart from Mappings, so a hive failure appends nothing.
  Mappings.insert(Mappings.end(), Found.begin(), Found.end());
  return ERROR_SUCCESS;
}

std::vector<TComNameMapping> ComNameMappings() {
  std::vector<TComNameMapping> Mappings;
  ReadComNameMappings(Mappings);
  return Mappings;
}

std::optional<std::string> ComDevicePath(std::string_view Name) {
  std::optional<unsigned> Number = ComNumber(Name);
  if (!Number) return std::nullopt;
  std::vector<TComNameMapping> Mapped;
  TTakenNumbers Taken;
  if (MappedNames(Mapped, Taken) != ERROR_SUCCESS) return std::nullopt;
  // A taken number always has an entry in Mapped, as both are set together; else COM3 falls back
  // to /dev/ttyS2 without HasUart.
  if (Taken[*Number]) {
    const std::string Wanted = ComName(*Number);
    for (const TComNameMapping& Mapping : Mapped)
      if (Mapping.ComName == Wanted) return Mapping.DevicePath;
  }
  return "/dev/ttyS" + std::to_string(*Number - 1);
}

}  // namespace platform::posix

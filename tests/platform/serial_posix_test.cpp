// The Linux serial layer on real pseudo-terminals that each test opens itself: line settings,
// opening and closing, queues. The kernel's termios2 is read back on the port side to see what
// reached the terminal; this file therefore uses <asm/termbits.h> and never <termios.h>. Waiting
// for events is in serial_posix_events_test.cpp.
#include <asm/termbits.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/posix/termios_map.h"
#include "platform/serial_os.h"
#include "tests/fakes/pty_pair.h"
#include "tests/fakes/test_support.h"
#include "tests/platform/serial_posix_fixture.h"

namespace {

using namespace platform;
using serial_posix_test::DesignDcb;
using serial_posix_test::ReadTermios;
using serial_posix_test::SerialPosixTest;

// Sets every termios2 field on the descriptor at once through TCSETS2, the call the tests use to
// leave a known state on the slave side before the port acts. A failed ASSERT here returns only
// from this helper, so the calling test goes on after the failure is recorded.
void WriteTermios(int Fd, const termios2& T) {
  ASSERT_EQ(::ioctl(Fd, TCSETS2, &T), 0) << std::strerror(errno);
}

// Compares the three flag words, the control word, every control character and both speeds. The
// refusal tests use it to prove a refused call left the terminal exactly as the last good call set
// it.
bool SameTermios(const termios2& A, const termios2& B) {
  return A.c_iflag == B.c_iflag && A.c_oflag == B.c_oflag && A.c_cflag == B.c_cflag &&
         A.c_lflag == B.c_lflag && std::memcmp(A.c_cc, B.c_cc, sizeof A.c_cc) == 0 &&
         A.c_ispeed == B.c_ispeed && A.c_ospeed == B.c_ospeed;
}

// Counts the entries of /proc/self/fd. The iterator's own descriptor is among them at every count,
// so two counts taken around an operation differ only by what that operation left open.
int OpenDescriptorCount() {
  int Count = 0;
  for ([[maybe_unused]] const auto& Entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++Count;
  return Count;
}

// The lock file other programs look for: LCK.. and the device path after /dev/ with "/" as "_".
std::string LockFileFor(const std::string& SlavePath) {
  // Drops the leading "/dev/", so the path must start with it; "/dev/pts/3" becomes "pts/3", then
  // "pts_3", giving "/run/lock/LCK..pts_3".
  std::string Name = SlavePath.substr(5);
  for (char& C : Name)
    if (C == '/') C = '_';
  return "/run/lock/LCK.." + Name;
}

// Removes a file made in a system folder, whatever the test's outcome.
struct TRemoveAtEnd {
  std::string Path;
  // Runs on every exit from the test, including a failed ASSERT, so a lock file written under
  // /run/lock never outlives the test.
  ~TRemoveAtEnd() { ::unlink(Path.c_str()); }
};

// A forked process that runs Setup, reports its result through a pipe and keeps everything it
// holds until Finish (or destruction) lets it run Cleanup and end.
class TChild {
 public:
  // Report carries Setup's int from child to parent; Hold is never written, and the child's read
  // on it returns only at end-of-file, once the parent's write end is closed by Finish. Each
  // process closes the ends it does not use, so that end-of-file can arrive.
  explicit TChild(
      const std::function<int()>& Setup, const std::function<void()>& Cleanup = [] {}) {
    int Report[2], Hold[2];
    if (::pipe(Report) != 0 || ::pipe(Hold) != 0) throw std::runtime_error("pipe failed");
    FPid = ::fork();
    if (FPid == 0) {
      ::close(Report[0]);
      ::close(Hold[1]);
      // Runs in the child, so whatever Setup opens, locks or claims belongs to that process and
      // lasts until it exits.
      const int Result = Setup();
      (void)!::write(Report[1], &Result, sizeof Result);
      char Byte;
      (void)!::read(Hold[0], &Byte, 1);  // returns once the parent closes its end
      Cleanup();
      ::_exit(0);
    }
    ::close(Report[1]);
    ::close(Hold[0]);
    FReport = Report[0];
    FHold = Hold[1];
  }
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  ~TChild() { Finish(); }

  pid_t Pid() const { return FPid; }
  // Blocks until the child has written Setup's result. It gives -1 when a full int cannot be read,
  // for example when the child ended before writing.
  int Result() {
    int Value = -1;
    if (::read(FReport, &Value, sizeof Value) != sizeof Value) return -1;
    return Value;
  }
  // Closing FHold lets the child's read return, run Cleanup and exit; waitpid then waits for that
  // exit, so any lock or descriptor the child held is released before Finish returns. The -1
  // values make a second call, such as from the destructor, do nothing.
  void Finish() {
    if (FHold >= 0) ::close(FHold);
    if (FReport >= 0) ::close(FReport);
    FHold = FReport = -1;
    if (FPid > 0) ::waitpid(FPid, nullptr, 0);
    FPid = -1;
  }

 private:
  pid_t FPid = -1;
  int FReport = -1;
  int FHold = -1;
};

// The id of a process that has ended.
pid_t DeadPid() {
  // The child exits at once and is reaped here, so the returned id names no running process, which
  // lets a lock file carrying it count as stale.
  const pid_t Pid = ::fork();
  if (Pid == 0) ::_exit(0);
  ::waitpid(Pid, nullptr, 0);
  return Pid;
}

// --- Line settings -------------------------------------------------------------------------------

struct TLineCase {
  // Names the case in failure traces through SCOPED_TRACE.
  const char* Setting;
  // Edits the design DCB into the setting under test; a no-op lambda tests the design DCB as it
  // stands.
  void (*Change)(DCB&);
  tcflag_t termios2::*Word;  // nullptr: a baud-rate case
  // Only the bits under Mask in *Word are checked; Expected gives their required value, so a case
  // that expects a bit cleared has the bit in Mask but not in Expected.
  tcflag_t Mask;
  tcflag_t Expected;
};

const TLineCase LineCases[] = {
    {"115200 baud", [](DCB&) {}, nullptr, 0, 0},
    {"250000 baud (no B constant)", [](DCB& D) { D.BaudRate = 250000; }, nullptr, 0, 0},
    {"110 baud", [](DCB& D) { D.BaudRate = 110; }, nullptr, 0, 0},
    {"one stop bit", [](DCB&) {}, &termios2::c_cflag, CSTOPB, 0},
    {"two stop bits", [](DCB& D) { D.StopBits = TWOSTOPBITS; }, &termios2::c_cflag, CSTOPB, CSTOPB},
    {"1.5 stop bits with five data bits",
     [](DCB& D) {
       D.ByteSize = 5;
       D.StopBits = ONE5STOPBITS;
     },
     &termios2::c_cflag, CSTOPB, CSTOPB},
    {"odd parity", [](DCB& D) { D.Parity = ODDPARITY; }, &termios2::c_cflag, PARODD | CMSPAR,
     PARODD},
    {"even parity", [](DCB& D) { D.Parity = EVENPARITY; }, &termios2::c_cflag, PARODD | CMSPAR, 0},
    {"mark parity", [](DCB& D) { D.Parity = MARKPARITY; }, &termios2::c_cflag, PARODD | CMSPAR,
     PARODD | CMSPAR},
    {"space parity", [](DCB& D) { D.Parity = SPACEPARITY; }, &termios2::c_cflag, PARODD | CMSPAR,
     CMSPAR},
    {"CTS flow with RTS handshake", [](DCB&) {}, &termios2::c_cflag, CRTSCTS, CRTSCTS},
    {"RTS handshake without CTS flow", [](DCB& D) { D.fOutxCtsFlow = 0; }, &termios2::c_cflag,
     CRTSCTS, 0},
    {"CTS flow with RTS on", [](DCB& D) { D.fRtsControl = RTS_CONTROL_ENABLE; }, &termios2::c_cflag,
     CRTSCTS, CRTSCTS},
    {"receiver on, modem lines ignored", [](DCB&) {}, &termios2::c_cflag, CLOCAL | CREAD,
     CLOCAL | CREAD},
    {"XON/XOFF on output", [](DCB& D) { D.fOutX = 1; }, &termios2::c_iflag, IXON | IXOFF, IXON},
    {"XON/XOFF on input", [](DCB& D) { D.fInX = 1; }, &termios2::c_iflag, IXON | IXOFF, IXOFF},
    {"no XON/XOFF", [](DCB&) {}, &termios2::c_iflag, IXON | IXOFF, 0},
    {"parity check", [](DCB& D) { D.fParity = 1; }, &termios2::c_iflag, INPCK, INPCK},
    {"no parity check", [](DCB&) {}, &termios2::c_iflag, INPCK, 0},
    {"raw input bytes", [](DCB&) {}, &termios2::c_iflag,
     IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXANY, 0},
    {"no output processing", [](DCB&) {}, &termios2::c_oflag, OPOST, 0},
    {"no echo, lines or signals", [](DCB&) {}, &termios2::c_lflag,
     ECHO | ECHONL | ICANON | ISIG | IEXTEN, 0},
};

TEST_F(SerialPosixTest, LineSettingsReachTheTerminal) {
  Open();
  for (const TLineCase& Case : LineCases) {
    SCOPED_TRACE(Case.Setting);
    // Start from the opposite of what the case expects, so that the call must change it.
    termios2 Start = FOriginal;
    // 9600 is a rate no case asks for, so each case's rate must be written by SetCommState. Zeroed
    // start and stop characters and VMIN 1 with VTIME 5 likewise differ from the values checked
    // below.
    Start.c_cflag = (Start.c_cflag & ~CBAUD) | B9600;
    Start.c_ispeed = Start.c_ospeed = 9600;
    Start.c_cc[VSTART] = Start.c_cc[VSTOP] = 0;
    Start.c_cc[VMIN] = 1;
    Start.c_cc[VTIME] = 5;
    if (Case.Word != nullptr)
      Start.*Case.Word = (Start.*Case.Word & ~Case.Mask) | (~Case.Expected & Case.Mask);
    WriteTermios(Slave(), Start);

    DCB Dcb = DesignDcb();
    Case.Change(Dcb);
    ASSERT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS);

    const termios2 Got = ReadTermios(Slave());
    if (Case.Word != nullptr) {
      EXPECT_EQ(Got.*Case.Word & Case.Mask, Case.Expected);
    }
    // Standard rates keep their own code, so every termios reader sees them; others are BOTHER.
    const tcflag_t Speed = Dcb.BaudRate == 115200 ? B115200 : Dcb.BaudRate == 110 ? B110 : BOTHER;
    EXPECT_EQ(Got.c_cflag & CBAUD, Speed);
    EXPECT_EQ(Got.c_ospeed, Dcb.BaudRate);
    EXPECT_EQ(Got.c_ispeed, Dcb.BaudRate);
    // The ASCII XON and XOFF codes are expected in every case, including those with XON/XOFF off,
    // so the characters are written whatever the flow setting.
    EXPECT_EQ(Got.c_cc[VSTART], 17);
    EXPECT_EQ(Got.c_cc[VSTOP], 19);
    // VMIN 0 and VTIME 0 make a read return at once with what is queued.
    EXPECT_EQ(Got.c_cc[VMIN], 0);
    EXPECT_EQ(Got.c_cc[VTIME], 0);
  }
}

// Flags an earlier program may have left on the terminal (as `stty` sets them). None has a DCB
// field, and each changes the bytes or their count, so the port clears it; HUPCL is set, so that
// the last close drops DTR and RTS as closing does on Windows.
struct TLeftoverCase {
  // Names the case in failure traces.
  const char* Flag;
  tcflag_t termios2::*Word;
  tcflag_t Bit;
  bool Set;  // what the port leaves
};

const TLeftoverCase LeftoverCases[] = {
    {"iuclc (letters become lower case)", &termios2::c_iflag, IUCLC, false},
    {"ignpar (bytes with bad parity dropped)", &termios2::c_iflag, IGNPAR, false},
    {"parmrk", &termios2::c_iflag, PARMRK, false},
    {"istrip", &termios2::c_iflag, ISTRIP, false},
    {"inlcr", &termios2::c_iflag, INLCR, false},
    {"igncr", &termios2::c_iflag, IGNCR, false},
    {"icrnl", &termios2::c_iflag, ICRNL, false},
    {"ignbrk", &termios2::c_iflag, IGNBRK, false},
    {"brkint", &termios2::c_iflag, BRKINT, false},
    {"ixany", &termios2::c_iflag, IXANY, false},
    {"imaxbel", &termios2::c_iflag, IMAXBEL, false},
    {"iutf8", &termios2::c_iflag, IUTF8, false},
    {"opost", &termios2::c_oflag, OPOST, false},
    {"olcuc", &termios2::c_oflag, OLCUC, false},
    {"onlcr", &termios2::c_oflag, ONLCR, false},
    {"ocrnl", &termios2::c_oflag, OCRNL, false},
    {"onlret", &termios2::c_oflag, ONLRET, false},
    {"ofill", &termios2::c_oflag, OFILL, false},
    {"tab3 (tabs become spaces)", &termios2::c_oflag, TAB3, false},
    {"icanon", &termios2::c_lflag, ICANON, false},
    {"echo", &termios2::c_lflag, ECHO, false},
    {"isig", &termios2::c_lflag, ISIG, false},
    {"iexten", &termios2::c_lflag, IEXTEN, false},
    {"xcase", &termios2::c_lflag, XCASE, false},
    {"flusho (output discarded)", &termios2::c_lflag, FLUSHO, false},
    {"extproc", &termios2::c_lflag, EXTPROC, false},
    {"-hupcl (lines stay up after close)", &termios2::c_cflag, HUPCL, true},
};

TEST_F(SerialPosixTest, FlagsAnEarlierProgramLeftAreCleared) {
  Open();
  for (const TLeftoverCase& Case : LeftoverCases) {
    SCOPED_TRACE(Case.Flag);
    termios2 Start = FOriginal;
    // For a flag the port leaves set (only HUPCL here) the start clears it; for every other flag
    // the start sets it.
    if (Case.Set)
      Start.*Case.Word &= ~Case.Bit;
    else
      Start.*Case.Word |= Case.Bit;
    WriteTermios(Slave(), Start);
    // Checks that the kernel kept the leftover state, so a pass below means the port changed the
    // flag and not that the pseudo-terminal dropped it.
    ASSERT_EQ((ReadTermios(Slave()).*Case.Word & Case.Bit) != 0, !Case.Set) << "not left set";
    ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
    EXPECT_EQ((ReadTermios(Slave()).*Case.Word & Case.Bit) != 0, Case.Set);
  }
  // Everything at once, as a terminal left in cooked mode with every extra on.
  termios2 Start = FOriginal;
  // All bits on, including ones with no name in the cases above; the port must leave each of the
  // three words at zero, so it clears even flags it does not list.
  Start.c_iflag = ~tcflag_t{0};
  Start.c_oflag = ~tcflag_t{0};
  Start.c_lflag = ~tcflag_t{0};
  Start.c_cflag &= ~HUPCL;
  WriteTermios(Slave(), Start);
  ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
  const termios2 Got = ReadTermios(Slave());
  EXPECT_EQ(Got.c_iflag, 0u);
  EXPECT_EQ(Got.c_oflag, 0u);
  EXPECT_EQ(Got.c_lflag, 0u);
  EXPECT_NE(Got.c_cflag & HUPCL, 0u);
}

// CTS output flow is CRTSCTS whatever RTS control says: Linux has one flag for both directions,
// and output flow is the one a device relies on.
struct TCtsCase {
  const char* Setting;
  std::uint32_t OutxCtsFlow;
  std::uint32_t RtsControl;
  tcflag_t Expected;
};

const TCtsCase CtsCases[] = {
    {"CTS flow, RTS handshake", 1, RTS_CONTROL_HANDSHAKE, CRTSCTS},
    {"CTS flow, RTS on", 1, RTS_CONTROL_ENABLE, CRTSCTS},
    {"CTS flow, RTS off", 1, RTS_CONTROL_DISABLE, CRTSCTS},
    {"CTS flow, RTS toggle", 1, RTS_CONTROL_TOGGLE, CRTSCTS},
    {"no CTS flow, RTS handshake", 0, RTS_CONTROL_HANDSHAKE, 0},
    {"no CTS flow, RTS on", 0, RTS_CONTROL_ENABLE, 0},
    {"no CTS flow, RTS toggle", 0, RTS_CONTROL_TOGGLE, 0},
};

TEST_F(SerialPosixTest, CtsOutputFlowIsCrtsctsWhateverRtsControlSays) {
  Open();
  for (const TCtsCase& Case : CtsCases) {
    SCOPED_TRACE(Case.Setting);
    termios2 Start = FOriginal;
    // Starts with CRTSCTS opposite to the expected value, so each case proves SetCommState wrote
    // it.
    Start.c_cflag = (Start.c_cflag & ~CRTSCTS) | (~Case.Expected & CRTSCTS);
    WriteTermios(Slave(), Start);
    DCB Dcb = DesignDcb();
    Dcb.fOutxCtsFlow = Case.OutxCtsFlow;
    Dcb.fRtsControl = Case.RtsControl;
    // RTS toggling on a pseudo-terminal, which has no RS-485 mode, keeps RTS as without it.
    ASSERT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS);
    EXPECT_EQ(ReadTermios(Slave()).c_cflag & CRTSCTS, Case.Expected);
  }
}

TEST_F(SerialPosixTest, XonXoffCharactersAreTheDcbs) {
  Open();
  DCB Dcb = DesignDcb();
  Dcb.fOutX = Dcb.fInX = 1;
  // Characters other than the ones every other case expects, so the test shows the DCB's values
  // are copied and not fixed.
  Dcb.XonChar = 'Q';
  Dcb.XoffChar = 'S';
  ASSERT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS);
  const termios2 Got = ReadTermios(Slave());
  EXPECT_EQ(Got.c_cc[VSTART], 'Q');
  EXPECT_EQ(Got.c_cc[VSTOP], 'S');
}

TEST_F(SerialPosixTest, EveryDataSizeAndParityIsAcceptedOnAPseudoTerminal) {
  // A pseudo-terminal forces 8 data bits without parity whatever it is told: that is no refusal.
  Open();
  // Covers 4 sizes times the 5 parity values from NOPARITY to SPACEPARITY, 20 calls, each of which
  // must succeed.
  for (std::uint8_t Size = 5; Size <= 8; ++Size) {
    for (std::uint8_t Parity = NOPARITY; Parity <= SPACEPARITY; ++Parity) {
      DCB Dcb = DesignDcb();
      Dcb.ByteSize = Size;
      Dcb.Parity = Parity;
      EXPECT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS)
          << int{Size} << " bits, parity " << int{Parity};
    }
  }
}

struct TRefusedCase {
  const char* Setting;
  void (*Change)(DCB&);
};

// Each entry changes one field of the design DCB to a value SetCommState must refuse with
// ERROR_INVALID_PARAMETER.
const TRefusedCase RefusedCases[] = {
    {"rate 0 (would hang up the line)", [](DCB& D) { D.BaudRate = 0; }},
    {"9 data bits", [](DCB& D) { D.ByteSize = 9; }},
    {"4 data bits", [](DCB& D) { D.ByteSize = 4; }},
    {"1.5 stop bits with 8 data bits", [](DCB& D) { D.StopBits = ONE5STOPBITS; }},
    {"2 stop bits with 5 data bits",
     [](DCB& D) {
       D.ByteSize = 5;
       D.StopBits = TWOSTOPBITS;
     }},
    {"stop bits 3", [](DCB& D) { D.StopBits = 3; }},
    {"parity 7", [](DCB& D) { D.Parity = 7; }},
    {"parity 5", [](DCB& D) { D.Parity = 5; }},
    {"DTR control 3", [](DCB& D) { D.fDtrControl = 3; }},
    {"XON equal to XOFF", [](DCB& D) { D.XoffChar = D.XonChar; }},
};

TEST_F(SerialPosixTest, RefusedSettingsLeaveTheTerminalAsItWas) {
  Open();
  // Differs from the design DCB in rate, stop bits and output XON/XOFF, so a refused call that
  // wrote defaults, even partly, would show as a change against Applied.
  DCB Before = DesignDcb();
  Before.BaudRate = 57600;
  Before.StopBits = TWOSTOPBITS;
  Before.fOutX = 1;
  ASSERT_EQ(Api().SetCommState(FHandle, Before), ERROR_SUCCESS);
  const termios2 Applied = ReadTermios(Slave());
  for (const TRefusedCase& Case : RefusedCases) {
    DCB Dcb = DesignDcb();
    Case.Change(Dcb);
    EXPECT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_INVALID_PARAMETER) << Case.Setting;
    EXPECT_TRUE(SameTermios(ReadTermios(Slave()), Applied)) << Case.Setting;
  }
}

TEST_F(SerialPosixTest, SettingTheDriverDroppedIsRefusedAndUndone) {
  // Told to check data size and parity, the backend sees the pseudo-terminal drop them: the same
  // path a real driver takes when it cannot do a setting.
  DCB Before = DesignDcb();
  // Calls the backend on the slave descriptor directly, without opening a port handle.
  ASSERT_EQ(posix::ApplyDcb(Slave(), Before, false), ERROR_SUCCESS);
  const termios2 Applied = ReadTermios(Slave());
  DCB Dcb = DesignDcb();
  Dcb.BaudRate = 250000;
  Dcb.ByteSize = 7;
  Dcb.Parity = EVENPARITY;
  // With the last argument false, 7 data bits with even parity come back from the pseudo-terminal
  // as 8 bits without parity, so the call is refused and the terminal, rate included, is put back
  // as Applied.
  EXPECT_EQ(posix::ApplyDcb(Slave(), Dcb, false), ERROR_INVALID_PARAMETER);
  EXPECT_TRUE(SameTermios(ReadTermios(Slave()), Applied));
  // With the last argument true the same DCB succeeds and its 250000 rate lands on the terminal.
  EXPECT_EQ(posix::ApplyDcb(Slave(), Dcb, true), ERROR_SUCCESS);
  EXPECT_EQ(ReadTermios(Slave()).c_ospeed, 250000u);
}

// Whether the terminal's readers were woken since the last look: a descriptor of the test's own in
// an edge-triggered epoll set, with bytes waiting so that every wake-up is reported.
class TReaderWakes {
 public:
  // Edge-triggered EPOLLIN reports only a new wake-up, not data that merely stays waiting, so each
  // Woken call answers whether anything woke readers since the previous call.
  explicit TReaderWakes(int Fd) : FEpoll(::epoll_create1(EPOLL_CLOEXEC)) {
    epoll_event Watch{};
    Watch.events = EPOLLIN | EPOLLET;
    EXPECT_EQ(::epoll_ctl(FEpoll, EPOLL_CTL_ADD, Fd, &Watch), 0);
  }
  TReaderWakes(const TReaderWakes&) = delete;
  TReaderWakes& operator=(const TReaderWakes&) = delete;
  ~TReaderWakes() { ::close(FEpoll); }
  // A zero timeout makes this a poll that never blocks; it is true only when one event was
  // reported.
  bool Woken() {
    epoll_event Ready{};
    return ::epoll_wait(FEpoll, &Ready, 1, 0) == 1;
  }

 private:
  int FEpoll;
};

TEST_F(SerialPosixTest, SettingsTheTerminalHasAreNotWrittenAgain) {
  // Writing settings wakes the terminal's readers as an arrival of data does; what the terminal
  // already has (as it reports it now, not as last sent) is therefore not written.
  Open();
  ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
  // A byte left waiting makes the descriptor readable, so each later settings write produces a
  // reported edge.
  ArriveFromFarEnd(1);
  TReaderWakes Wakes(Slave());
  // Consumes the edge from that byte, so the first case starts from no pending wake-up.
  Wakes.Woken();  // the byte already waiting
  const struct {
    const char* Why;
    void (*BehindThePortsBack)(int Slave);
    void (*Change)(DCB&);
    bool Written;
  } Cases[] = {
      {"the same settings again", nullptr, [](DCB&) {}, false},
      {"a new rate", nullptr, [](DCB& D) { D.BaudRate = 57600; }, true},
      {"the new rate again", nullptr, [](DCB& D) { D.BaudRate = 57600; }, false},
      {"a data size the pseudo-terminal ignores", nullptr,
       [](DCB& D) {
         // The rate is repeated so that only the data size differs from the previous case; the
         // pseudo-terminal keeps 8 bits, so its reported state already matches and nothing is
         // written.
         D.BaudRate = 57600;
         D.ByteSize = 7;
       },
       false},
      {"the first rate", nullptr, [](DCB&) {}, true},
      {"the rate changed behind the port's back",
       [](int Slave) {
         termios2 T = ReadTermios(Slave);
         T.c_cflag = (T.c_cflag & ~CBAUD) | B9600;
         T.c_ispeed = T.c_ospeed = 9600;
         WriteTermios(Slave, T);
       },
       [](DCB&) {}, true},
      {"an echo turned on behind the port's back",
       [](int Slave) {
         termios2 T = ReadTermios(Slave);
         T.c_lflag |= ECHO;
         WriteTermios(Slave, T);
       },
       [](DCB&) {}, true},
  };
  for (const auto& Case : Cases) {
    SCOPED_TRACE(Case.Why);
    if (Case.BehindThePortsBack != nullptr) {
      Case.BehindThePortsBack(Slave());
      // The test's own write must register as a wake-up; reading it here also clears it, so the
      // check after SetCommState sees only the port's write.
      ASSERT_TRUE(Wakes.Woken());
    }
    DCB Dcb = DesignDcb();
    Case.Change(Dcb);
    ASSERT_EQ(Api().SetCommState(FHandle, Dcb), ERROR_SUCCESS);
    // True only when SetCommState wrote settings: a new rate, a return to the first rate, or
    // terminal state changed by the test's own writes.
    EXPECT_EQ(Wakes.Woken(), Case.Written);
    const termios2 Got = ReadTermios(Slave());
    EXPECT_EQ(Got.c_ospeed, Dcb.BaudRate);
    // Echo stays off after every case, including after it was turned on behind the port.
    EXPECT_EQ(Got.c_lflag & ECHO, 0u);
  }
}

// --- Opening and closing -------------------------------------------------------------------------

TEST_F(SerialPosixTest, SecondOpenInThisProcessIsDeniedUntilTheFirstCloses) {
  Open();
  // Counted after the first open, so the next check catches a descriptor left by the refused
  // second open.
  const int Descriptors = OpenDescriptorCount();
  EXPECT_EQ(TryOpen(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(OpenDescriptorCount(), Descriptors) << "a refused open left a descriptor behind";
  Close();
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

TEST_F(SerialPosixTest, OpenPortIsExclusiveAndCloseGivesItBack) {
  Open();
  int Exclusive = 0;
  // TIOCGEXCL reads the terminal's exclusive flag; a non-zero value means the open set TIOCEXCL.
  ASSERT_EQ(::ioctl(Slave(), TIOCGEXCL, &Exclusive), 0);
  EXPECT_NE(Exclusive, 0);
  Close();
  ASSERT_EQ(::ioctl(Slave(), TIOCGEXCL, &Exclusive), 0);
  EXPECT_EQ(Exclusive, 0) << "TIOCEXCL still set after close";
}

TEST_F(SerialPosixTest, PortOpenInAnotherProcessIsDenied) {
  THandle Handle = INVALID_HANDLE_VALUE;
  // The child opens the port in its own process and keeps it until Finish, when Cleanup closes the
  // handle; Handle is the child's copy of the variable.
  TChild Holder([&] { return static_cast<int>(Api().CreateFileA(FileName(), Handle)); },
                [&] { Api().CloseHandle(Handle); });
  // Waits for the child's open to finish, so the parent's attempt below runs while the port is
  // held elsewhere.
  ASSERT_EQ(Holder.Result(), static_cast<int>(ERROR_SUCCESS));
  EXPECT_EQ(TryOpen(), ERROR_ACCESS_DENIED);
  Holder.Finish();
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

TEST_F(SerialPosixTest, FlockOfAnotherProcessDeniesTheOpen) {
  // Only the flock: no lock file, and TIOCEXCL does not stop root.
  const std::string Path = SlavePath();
  TChild Holder([&] {
    const int Fd = ::open(Path.c_str(), O_RDWR | O_NOCTTY);
    // Gives 0 when the descriptor was opened and locked, otherwise the errno of whichever call
    // failed; the descriptor and its flock stay with the child until it exits.
    return Fd >= 0 && ::flock(Fd, LOCK_EX | LOCK_NB) == 0 ? 0 : errno;
  });
  ASSERT_EQ(Holder.Result(), 0);
  EXPECT_EQ(TryOpen(), ERROR_ACCESS_DENIED);
  // The child's exit releases its flock, after which the parent's open succeeds.
  Holder.Finish();
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

TEST_F(SerialPosixTest, LockFileOfALiveProcessDeniesTheOpen) {
  if (!LockFolderUsable()) GTEST_SKIP() << "/run/lock is missing or not writable";
  const std::string Lock = LockFileFor(SlavePath());
  const TRemoveAtEnd Remove{Lock};
  // A child that stays alive until Owner is destroyed, so its id in the lock file names a running
  // process.
  TChild Owner([] { return 0; });
  ASSERT_EQ(Owner.Result(), 0);
  char Ascii[16];
  // Ten characters wide with a newline, for example pid 4242 as six spaces, "4242" and "\n",
  // eleven bytes in all.
  std::snprintf(Ascii, sizeof Ascii, "%10d\n", static_cast<int>(Owner.Pid()));
  const int Pid = Owner.Pid();
  // Three lock-file forms: the padded text pid, the raw bytes of the int, and the pid followed by
  // further lines. Each must deny the open and leave the file's bytes as written.
  const std::string Forms[] = {Ascii, std::string(reinterpret_cast<const char*>(&Pid), sizeof Pid),
                               std::to_string(Pid) + "\nqtapp\nhost\n"};
  for (const std::string& Content : Forms) {
    test_support::WriteFileBytes(Lock, Content);
    EXPECT_EQ(TryOpen(), ERROR_ACCESS_DENIED) << "lock file of " << Content.size() << " bytes";
    EXPECT_EQ(test_support::ReadFileBytes(Lock), Content) << "another's lock was touched";
  }
}

TEST_F(SerialPosixTest, StaleLockFileIsReplacedAndOursIsRemovedOnClose) {
  if (!LockFolderUsable()) GTEST_SKIP() << "/run/lock is missing or not writable";
  const std::string Lock = LockFileFor(SlavePath());
  const TRemoveAtEnd Remove{Lock};
  char Stale[16];
  // The id of a reaped process, in the same padded text form.
  std::snprintf(Stale, sizeof Stale, "%10d\n", static_cast<int>(DeadPid()));
  test_support::WriteFileBytes(Lock, Stale);

  Open();
  char Ours[16];
  std::snprintf(Ours, sizeof Ours, "%10d\n", static_cast<int>(::getpid()));
  // The open replaced the stale content with this process's own pid, in the same padded form.
  EXPECT_EQ(test_support::ReadFileBytes(Lock), Ours);
  Close();
  // Close removes the lock file it made, and the open after it succeeds.
  EXPECT_FALSE(test_support::FileExists(Lock));
  EXPECT_EQ(TryOpen(), ERROR_SUCCESS);
}

TEST_F(SerialPosixTest, LinkMovedToAnotherDeviceIsFollowedAtTheNextOpen) {
  // A port mapped through a link (as /dev/serial/by-id/... is): each open claims the device the
  // link leads to now, under that device's own lock name.
  fakes::TPtyPair Other;
  fakes::TComNameHive& Hive = FPort->Hive();
  // The link lives in the hive's folder and is mapped as COM8, so each CreateFileA on COM8
  // resolves it afresh.
  const std::string Link = Hive.Folder() / "by-id-port";
  std::filesystem::create_symlink(SlavePath(), Link);
  Hive.Map("COM8", Link);
  // Lock files are checked only when /run/lock can be written; the exclusive flag is checked in
  // both cases.
  const bool Locks = LockFolderUsable();
  for (const auto& [Slave, Path] :
       {std::pair{Slave(), SlavePath()}, std::pair{Other.Slave(), Other.SlavePath()}}) {
    SCOPED_TRACE(Path);
    // Repoints the link at this iteration's slave, first the fixture's own terminal, then the
    // second pair's.
    std::filesystem::remove(Link);
    std::filesystem::create_symlink(Path, Link);
    THandle Handle = INVALID_HANDLE_VALUE;
    ASSERT_EQ(Api().CreateFileA("\\\\.\\COM8", Handle), ERROR_SUCCESS);
    int Exclusive = 0;
    ASSERT_EQ(::ioctl(Slave, TIOCGEXCL, &Exclusive), 0);
    EXPECT_NE(Exclusive, 0) << "the device behind the link was not claimed";
    if (Locks) {
      // The lock name comes from the device the link leads to, not from the link's own path.
      EXPECT_TRUE(test_support::FileExists(LockFileFor(Path)));
    }
    EXPECT_EQ(Api().CloseHandle(Handle), ERROR_SUCCESS);
  }
}

TEST_F(SerialPosixTest, MissingDeviceIsNotFound) {
  fakes::TComNameHive& Hive = FPort->Hive();
  // COM8 maps to a missing file and COM9 to a path inside a missing folder.
  Hive.Map("COM8", Hive.Folder() / "no-such-device");
  Hive.Map("COM9", Hive.Folder() / "no-such-folder/tty");
  const char* Names[] = {"\\\\.\\COM8", "\\\\.\\COM9", "\\\\.\\LPT1", "COM7", "\\\\.\\COM0"};
  for (const char* Name : Names) {
    // Starts at a valid-looking value, so the check below proves a failed open sets the handle to
    // INVALID_HANDLE_VALUE.
    THandle Handle = 1;
    EXPECT_EQ(Api().CreateFileA(Name, Handle), ERROR_FILE_NOT_FOUND) << Name;
    EXPECT_EQ(Handle, INVALID_HANDLE_VALUE) << Name;
  }
}

TEST_F(SerialPosixTest, PathThatIsNoTerminalIsRefused) {
  fakes::TComNameHive& Hive = FPort->Hive();
  const std::string File = Hive.Folder() / "plain-file";
  test_support::WriteFileBytes(File, "data");
  Hive.Map("COM8", File);
  // A folder, a plain file and /dev/null all exist but are no terminals, so each is refused with
  // ERROR_INVALID_FUNCTION and not as not found.
  Hive.Map("COM9", Hive.Folder().Path());
  Hive.Map("COM10", "/dev/null");
  const int Descriptors = OpenDescriptorCount();
  const char* Names[] = {"\\\\.\\COM8", "\\\\.\\COM9", "\\\\.\\COM10"};
  for (const char* Name : Names) {
    THandle Handle = 1;
    EXPECT_EQ(Api().CreateFileA(Name, Handle), ERROR_INVALID_FUNCTION) << Name;
    EXPECT_EQ(Handle, INVALID_HANDLE_VALUE) << Name;
  }
  // A refused open leaves no descriptor open, changes no bytes of the plain file, and makes no
  // lock file for /dev/null under the name LockFileFor would give it.
  EXPECT_EQ(OpenDescriptorCount(), Descriptors);
  EXPECT_EQ(test_support::ReadFileBytes(File), "data");
  EXPECT_FALSE(test_support::FileExists("/run/lock/LCK..null"));
}

TEST_F(SerialPosixTest, UnknownOrClosedHandleIsInvalid) {
  Open();
  // Kept after Close so the loop can try calls on a handle that was valid before.
  const THandle Closed = FHandle;
  Close();
  TStopEvent Stop;
  std::uint32_t Word = 0;
  COMSTAT Stat{};
  const DCB Dcb = DesignDcb();
  const COMMTIMEOUTS Timeouts{};
  // A closed handle, a number never handed out and INVALID_HANDLE_VALUE; every listed call on
  // each, including a second CloseHandle, returns ERROR_INVALID_HANDLE.
  for (const THandle Handle : {Closed, THandle{987654}, INVALID_HANDLE_VALUE}) {
    EXPECT_EQ(Api().CloseHandle(Handle), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().SetupComm(Handle, 1024, 1024), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().SetCommState(Handle, Dcb), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().SetCommTimeouts(Handle, Timeouts), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().PurgeComm(Handle, PURGE_RXCLEAR), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().SetCommMask(Handle, EV_RXCHAR), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().WaitCommEvent(Handle, Stop, Word), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().ClearCommError(Handle, Word, Stat), ERROR_INVALID_HANDLE);
    EXPECT_EQ(Api().GetCommModemStatus(Handle, Word), ERROR_INVALID_HANDLE);
  }
}

// --- Queues, timeouts, purging -------------------------------------------------------------------

TEST_F(SerialPosixTest, QueueSizesAndTimeoutsAreCheckedAsWindowsDoes) {
  Open();
  EXPECT_EQ(Api().SetupComm(FHandle, 8192, 8192), ERROR_SUCCESS);
  // An input size of 0x80000000 or an output size of 0xFFFFFFFF is refused, while 8192 for both is
  // accepted.
  EXPECT_EQ(Api().SetupComm(FHandle, 0x80000000u, 8192), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(Api().SetupComm(FHandle, 8192, 0xFFFFFFFFu), ERROR_INVALID_PARAMETER);
  constexpr std::uint32_t All = 0xFFFFFFFFu;
  // Fields in COMMTIMEOUTS order: read interval, read multiplier, read constant, write multiplier,
  // write constant. Interval all-ones with zero read totals, or with an all-ones multiplier alone,
  // is accepted; all-ones for the interval, multiplier and constant together is refused.
  EXPECT_EQ(Api().SetCommTimeouts(FHandle, {All, 0, 0, 100, 1000}), ERROR_SUCCESS);
  EXPECT_EQ(Api().SetCommTimeouts(FHandle, {All, All, 0, 0, 0}), ERROR_SUCCESS);
  EXPECT_EQ(Api().SetCommTimeouts(FHandle, {All, All, All, 0, 0}), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialPosixTest, PurgeEmptiesTheInputQueue) {
  Open();
  ASSERT_EQ(Api().SetCommState(FHandle, DesignDcb()), ERROR_SUCCESS);
  // The far end's bytes reach the port's queue through the kernel's flip buffer.
  ArriveFromFarEnd(5);
  // Five bytes sent from the far end are counted as queued at the port.
  EXPECT_EQ(InputCount(), 5u);
  // The abort flags leave queued bytes in place; only the clear flags empty the input queue.
  EXPECT_EQ(Api().PurgeComm(FHandle, PURGE_TXABORT | PURGE_RXABORT), ERROR_SUCCESS);
  EXPECT_EQ(InputCount(), 5u) << "an abort must not empty the queues";
  EXPECT_EQ(Api().PurgeComm(FHandle, PURGE_TXCLEAR | PURGE_RXCLEAR), ERROR_SUCCESS);
  EXPECT_EQ(InputCount(), 0u);
  // 0x10 lies outside the four PURGE_ flags and is refused.
  EXPECT_EQ(Api().PurgeComm(FHandle, 0x10), ERROR_INVALID_PARAMETER);
}

TEST_F(SerialPosixTest, PseudoTerminalReportsNoErrorsAndNoModemLines) {
  Open();
  // Outputs start non-zero, so the zeros checked below must have been written by the calls.
  std::uint32_t Errors = 1, Status = 1;
  COMSTAT Stat{1, 1, 1};
  EXPECT_EQ(Api().ClearCommError(FHandle, Errors, Stat), ERROR_SUCCESS);
  EXPECT_EQ(Errors, 0u);
  EXPECT_EQ(Stat.cbInQue, 0u);
  EXPECT_EQ(Api().GetCommModemStatus(FHandle, Status), ERROR_SUCCESS);
  EXPECT_EQ(Status, 0u);
}

}  // namespace

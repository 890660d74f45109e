/* Test equipment for running the Windows suites under Wine; never shipped.
 *
 * A pseudo-terminal has no modem lines: Linux refuses TIOCMGET and TIOCMSET on one (ENOTTY). Wine
 * reads the lines with TIOCMGET for GetCommModemStatus (which then fails with code 50) and on
 * every turn of its comm-event wait (which then ends at once, cancelled), and sets DTR and RTS
 * with TIOCMGET and TIOCMSET; those two are the modem-line requests it makes (traced). Preloaded
 * into Wine (LD_PRELOAD), this library answers them on a pseudo-terminal slave as a cabled line
 * with fixed modem lines would:
 *
 *   - TIOCMGET reports DTR, RTS, CTS, DSR and CD on, RI off;
 *   - TIOCMSET succeeds and changes nothing (the lines are wired on).
 *
 * Every other request (Wine's TIOCGICOUNT and TIOCSERGETLSR fail on a pseudo-terminal, and Wine
 * copes), and every request on any other descriptor, goes to the C library as it is. Build it for
 * the Wine loader's architecture (-m32 for wine32).
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdarg.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

typedef int (*ioctl_function)(int, unsigned long, ...);

enum { fixed_lines = TIOCM_DTR | TIOCM_RTS | TIOCM_CTS | TIOCM_DSR | TIOCM_CAR };

/* Unix98 pseudo-terminal slaves (/dev/pts/N) have majors 136 to 143. */
static int is_pty_slave(int fd) {
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return 0;
  return major(st.st_rdev) >= 136 && major(st.st_rdev) <= 143;
}

/* A modem-line request on a pseudo-terminal slave is answered here; anything else goes to the C
 * library's entry point of that name, found on first use (threads that race there all store the
 * same value). */
static int handle(ioctl_function* next, const char* name, int fd, unsigned long request,
                  void* argument) {
  if ((request == TIOCMGET || request == TIOCMSET) && is_pty_slave(fd)) {
    if (request == TIOCMGET) *(int*)argument = fixed_lines;
    return 0;
  }
  ioctl_function function = __atomic_load_n(next, __ATOMIC_ACQUIRE);
  if (function == 0) {
    function = (ioctl_function)dlsym(RTLD_NEXT, name);
    __atomic_store_n(next, function, __ATOMIC_RELEASE);
  }
  return function(fd, request, argument);
}

int ioctl(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static ioctl_function next;
  return handle(&next, "ioctl", fd, request, argument);
}

#if defined(__i386__)
/* 32-bit glibc (2.34 and later) has a second entry point for programs built with 64-bit time,
 * and Wine's 32-bit ntdll calls that one. */
int __ioctl_time64(int fd, unsigned long request, ...) {
  va_list arguments;
  va_start(arguments, request);
  void* argument = va_arg(arguments, void*);
  va_end(arguments);
  static ioctl_function next;
  return handle(&next, "__ioctl_time64", fd, request, argument);
}
#endif

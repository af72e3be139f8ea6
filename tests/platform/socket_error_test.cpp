// The socket error conditions, built into both systems' unit tests: each
// system's own code for a condition gives Winsock's text and the kind the
// TCP connection acts on, so a message reads the same on Linux and Windows.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <netdb.h>

#include <cerrno>
#define POSIX(code) code
#else
#define POSIX(code) 0  // the column this system does not read
#endif

#include "platform/socket.h"

namespace tarnvex::sockets {
namespace {

struct Condition {
  int posix;
  int winsock;
  const char* text;
  ErrorKind kind = ErrorKind::kOther;
};

TEST(SocketErrors, EachSystemsCodeGivesTheWinsockTextAndKind) {
  const Condition conditions[] = {
      {POSIX(EINTR), 10004, "Interrupted system call.", ErrorKind::kRetry},
      {POSIX(EBADF), 10009, "Bad file number."},
      {POSIX(EACCES), 10013, "Access denied."},
      {POSIX(EFAULT), 10014, "Buffer fault."},
      {POSIX(EINVAL), 10022, "Invalid argument."},
      {POSIX(EMFILE), 10024, "Too many open files."},
      {POSIX(EWOULDBLOCK), 10035, "Operation would block.", ErrorKind::kRetry},
      {POSIX(EAGAIN), 10035, "Operation would block.", ErrorKind::kRetry},
      {POSIX(EINPROGRESS), 10036, "Operation now in progress."},
      {POSIX(EALREADY), 10037, "Operation already in progress."},
      {POSIX(ENOTSOCK), 10038, "Socket operation on non-socket.", ErrorKind::kNotSocket},
      {POSIX(EDESTADDRREQ), 10039, "Destination address required."},
      {POSIX(EMSGSIZE), 10040, "Message too long."},
      {POSIX(EPROTOTYPE), 10041, "Protocol wrong type for socket."},
      {POSIX(ENOPROTOOPT), 10042, "Bad protocol option."},
      {POSIX(EPROTONOSUPPORT), 10043, "Protocol not supported."},
      {POSIX(ESOCKTNOSUPPORT), 10044, "Socket type not supported."},
      {POSIX(EOPNOTSUPP), 10045, "Operation not supported on socket."},
      {POSIX(EPFNOSUPPORT), 10046, "Protocol family not supported."},
      {POSIX(EAFNOSUPPORT), 10047, "Address family not supported by protocol family."},
      {POSIX(EADDRINUSE), 10048, "Address already in use."},
      {POSIX(EADDRNOTAVAIL), 10049, "Cannot assign requested address."},
      {POSIX(ENETDOWN), 10050, "Network is down."},
      {POSIX(ENETUNREACH), 10051, "Network is unreachable."},
      {POSIX(ENETRESET), 10052, "Net dropped connection or reset."},
      {POSIX(ECONNABORTED), 10053, "Software caused connection abort.", ErrorKind::kDisconnected},
      {POSIX(ECONNRESET), 10054, "Connection reset by peer.", ErrorKind::kDisconnected},
      {POSIX(ENOBUFS), 10055, "No buffer space available."},
      {POSIX(EISCONN), 10056, "Socket is already connected."},
      {POSIX(ENOTCONN), 10057, "Socket is not connected."},
      {POSIX(ESHUTDOWN), 10058, "Cannot send or receive after socket is closed.", ErrorKind::kDisconnected},
      // Linux's form of a send after the close.
      {POSIX(EPIPE), 10058, "Cannot send or receive after socket is closed.", ErrorKind::kDisconnected},
      {POSIX(ETOOMANYREFS), 10059, "Too many references, cannot splice."},
      {POSIX(ETIMEDOUT), 10060, "Connection timed out.", ErrorKind::kTimedOut},
      {POSIX(ECONNREFUSED), 10061, "Connection refused.", ErrorKind::kRefused},
      {POSIX(ELOOP), 10062, "Too many levels of symbolic links."},
      {POSIX(ENAMETOOLONG), 10063, "File name too long."},
      {POSIX(EHOSTDOWN), 10064, "Host is down."},
      {POSIX(EHOSTUNREACH), 10065, "No route to host."},
      {POSIX(ENOTEMPTY), 10066, "Directory not empty"},
      // A failed name lookup, in each of the forms getaddrinfo gives it.
      {POSIX(EAI_NONAME), 11001, "Host not found."},
      {POSIX(EAI_NODATA), 11001, "Host not found."},
      {POSIX(EAI_FAIL), 11001, "Host not found."},
      {POSIX(EAI_ADDRFAMILY), 11001, "Host not found."},
      // Codes without a condition: no text, nothing to act on.
      {POSIX(0), 0, ""},
      {POSIX(ENOENT), 12345, ""},
  };
  for (const Condition& condition : conditions) {
#ifdef _WIN32
    const int code = condition.winsock;
#else
    const int code = condition.posix;
#endif
    EXPECT_EQ(ErrorText(code), condition.text) << code;
    EXPECT_EQ(Classify(code), condition.kind) << code;
  }
  EXPECT_EQ(Classify(TimedOutError()), ErrorKind::kTimedOut);
}

}  // namespace
}  // namespace tarnvex::sockets

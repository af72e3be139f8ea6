/*
 * Builds the message of a socket error from the platform's error code and text, and raises the
 * exception class that the platform's classification of that code selects.
 */
#include "net/net_exceptions.h"

#include <cstdio>

#include "platform/socket.h"

namespace tarnvex::net {

namespace {

std::string FormatMessage(int code) {
  char head[32];
  std::snprintf(head, sizeof head, "Socket Error # %d\r\n", code);
  return head + sockets::ErrorText(code);
}

}  // namespace

ESocketError::ESocketError(int code) : ENetException(FormatMessage(code)), last_error_(code) {}

void RaiseSocketError(int code) {
  if (sockets::Classify(code) == sockets::ErrorKind::kNotSocket) throw ENotASocket(code);
  throw ESocketError(code);
}

}  // namespace tarnvex::net

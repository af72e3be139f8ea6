/* The loopback plumbing both floors share: blocking sockets, nothing else.
 * Needs _GNU_SOURCE (strcasestr) before the first include. */
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* A connected socket to 127.0.0.1:`port`, or -1 when nothing listens. */
static int Dial(int port) {
  struct sockaddr_in address = {.sin_family = AF_INET, .sin_port = htons((unsigned short)port)};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (connect(fd, (struct sockaddr*)&address, sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

/* All of `bytes`, or the floor exits. */
static void SendAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, bytes, length, 0);
    if (n <= 0) exit(1);
    bytes += n;
    length -= (size_t)n;
  }
}

/* Reads into `buffer` (NUL-ended) until `done` says the bytes so far are
 * complete; returns what `done` gave, or the floor exits. */
static size_t ReadUntil(int fd, char* buffer, size_t capacity, size_t (*done)(const char*, size_t)) {
  size_t have = 0;
  for (;;) {
    const ssize_t n = recv(fd, buffer + have, capacity - 1 - have, 0);
    if (n <= 0) exit(1);
    have += (size_t)n;
    buffer[have] = 0;
    const size_t end = done(buffer, have);
    if (end) return end;
  }
}

/* The length of a whole HTTP reply (head and a Content-Length body), or 0
 * while it is not all there. */
static size_t HttpBodyDone(const char* bytes, size_t have) {
  const char* head_end = strstr(bytes, "\r\n\r\n");
  const char* length = strcasestr(bytes, "Content-Length:");
  if (!head_end || !length) return 0;
  const size_t total = (size_t)(head_end + 4 - bytes) + strtoul(length + 15, NULL, 10);
  return have >= total ? total : 0;
}

/* The loopback plumbing both floors share: blocking sockets, nothing else. */
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdlib.h>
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

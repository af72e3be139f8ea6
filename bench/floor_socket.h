/* The loopback plumbing both floors share: blocking sockets, a receive buffer
 * that grows as a reply needs (so a reply of 100 MB fits as one of 100 bytes
 * does), reply framing read once, never rescanned from the start, and the
 * response file written as the program writes it.
 * Needs _GNU_SOURCE (strcasestr, memmem) before the first include. */
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

/* A connected socket to 127.0.0.1:`port`, or -1 when nothing listens. */
static inline int Dial(int port) {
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
static inline void SendAll(int fd, const char* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = send(fd, bytes, length, 0);
    if (n <= 0) exit(1);
    bytes += n;
    length -= (size_t)n;
  }
}

/* What arrived so far, NUL-ended. */
struct Buffer {
  char* bytes;
  size_t have;
  size_t capacity;
};

/* Room for `total` bytes and the NUL, at once. */
static inline void Reserve(struct Buffer* b, size_t total) {
  if (total + 1 <= b->capacity) return;
  b->capacity = total + 1;
  b->bytes = realloc(b->bytes, b->capacity);
  if (!b->bytes) exit(1);
}

/* One receive onto the end, the buffer doubled when full; the floor exits
 * when the peer closes. */
static inline void Receive(int fd, struct Buffer* b) {
  if (b->have + 1 >= b->capacity) Reserve(b, b->capacity < 65536 ? 65536 : 2 * b->capacity);
  const ssize_t n = recv(fd, b->bytes + b->have, b->capacity - 1 - b->have, 0);
  if (n <= 0) exit(1);
  b->have += (size_t)n;
  b->bytes[b->have] = 0;
}

/* One HTTP reply with a Content-Length body into `b` (from its start);
 * returns the body's offset. The head is looked for in the new bytes only,
 * and the body's room is reserved once its length is known. */
static inline size_t ReadHttpReply(int fd, struct Buffer* b) {
  b->have = 0;
  size_t searched = 0;
  const char* head_end = NULL;
  while (!head_end) {
    Receive(fd, b);
    head_end = memmem(b->bytes + searched, b->have - searched, "\r\n\r\n", 4);
    searched = b->have > 3 ? b->have - 3 : 0;
  }
  const size_t body = (size_t)(head_end + 4 - b->bytes);
  const char* length = strcasestr(b->bytes, "Content-Length:");
  if (!length || length > head_end) exit(1);
  const size_t total = body + strtoul(length + 15, NULL, 10);
  Reserve(b, total);
  while (b->have < total) Receive(fd, b);
  return body;
}

/* The length of a server frame's header at `at` (0 while it is not all
 * there), its payload's length in `length`; 16- and 64-bit lengths. */
static inline size_t FrameHeader(const struct Buffer* b, size_t at, uint64_t* length) {
  if (b->have < at + 2) return 0;
  const unsigned char* p = (const unsigned char*)b->bytes + at;
  *length = p[1] & 0x7f;
  size_t head = 2;
  if (*length >= 126) {
    const int bytes = *length == 126 ? 2 : 8;
    if (b->have < at + 2 + (size_t)bytes) return 0;
    *length = 0;
    for (int i = 0; i < bytes; ++i) *length = (*length << 8) | p[2 + i];
    head += (size_t)bytes;
  }
  return head;
}

/* `count` unmasked server frames into `b` (from its start); returns the
 * offset of the last one's payload and its length in `length`. Each frame's
 * room is reserved once its header is in. */
static inline size_t ReadFrames(int fd, struct Buffer* b, int count, size_t* length) {
  b->have = 0;
  size_t at = 0;
  size_t payload = 0;
  for (int frame = 0; frame < count; ++frame) {
    uint64_t frame_length = 0;
    size_t head;
    while ((head = FrameHeader(b, at, &frame_length)) == 0) Receive(fd, b);
    payload = at + head;
    Reserve(b, payload + frame_length);
    while (b->have < payload + frame_length) Receive(fd, b);
    *length = frame_length;
    at = payload + frame_length;
  }
  return payload;
}

/* The four hexadecimal digits at `p`. */
static inline unsigned Hex4(const char* p) {
  unsigned value = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = p[i];
    value = value * 16 + (unsigned)(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

static inline char* PutUtf8(char* w, unsigned c) {
  if (c < 0x80) {
    *w++ = (char)c;
  } else if (c < 0x800) {
    *w++ = (char)(0xC0 | c >> 6);
    *w++ = (char)(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *w++ = (char)(0xE0 | c >> 12);
    *w++ = (char)(0x80 | (c >> 6 & 0x3F));
    *w++ = (char)(0x80 | (c & 0x3F));
  } else {
    *w++ = (char)(0xF0 | c >> 18);
    *w++ = (char)(0x80 | (c >> 12 & 0x3F));
    *w++ = (char)(0x80 | (c >> 6 & 0x3F));
    *w++ = (char)(0x80 | (c & 0x3F));
  }
  return w;
}

/* Decodes the JSON string that starts after the quote at `p` into `out`
 * (room for as many bytes as the string's text has); returns its length. */
static inline size_t DecodeJsonString(const char* p, char* out) {
  char* w = out;
  for (;;) {
    const char* stop = p;
    while (*stop != '"' && *stop != '\\') ++stop;
    memcpy(w, p, (size_t)(stop - p));
    w += stop - p;
    p = stop;
    if (*p == '"') return (size_t)(w - out);
    const char c = p[1];
    p += 2;
    switch (c) {
      case 'b': *w++ = '\b'; break;
      case 'f': *w++ = '\f'; break;
      case 'n': *w++ = '\n'; break;
      case 'r': *w++ = '\r'; break;
      case 't': *w++ = '\t'; break;
      case 'u': {
        unsigned unit = Hex4(p);
        p += 4;
        if (unit >= 0xD800 && unit < 0xDC00 && p[0] == '\\' && p[1] == 'u') {
          unit = 0x10000 + ((unit - 0xD800) << 10) + (Hex4(p + 2) - 0xDC00);
          p += 6;
        }
        w = PutUtf8(w, unit);
        break;
      }
      default: *w++ = c;
    }
  }
}

/* Whether the text is valid UTF-8 (the program checks before it writes). */
static inline int ValidUtf8(const unsigned char* p, size_t length) {
  const unsigned char* end = p + length;
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      continue;
    }
    const int extra = *p >= 0xF0 ? 3 : *p >= 0xE0 ? 2 : *p >= 0xC0 ? 1 : -1;
    if (extra < 0 || end - p <= extra) return 0;
    for (int i = 1; i <= extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return 0;
    }
    p += extra + 1;
  }
  return 1;
}

/* Writes {"value":<text>,"drv_pid":<pid>} to `path` as the program does:
 * the text escaped into a buffer of its exact size, a temporary file beside
 * it, renamed over it. */
static inline void WriteValueResponse(const char* path, const char* text, size_t length, int drv_pid) {
  if (!ValidUtf8((const unsigned char*)text, length)) exit(1);
  size_t escaped = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    escaped += c == '"' || c == '\\' || c == '\b' || c == '\f' || c == '\n' || c == '\r' || c == '\t' ? 2
               : c < 0x20                                                                             ? 6
                                                                                                      : 1;
  }
  char* out = malloc(escaped + 64);
  if (!out) exit(1);
  char* w = out + sprintf(out, "{\"value\":\"");
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)text[i];
    if (c >= 0x20 && c != '"' && c != '\\') {
      *w++ = (char)c;
      continue;
    }
    *w++ = '\\';
    switch (c) {
      case '"': *w++ = '"'; break;
      case '\\': *w++ = '\\'; break;
      case '\b': *w++ = 'b'; break;
      case '\f': *w++ = 'f'; break;
      case '\n': *w++ = 'n'; break;
      case '\r': *w++ = 'r'; break;
      case '\t': *w++ = 't'; break;
      default: w += sprintf(w, "u%04x", c);
    }
  }
  w += sprintf(w, "\",\"drv_pid\":%d}", drv_pid);
  char temporary[4096];
  snprintf(temporary, sizeof temporary, "%s.floor", path);
  FILE* file = fopen(temporary, "w");
  if (!file || fwrite(out, 1, (size_t)(w - out), file) != (size_t)(w - out) || fclose(file) != 0) exit(1);
  if (rename(temporary, path) != 0) exit(1);
  free(out);
}

/* The value of the first `"value":"` string member at or after `from`
 * (a DevTools or WebDriver reply), decoded and written as the response. */
static inline void WriteValueOf(const char* path, const char* from, size_t length, int drv_pid) {
  const char* value = memmem(from, length, "\"value\":\"", 9);
  if (!value) exit(1);
  value += 9;
  char* text = malloc(length);
  if (!text) exit(1);
  const size_t decoded = DecodeJsonString(value, text);
  WriteValueResponse(path, text, decoded, drv_pid);
  free(text);
}

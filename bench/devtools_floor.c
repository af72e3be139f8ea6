/* The floor of action 2, for actions_bench only: the same exchange with the
 * browser and nothing else. Blocking sockets, no threads, no JSON model, no
 * checks beyond what the exchange needs: GET /json/list, the first page's
 * WebSocket address, the upgrade, one Runtime.evaluate, the reply text into
 * a file.
 *
 *   devtools_floor <port> <expression, JSON-escaped> <output file> [commands]
 *
 * With a command count (default 1) that many evaluations are sent at once, as
 * action 3 sends its three, and the last reply is written.
 */
#define _GNU_SOURCE /* strcasestr */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "floor_socket.h"

static char buffer[1 << 20];

static size_t HeadDone(const char* bytes, size_t have) {
  const char* end = strstr(bytes, "\r\n\r\n");
  (void)have;
  return end ? (size_t)(end + 4 - bytes) : 0;
}

static int frames_wanted = 1;
static size_t last_frame_start = 0;

/* `frames_wanted` unmasked server frames, each up to 65535 bytes. */
static size_t FramesDone(const char* bytes, size_t have) {
  size_t at = 0;
  for (int frame = 0; frame < frames_wanted; ++frame) {
    if (have < at + 2) return 0;
    size_t head = 2;
    size_t length = (unsigned char)bytes[at + 1] & 0x7f;
    if (length == 126) {
      if (have < at + 4) return 0;
      length = ((size_t)(unsigned char)bytes[at + 2] << 8) | (unsigned char)bytes[at + 3];
      head = 4;
    }
    if (have < at + head + length) return 0;
    last_frame_start = at + head;
    at += head + length;
  }
  return at;
}

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int port = atoi(argv[1]);
  if (argc == 5) frames_wanted = atoi(argv[4]);

  int fd = Dial(port);
  if (fd < 0) return 1;
  int n = snprintf(buffer, sizeof buffer, "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", port);
  SendAll(fd, buffer, (size_t)n);
  ReadUntil(fd, buffer, sizeof buffer, HttpBodyDone);
  close(fd);
  /* The first page's "webSocketDebuggerUrl": "ws://127.0.0.1:<port><path>". */
  const char* page = strstr(buffer, "\"type\": \"page\"");
  const char* url = page ? strstr(page, "\"webSocketDebuggerUrl\": \"ws://") : NULL;
  if (!url) return 1;
  const char* path = strchr(url + strlen("\"webSocketDebuggerUrl\": \"ws://"), '/');
  char target[256];
  snprintf(target, sizeof target, "%.*s", (int)(strchr(path, '"') - path), path);

  fd = Dial(port);
  if (fd < 0) return 1;
  n = snprintf(buffer, sizeof buffer,
               "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
               target, port);
  SendAll(fd, buffer, (size_t)n);
  ReadUntil(fd, buffer, sizeof buffer, HeadDone); /* Chromium sends nothing after the head unasked */

  for (int id = 1; id <= frames_wanted; ++id) {
    char command[4096];
    const int length =
        snprintf(command, sizeof command,
                 "{\"id\":%d,\"method\":\"Runtime.evaluate\",\"params\":{\"expression\":\"%s\"}}", id, argv[2]);
    if (length >= (int)sizeof command) return 2;
    char frame[4096 + 8] = {(char)0x81};
    size_t head = 2;
    if (length <= 125) {
      frame[1] = (char)(0x80 | length);
    } else {
      frame[1] = (char)(0x80 | 126);
      frame[2] = (char)(length >> 8);
      frame[3] = (char)(length & 0xff);
      head = 4;
    }
    /* A zero mask leaves the payload as it is. */
    memcpy(frame + head + 4, command, (size_t)length);
    SendAll(fd, frame, head + 4 + (size_t)length);
  }
  const size_t end = ReadUntil(fd, buffer, sizeof buffer, FramesDone);
  close(fd);

  FILE* out = fopen(argv[3], "w");
  if (!out) return 1;
  fwrite(buffer + last_frame_start, 1, end - last_frame_start, out);
  fclose(out);
  return 0;
}

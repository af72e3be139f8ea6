/* The floor of action 2, for actions_bench and large_reply_bench: the same
 * exchange with the browser and nothing else. Blocking sockets, no threads,
 * no JSON model, no checks beyond what the exchange needs: GET /json/list,
 * the first page's WebSocket address, the upgrade, one Runtime.evaluate, and
 * the reply's value decoded and written as the response file, as the program
 * writes it. A reply of any size, up to 64-bit frame lengths.
 *
 *   devtools_floor <port> <expression, JSON-escaped> <output file> [commands]
 *
 * With a command count (default 1) that many evaluations are sent at once, as
 * action 3 sends its three, and the last reply's value is written. Prints
 * "reply <bytes>", the size of that reply's message.
 */
#define _GNU_SOURCE /* strcasestr, memmem */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "floor_socket.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 5) return 2;
  const int port = atoi(argv[1]);
  const int commands = argc == 5 ? atoi(argv[4]) : 1;
  struct Buffer reply = {0};
  char request[8192];

  int fd = Dial(port);
  if (fd < 0) return 1;
  int n = snprintf(request, sizeof request, "GET /json/list HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n", port);
  SendAll(fd, request, (size_t)n);
  ReadHttpReply(fd, &reply);
  close(fd);
  /* The first page's "webSocketDebuggerUrl": "ws://127.0.0.1:<port><path>". */
  const char* page = strstr(reply.bytes, "\"type\": \"page\"");
  const char* url = page ? strstr(page, "\"webSocketDebuggerUrl\": \"ws://") : NULL;
  if (!url) return 1;
  const char* path = strchr(url + strlen("\"webSocketDebuggerUrl\": \"ws://"), '/');
  char target[256];
  snprintf(target, sizeof target, "%.*s", (int)(strchr(path, '"') - path), path);

  fd = Dial(port);
  if (fd < 0) return 1;
  n = snprintf(request, sizeof request,
               "GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
               "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n\r\n",
               target, port);
  SendAll(fd, request, (size_t)n);
  /* Chromium sends nothing after the head unasked. */
  reply.have = 0;
  while (!memmem(reply.bytes, reply.have, "\r\n\r\n", 4)) Receive(fd, &reply);

  for (int id = 1; id <= commands; ++id) {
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
  size_t length = 0;
  const size_t last = ReadFrames(fd, &reply, commands, &length);
  close(fd);
  WriteValueOf(argv[3], reply.bytes + last, length, 0);
  printf("reply %zu\n", length);
  return 0;
}

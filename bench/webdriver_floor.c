/* The floor of action 1 "source", for action1_bench and large_reply_bench:
 * the same job with nothing else. Blocking sockets, no threads, no JSON
 * model, no checks beyond what the job needs: the browser's first page from
 * /json/list, chromedriver started on a free port, /status asked every
 * millisecond until it answers, a session attached through debuggerAddress,
 * the current window asked (the program switches only when it is not that
 * page), GET /source, the server killed, and the source decoded and written
 * as the response file, as the program writes it. A reply of any size.
 *
 *   webdriver_floor <chromedriver> <browser port> <output file>
 *
 * Prints "reply <bytes>", the size of the source's reply with its head.
 */
#define _GNU_SOURCE /* strcasestr, memmem */
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include "floor_socket.h"

extern char** environ;

static struct Buffer reply;

static int FreePort(void) {
  struct sockaddr_in address = {.sin_family = AF_INET};
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (bind(fd, (struct sockaddr*)&address, sizeof address) != 0) exit(1);
  getsockname(fd, (struct sockaddr*)&address, &length);
  close(fd);
  return ntohs(address.sin_port);
}

/* One exchange on `fd`; the reply (head and body, by its Content-Length)
 * lands in `reply`; returns its body. */
static char* Exchange(int fd, int port, const char* method, const char* path, const char* body) {
  static char request[8192];
  const int n = snprintf(request, sizeof request,
                         "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n"
                         "Content-Length: %zu\r\n\r\n%s",
                         method, path, port, strlen(body), body);
  SendAll(fd, request, (size_t)n);
  const size_t at = ReadHttpReply(fd, &reply); /* before reply.bytes, which it may move */
  return reply.bytes + at;
}

/* The text of the first `"name": "` or `"name":"` member after `from`, cut
 * at its closing quote (in place). */
static char* Member(char* from, const char* name) {
  char key[64];
  snprintf(key, sizeof key, "\"%s\"", name);
  char* at = strstr(from, key);
  if (!at) exit(1);
  at = strchr(at + strlen(key), '"') + 1;
  *strchr(at, '"') = 0;
  return at;
}

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const int browser_port = atoi(argv[2]);

  int fd = Dial(browser_port);
  if (fd < 0) return 1;
  char page_id[128];
  char* list = Exchange(fd, browser_port, "GET", "/json/list", "");
  char* page = strstr(list, "\"type\": \"page\"");
  if (!page) return 1;
  /* The entry's members come before its type, the id among them. */
  while (page > list && *page != '{') --page;
  snprintf(page_id, sizeof page_id, "%s", Member(page, "id"));
  close(fd);

  const int port = FreePort();
  char port_argument[32];
  snprintf(port_argument, sizeof port_argument, "--port=%d", port);
  char* driver_argv[] = {argv[1], port_argument, NULL};
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  for (int stream = 0; stream < 3; ++stream) {
    posix_spawn_file_actions_addopen(&files, stream, "/dev/null", stream ? O_WRONLY : O_RDONLY, 0);
  }
  pid_t driver = 0;
  if (posix_spawn(&driver, argv[1], &files, NULL, driver_argv, environ) != 0) return 1;

  const struct timespec one_ms = {0, 1000000};
  while ((fd = Dial(port)) < 0) nanosleep(&one_ms, NULL);
  Exchange(fd, port, "GET", "/status", "");

  char body[512];
  snprintf(body, sizeof body,
           "{\"capabilities\":{\"alwaysMatch\":{\"pageLoadStrategy\":\"eager\","
           "\"goog:chromeOptions\":{\"debuggerAddress\":\"127.0.0.1:%d\"}}}}",
           browser_port);
  char session[128];
  snprintf(session, sizeof session, "%s", Member(Exchange(fd, port, "POST", "/session", body), "sessionId"));

  char path[512];
  snprintf(path, sizeof path, "/session/%s/window", session);
  Exchange(fd, port, "GET", path, "");
  snprintf(path, sizeof path, "/session/%s/source", session);
  const char* source = Exchange(fd, port, "GET", path, "");
  close(fd);

  kill(driver, SIGKILL);
  waitpid(driver, NULL, 0);

  WriteValueOf(argv[3], source, reply.have - (size_t)(source - reply.bytes), (int)driver);
  printf("reply %zu\n", reply.have);
  return 0;
}

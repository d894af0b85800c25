/* A loopback TCP proxy that delays every byte by a fixed one-way time in each direction, so a
 * local server looks as far away as a distant one (the round trip is twice the delay).
 *
 *   vrh-delay-proxy TARGET_PORT [--delay-ms N] [--window BYTES] [--port N] [--answer-delay-ms N]
 *
 * Listens on 127.0.0.1 (port 0: any free port) and prints "port <n>" once it accepts. Each
 * accepted connection gets its own thread and its own connection to 127.0.0.1:TARGET_PORT,
 * opened one round trip after the accept (the handshake a distant server costs).
 *
 * Bytes read from one side are written to the other one delay after they arrived, and their
 * room in the direction's buffer is given back one round trip after they arrived (when the
 * sender would have seen them acknowledged). The buffer size is therefore the TCP window of
 * the emulated path: one connection moves at most window / round trip. With no delay the
 * proxy is a plain relay with a window-sized buffer per direction.
 *
 * --answer-delay-ms holds each connection that long before it reaches the server, so the
 * first answer comes late while the bytes after it flow at the path's own pace: a near
 * server on a busy machine. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#define SEGMENTS 16384u        /* reads in flight per direction */
#define MAX_READ (1u << 20)    /* one read's most */

static int64_t delay_ns;
static int64_t answer_delay_ns;
static size_t window_bytes = 4u << 20;
static int target_port;

struct segment {
  uint64_t end;       /* stream offset just past the segment */
  int64_t arrived_ns; /* when it was read */
};

/* One direction: bytes read from src wait in buf until they are due at dst. Offsets count
 * bytes of the stream: freed <= sent <= received, received - freed <= window_bytes. */
struct lane {
  int src, dst;
  char *buf;
  uint64_t received, sent, freed;
  struct segment seg[SEGMENTS];
  uint64_t seg_first, seg_due, seg_end; /* oldest kept; first not yet due; one past the newest */
  int src_done, dst_shut;
};

struct connection {
  int client, server;
};

static int64_t now_ns(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static uint64_t due_offset(const struct lane *l) {
  return l->seg_due == l->seg_first ? l->freed : l->seg[(l->seg_due - 1) % SEGMENTS].end;
}

/* Moves the due mark and gives back room; returns the time of the next change (INT64_MAX: none). */
static int64_t advance(struct lane *l, int64_t now) {
  while (l->seg_due < l->seg_end && l->seg[l->seg_due % SEGMENTS].arrived_ns + delay_ns <= now) l->seg_due++;
  /* a segment keeps its room until it is wholly sent and its acknowledgement would be back */
  while (l->seg_first < l->seg_due) {
    const struct segment *s = &l->seg[l->seg_first % SEGMENTS];
    if (s->arrived_ns + 2 * delay_ns > now || s->end > l->sent) break;
    l->freed = s->end;
    l->seg_first++;
  }
  int64_t next = INT64_MAX;
  if (l->seg_due < l->seg_end) next = l->seg[l->seg_due % SEGMENTS].arrived_ns + delay_ns;
  if (l->seg_first < l->seg_due) {
    const struct segment *s = &l->seg[l->seg_first % SEGMENTS];
    if (s->end <= l->sent && s->arrived_ns + 2 * delay_ns < next) next = s->arrived_ns + 2 * delay_ns;
  }
  return next;
}

static size_t room(const struct lane *l) {
  size_t used = (size_t)(l->received - l->freed);
  size_t at = (size_t)(l->received % window_bytes);
  size_t contiguous = window_bytes - at;
  size_t free_bytes = window_bytes - used;
  size_t n = free_bytes < contiguous ? free_bytes : contiguous;
  return n < MAX_READ ? n : MAX_READ;
}

static int wants_read(const struct lane *l) {
  return !l->src_done && l->seg_end - l->seg_first < SEGMENTS && room(l) > 0;
}

static int wants_write(const struct lane *l) { return due_offset(l) > l->sent; }

/* 0 on progress or a blocked socket, -1 when the connection is finished or broken. */
static int pump_read(struct lane *l, int64_t now) {
  ssize_t n = recv(l->src, l->buf + l->received % window_bytes, room(l), MSG_DONTWAIT);
  if (n > 0) {
    l->received += (uint64_t)n;
    l->seg[l->seg_end % SEGMENTS] = (struct segment){l->received, now};
    l->seg_end++;
    return 0;
  }
  if (n == 0) {
    l->src_done = 1;
    return 0;
  }
  return errno == EAGAIN || errno == EINTR ? 0 : -1;
}

static int pump_write(struct lane *l) {
  uint64_t due = due_offset(l);
  while (l->sent < due) {
    size_t at = (size_t)(l->sent % window_bytes);
    size_t n = (size_t)(due - l->sent);
    if (n > window_bytes - at) n = window_bytes - at;
    ssize_t w = send(l->dst, l->buf + at, n, MSG_DONTWAIT | MSG_NOSIGNAL);
    if (w < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    l->sent += (uint64_t)w;
  }
  return 0;
}

static int connect_target(void) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return -1;
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((uint16_t)target_port)};
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, (struct sockaddr *)&addr, sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

static void relay(int client, int server) {
  struct lane *up = calloc(1, sizeof *up), *down = calloc(1, sizeof *down);
  if (!up || !down || !(up->buf = malloc(window_bytes)) || !(down->buf = malloc(window_bytes))) goto out;
  up->src = down->dst = client;
  up->dst = down->src = server;
  int one = 1;
  setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setsockopt(server, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  for (;;) {
    int64_t now = now_ns();
    int64_t next_up = advance(up, now), next_down = advance(down, now);
    struct lane *lanes[2] = {up, down};
    for (int i = 0; i < 2; i++) {
      struct lane *l = lanes[i];
      if (l->src_done && l->sent == l->received && !l->dst_shut) {
        shutdown(l->dst, SHUT_WR);
        l->dst_shut = 1;
      }
    }
    if (up->dst_shut && down->dst_shut) break;
    struct pollfd fds[2] = {
        {client, (short)((wants_read(up) ? POLLIN : 0) | (wants_write(down) ? POLLOUT : 0)), 0},
        {server, (short)((wants_read(down) ? POLLIN : 0) | (wants_write(up) ? POLLOUT : 0)), 0},
    };
    int64_t next = next_up < next_down ? next_up : next_down;
    struct timespec wait = {0, 0}, *timeout = NULL;
    if (next != INT64_MAX) {
      int64_t left = next > now ? next - now : 0;
      wait.tv_sec = left / 1000000000;
      wait.tv_nsec = left % 1000000000;
      timeout = &wait;
    }
    if (ppoll(fds, 2, timeout, NULL) < 0 && errno != EINTR) break;
    now = now_ns();
    int failed = 0;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR) && wants_read(up)) failed |= pump_read(up, now);
    if (fds[1].revents & (POLLIN | POLLHUP | POLLERR) && wants_read(down)) failed |= pump_read(down, now);
    advance(up, now);
    advance(down, now);
    if (fds[0].revents & (POLLOUT | POLLERR) || wants_write(down)) failed |= pump_write(down);
    if (fds[1].revents & (POLLOUT | POLLERR) || wants_write(up)) failed |= pump_write(up);
    if (failed) break;
  }
out:
  if (up) free(up->buf);
  if (down) free(down->buf);
  free(up);
  free(down);
}

static void *serve(void *arg) {
  struct connection c = *(struct connection *)arg;
  free(arg);
  if (delay_ns > 0) {
    struct timespec handshake = {(time_t)(2 * delay_ns / 1000000000), (long)(2 * delay_ns % 1000000000)};
    nanosleep(&handshake, NULL);
  }
  if (answer_delay_ns > 0) {
    struct timespec late = {(time_t)(answer_delay_ns / 1000000000), (long)(answer_delay_ns % 1000000000)};
    nanosleep(&late, NULL);
  }
  c.server = connect_target();
  if (c.server >= 0) {
    relay(c.client, c.server);
    close(c.server);
  }
  close(c.client);
  return NULL;
}

static int usage(void) {
  fprintf(stderr, "usage: vrh-delay-proxy TARGET_PORT [--delay-ms N] [--window BYTES] [--port N] [--answer-delay-ms N]\n");
  return 2;
}

int main(int argc, char **argv) {
  if (argc < 2) return usage();
  target_port = atoi(argv[1]);
  int port = 0;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--delay-ms") == 0) delay_ns = (int64_t)(atof(argv[i + 1]) * 1e6);
    else if (strcmp(argv[i], "--window") == 0) window_bytes = strtoull(argv[i + 1], NULL, 10);
    else if (strcmp(argv[i], "--port") == 0) port = atoi(argv[i + 1]);
    else if (strcmp(argv[i], "--answer-delay-ms") == 0) answer_delay_ns = (int64_t)(atof(argv[i + 1]) * 1e6);
    else return usage();
  }
  if (target_port <= 0 || window_bytes < 65536 || delay_ns < 0 || answer_delay_ns < 0) return usage();
  signal(SIGPIPE, SIG_IGN);

  int listener = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  struct sockaddr_in addr = {.sin_family = AF_INET, .sin_port = htons((uint16_t)port)};
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (bind(listener, (struct sockaddr *)&addr, sizeof addr) != 0 || listen(listener, 128) != 0 ||
      getsockname(listener, (struct sockaddr *)&addr, &len) != 0) {
    perror("vrh-delay-proxy: listen");
    return 1;
  }
  printf("port %d\n", ntohs(addr.sin_port));
  fflush(stdout);
  for (;;) {
    int client = accept(listener, NULL, NULL);
    if (client < 0) {
      if (errno == EINTR || errno == ECONNABORTED) continue;
      perror("vrh-delay-proxy: accept");
      return 1;
    }
    struct connection *c = malloc(sizeof *c);
    pthread_t thread;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
    if (!c) {
      close(client);
      continue;
    }
    c->client = client;
    if (pthread_create(&thread, &attr, serve, c) != 0) {
      close(client);
      free(c);
    }
    pthread_attr_destroy(&attr);
  }
}

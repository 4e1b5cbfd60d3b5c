/*
 * Carries one NBD write or flush over a connected socket: the header and any payload go out, then
 * the reply is read before control returns. The send and receive loops fall back on poll when the
 * socket would block, and failures travel up as errno values.
 */
#include "host/image/nbd_requests.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>

namespace morv {

namespace {

constexpr uint32_t request_magic = 0x25609513, simple_reply_magic = 0x67446698,
                   structured_reply_magic = 0x668e33ef;
constexpr uint16_t write_command = 1, flush_command = 3;
constexpr uint16_t reply_done_flag = 1, reply_error_bit = 0x8000;
// Whatever libnbd numbered its own requests, none is under way.
constexpr uint64_t cookie = 0x4d4f5256494e5452ull;

// Big-endian, as NBD sends its numbers: 0x0102 in 2 bytes is stored as 01 02.
void put_big(unsigned char* at, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i, value >>= 8) at[i] = static_cast<unsigned char>(value);
}

uint64_t get_big(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  for (int i = 0; i < bytes; ++i) value = (value << 8) | at[i];
  return value;
}

// The socket is non-blocking (libnbd's): each waits for it, a bounded
// time (a qemu-nbd that hangs does not keep the run from ending).
constexpr int wait_milliseconds = 10000;

// The limit is for each wait, not for the request: a transfer that blocks again, or a poll cut
// short by a signal, starts a new 10 seconds. A hang-up also returns 0, and the send or recv that
// follows reports it.
int wait_for(int fd, short events) {
  struct pollfd p = {fd, events, 0};
  for (;;) {
    int ready = poll(&p, 1, wait_milliseconds);
    if (ready > 0) return 0;
    if (ready == 0) return ETIMEDOUT;
    if (errno != EINTR) return errno;
  }
}

int send_all(int fd, const void* data, size_t n) {
  const char* from = static_cast<const char*>(data);
  while (n > 0) {
    // MSG_NOSIGNAL makes a closed peer an EPIPE here instead of a SIGPIPE, which by default ends
    // the process.
    ssize_t put = send(fd, from, n, MSG_NOSIGNAL);
    if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int err = wait_for(fd, POLLOUT)) return err;
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? errno : EPIPE;
    from += put;
    n -= static_cast<size_t>(put);
  }
  return 0;
}

int receive_all(int fd, void* data, size_t n) {
  char* to = static_cast<char*>(data);
  while (n > 0) {
    ssize_t got = recv(fd, to, n, 0);
    if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (int err = wait_for(fd, POLLIN)) return err;
      continue;
    }
    if (got < 0 && errno == EINTR) continue;
    // A recv of 0 means the server closed the connection before all n bytes came.
    if (got <= 0) return got < 0 ? errno : EPIPE;
    to += got;
    n -= static_cast<size_t>(got);
  }
  return 0;
}

// The reply to the request: simple, or structured chunks to the last.
int await_reply(int fd) {
  for (;;) {
    unsigned char head[20];
    // A simple reply has 16 bytes and a structured header 20: asking for 20 at once would wait for
    // bytes a simple reply never sends.
    if (int err = receive_all(fd, head, 16)) return err;
    uint32_t magic = static_cast<uint32_t>(get_big(head, 4));
    if (magic == simple_reply_magic) return get_big(head + 4, 4) == 0 ? 0 : EIO;
    if (magic != structured_reply_magic) return EIO;
    if (int err = receive_all(fd, head + 16, 4)) return err;
    uint16_t flags = static_cast<uint16_t>(get_big(head + 4, 2)),
             type = static_cast<uint16_t>(get_big(head + 6, 2));
    uint32_t length = static_cast<uint32_t>(get_big(head + 16, 4));
    unsigned char skip[256];
    // The payload is of no use but must be drained, or the next header would be read from its
    // middle: 600 bytes go as 256, 256 and 88.
    while (length > 0) {
      uint32_t part = length < sizeof skip ? length : sizeof skip;
      if (int err = receive_all(fd, skip, part)) return err;
      length -= part;
    }
    if (type & reply_error_bit) return EIO;
    if (flags & reply_done_flag) return 0;
  }
}

int request(int fd, uint16_t command, uint64_t offset, const void* data, uint32_t length) {
  unsigned char head[28];
  put_big(head, request_magic, 4);
  put_big(head + 4, 0, 2);
  put_big(head + 6, command, 2);
  put_big(head + 8, cookie, 8);
  put_big(head + 16, offset, 8);
  put_big(head + 24, length, 4);
  if (int err = send_all(fd, head, sizeof head)) return err;
  if (data)
    if (int err = send_all(fd, data, length)) return err;
  return await_reply(fd);
}

}  // namespace

int nbd_request_write(int fd, uint64_t offset, const void* data, uint32_t length) {
  return request(fd, write_command, offset, data, length);
}

int nbd_request_flush(int fd) { return request(fd, flush_command, 0, nullptr, 0); }

}  // namespace morv

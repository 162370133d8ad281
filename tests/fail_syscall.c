/* Runs a program so that its calls of one system call on one file fail:
 *   fail_syscall CALL ERRNO N NAME PROGRAM [ARG...]
 * From the Nth call of CALL (write or close) on a descriptor open on a file whose name is NAME,
 * that call and every later one fails with ERRNO (EIO, ENOSPC or EDQUOT) without being made; all
 * other calls go through. Linux only, and only for programs of the host's own architecture. Used
 * by the end-to-end tests to give the program a full disk or a failing device.
 *
 * A seccomp filter sees a descriptor's number only, and the number the program's output file
 * gets is not certain (a sanitizer runtime opens files of its own at start-up). So the filter
 * hands every call of CALL to a supervisor (SECCOMP_RET_USER_NOTIF), a child forked before the
 * filter is installed, which looks up what the descriptor refers to in /proc/PID/fd and fails the
 * call only when the last component of that path is NAME. That also lets it count the calls.
 *
 * The program is this process after execve, so its exit status and signals reach the caller
 * unchanged. Every descriptor the launcher opens is close-on-exec: once the filter is in place it
 * makes no write or close of its own, and the program starts with only what the caller gave it. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#if defined(__x86_64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "fail_syscall knows the audit architecture of x86-64 and arm64 only"
#endif

static const struct {
  const char* name;
  int number;
} kErrors[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}};

static int usage(void) {
  fprintf(stderr, "usage: fail_syscall write|close EIO|ENOSPC|EDQUOT N NAME PROGRAM [ARG...]\n");
  return 127;
}

/* Sends one descriptor over a Unix socket. */
static int send_descriptor(int socket_fd, int fd) {
  char data = 0;
  struct iovec iov = {.iov_base = &data, .iov_len = 1};
  _Alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  memset(control, 0, sizeof control);
  struct msghdr message = {
      .msg_iov = &iov, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  header->cmsg_level = SOL_SOCKET;
  header->cmsg_type = SCM_RIGHTS;
  header->cmsg_len = CMSG_LEN(sizeof(int));
  memcpy(CMSG_DATA(header), &fd, sizeof(int));
  return sendmsg(socket_fd, &message, 0) == 1 ? 0 : -1;
}

static int receive_descriptor(int socket_fd) {
  char data;
  struct iovec iov = {.iov_base = &data, .iov_len = 1};
  _Alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  struct msghdr message = {
      .msg_iov = &iov, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
  if (recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC) != 1) return -1;
  struct cmsghdr* header = CMSG_FIRSTHDR(&message);
  if (header == NULL || header->cmsg_type != SCM_RIGHTS) return -1;
  int fd;
  memcpy(&fd, CMSG_DATA(header), sizeof(int));
  return fd;
}

/* Whether descriptor `fd` of process `pid` is open on a file whose last path component is
 * `name`. */
static int refers_to(pid_t pid, uint64_t fd, const char* name) {
  char link[64], target[4096];
  snprintf(link, sizeof link, "/proc/%d/fd/%llu", (int)pid, (unsigned long long)(uint32_t)fd);
  const ssize_t length = readlink(link, target, sizeof target - 1);
  if (length < 0) return 0; /* not open: the call fails on its own */
  target[length] = '\0';
  const char* last = strrchr(target, '/');
  return last != NULL && strcmp(last + 1, name) == 0;
}

/* Answers the filter's notifications until the program has exited. */
static int supervise(int listener, int program, int error_number, long nth, const char* name) {
  long calls = 0;
  for (;;) {
    struct pollfd fds[2] = {{.fd = listener, .events = POLLIN}, {.fd = program, .events = POLLIN}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      perror("fail_syscall: poll");
      return 1;
    }
    if (fds[0].revents & POLLIN) {
      struct seccomp_notif request;
      memset(&request, 0, sizeof request); /* the kernel insists */
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) < 0) {
        if (errno == EINTR || errno == ENOENT) continue; /* ENOENT: the caller died meanwhile */
        perror("fail_syscall: SECCOMP_IOCTL_NOTIF_RECV");
        return 1;
      }
      struct seccomp_notif_resp response = {.id = request.id};
      if (refers_to((pid_t)request.pid, request.data.args[0], name) &&
          ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) == 0 && ++calls >= nth) {
        response.error = -error_number;
      } else {
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      }
      if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) < 0 && errno != ENOENT) {
        perror("fail_syscall: SECCOMP_IOCTL_NOTIF_SEND");
        return 1;
      }
    }
    if (fds[1].revents & POLLIN) return 0; /* the program has exited */
  }
}

int main(int argc, char** argv) {
  if (argc < 6) return usage();
  int call;
  if (strcmp(argv[1], "write") == 0) {
    call = __NR_write;
  } else if (strcmp(argv[1], "close") == 0) {
    call = __NR_close;
  } else {
    return usage();
  }
  int error_number = 0;
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(argv[2], kErrors[i].name) == 0) error_number = kErrors[i].number;
  }
  char* end;
  const long nth = strtol(argv[3], &end, 10);
  if (error_number == 0 || *end != '\0' || nth < 1) return usage();
  const char* name = argv[4];

  /* This process becomes the program: the supervisor watches it through a pidfd, opened here
   * since the child could otherwise find its parent already gone. Both are close-on-exec. */
  const int self = (int)syscall(SYS_pidfd_open, getpid(), 0);
  int sockets[2];
  if (self < 0 || socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) < 0) {
    perror("fail_syscall: pidfd_open or socketpair");
    return 127;
  }
  const pid_t child = fork();
  if (child < 0) {
    perror("fail_syscall: fork");
    return 127;
  }
  if (child == 0) {
    close(sockets[0]);
    const int listener = receive_descriptor(sockets[1]);
    if (listener < 0) {
      fprintf(stderr, "fail_syscall: no seccomp listener came from the program's side\n");
      _exit(1);
    }
    close(sockets[1]);
    _exit(supervise(listener, self, error_number, nth, name));
  }
  close(sockets[1]);

  /* A foreign architecture's call numbers mean other calls: such a call kills the process. */
  struct sock_filter filter[] = {
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 1, 0),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS),
      BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
      BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)call, 0, 1),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF),
      BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
  };
  struct sock_fprog program = {.len = sizeof filter / sizeof filter[0], .filter = filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0) {
    perror("fail_syscall: PR_SET_NO_NEW_PRIVS");
    return 127;
  }
  const int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) {
    perror("fail_syscall: seccomp");
    return 127;
  }
  /* From here on, a failure is told by the supervisor, which sees the socket close: a write of
   * our own could wait for an answer that never comes. */
  if (send_descriptor(sockets[0], listener) < 0) _exit(127);
  execv(argv[5], argv + 5);
  perror("fail_syscall: execv"); /* the supervisor has the listener now and answers */
  return 127;
}

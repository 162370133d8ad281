/* Runs a program so that its calls of one system call on one file go wrong:
 *   fail_syscall CALL OUTCOME WHEN NAME PROGRAM [ARG...]
 * CALL is write or close; it is counted on descriptors open on a file whose name is NAME, and
 * every other call goes through. WHEN is N (the Nth such call only: a fault that passes, after
 * which the calls succeed again) or N+ (the Nth and every later one: a full disk). OUTCOME is
 *   EIO, ENOSPC or EDQUOT  the call fails with that error without being made;
 *   short:K                (write only) the call writes only its first K bytes, or all of them
 *                          when it asks for fewer, and returns that count: a short write.
 * Linux only, and only for programs of the host's own architecture. Used by the end-to-end tests
 * to give the program a full disk, a failing device or a write the system cuts short.
 *
 * A seccomp filter sees a descriptor's number only, and the number the program's output file
 * gets is not certain (a sanitizer runtime opens files of its own at start-up). So the filter
 * hands every call of CALL to a supervisor (SECCOMP_RET_USER_NOTIF), a child forked before the
 * filter is installed, which looks up what the descriptor refers to in /proc/PID/fd and acts
 * only when the last component of that path is NAME. That also lets it count the calls. For a
 * short write it reads the bytes from the program's memory (process_vm_readv) and writes them
 * through a copy of the program's descriptor (pidfd_getfd), which shares its file offset, so the
 * file and the offset end up as a real short write leaves them.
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
#include <sys/uio.h>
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
  fprintf(stderr,
          "usage: fail_syscall write|close EIO|ENOSPC|EDQUOT|short:K N|N+ NAME PROGRAM [ARG...]\n");
  return 127;
}

/* What happens to the calls that WHEN picks. */
struct fault {
  int error_number; /* the call fails with this error, or */
  long short_count; /* it writes only this many bytes (when error_number is 0) */
  long nth;         /* the first call picked, counting from 1 */
  int and_later;    /* whether every call after the nth is picked too */
};

/* Parses a count of at least `least`, the whole text; -1 when it is none. */
static long parse_count(const char* text, long least, const char* allowed_end) {
  char* end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || value < least || strcmp(end, allowed_end) != 0) return -1;
  return value;
}

static int parse_fault(const char* outcome, const char* when, int call, struct fault* fault) {
  memset(fault, 0, sizeof *fault);
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(outcome, kErrors[i].name) == 0) fault->error_number = kErrors[i].number;
  }
  if (fault->error_number == 0) {
    if (call != __NR_write || strncmp(outcome, "short:", 6) != 0) return -1;
    fault->short_count = parse_count(outcome + 6, 1, "");
    if (fault->short_count < 0) return -1;
  }
  const size_t length = strlen(when);
  fault->and_later = length > 0 && when[length - 1] == '+';
  fault->nth = parse_count(when, 1, fault->and_later ? "+" : "");
  return fault->nth < 0 ? -1 : 0;
}

/* Makes the program's write(fd, buffer, count) write only its first bytes, through a copy of its
 * descriptor. Returns the count written, or -1 with errno set. */
static long write_short(int program, pid_t pid, const __u64 args[6], long most) {
  const size_t count = args[2] < (uint64_t)most ? (size_t)args[2] : (size_t)most;
  char* bytes = malloc(count ? count : 1);
  if (bytes == NULL) return -1;
  struct iovec local = {.iov_base = bytes, .iov_len = count};
  struct iovec remote = {.iov_base = (void*)(uintptr_t)args[1], .iov_len = count};
  long written = -1;
  if (process_vm_readv(pid, &local, 1, &remote, 1, 0) == (ssize_t)count) {
    const int fd = (int)syscall(SYS_pidfd_getfd, program, (int)args[0], 0);
    if (fd >= 0) {
      written = 0;
      while ((size_t)written < count) {
        const ssize_t n = write(fd, bytes + written, count - (size_t)written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          written = -1;
          break;
        }
        written += n;
      }
      close(fd);
    }
  }
  free(bytes);
  return written;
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
static int supervise(int listener, int program, const struct fault* fault, const char* name) {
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
      int picked = 0;
      if (refers_to((pid_t)request.pid, request.data.args[0], name) &&
          ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) == 0) {
        ++calls;
        picked = calls == fault->nth || (fault->and_later && calls > fault->nth);
      }
      if (!picked) {
        response.flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE;
      } else if (fault->error_number != 0) {
        response.error = -fault->error_number;
      } else {
        const long written =
            write_short(program, (pid_t)request.pid, request.data.args, fault->short_count);
        if (written < 0) {
          /* Said on the program's standard error, which the test reads: it fails. */
          perror("fail_syscall: a short write could not be made");
          response.error = -EIO;
        } else {
          response.val = written;
        }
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
  struct fault fault;
  if (parse_fault(argv[2], argv[3], call, &fault) < 0) return usage();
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
    _exit(supervise(listener, self, &fault, name));
  }
  close(sockets[1]);
  /* Where Yama allows tracing by ancestors only, the supervisor may still read the program's
   * memory and copy its descriptors for a short write. Without Yama this fails, needing nothing. */
  (void)prctl(PR_SET_PTRACER, child, 0, 0, 0);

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

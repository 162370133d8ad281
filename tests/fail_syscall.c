/* Runs a program so that its calls of one system call on one file go wrong:
 *   fail_syscall CALL OUTCOME WHEN NAME REPORT PROGRAM [ARG...]
 * CALL is write or close; it is counted on descriptors open on a file whose name is NAME, and
 * every other call goes through. WHEN is N (the Nth such call only: a fault that passes, after
 * which the calls succeed again) or N+ (the Nth and every later one: a full disk). OUTCOME is
 *   EIO, ENOSPC or EDQUOT  the call fails with that error without being made;
 *   EINTR                  the call fails with EINTR without being made, as when a signal comes
 *                          before it takes anything (N only: retried, N+ would never end);
 *   short:K                (write only) the call writes only its first K bytes and returns that
 *                          count: a short write. A call asking for K bytes or fewer goes through.
 * Linux only, and only for programs of the host's own architecture. Used by the end-to-end tests
 * to give the program a full disk, a failing device or a write the system cuts short.
 *
 * Once the program has ended, the helper writes to the file REPORT (made anew) one line,
 * "altered A of C", A being the calls it altered and C the calls of CALL on NAME it saw, so that
 * the caller can tell a fault from the Nth on that acted on one call from one that acted on many.
 *
 * A test that sets a fault must not pass when the fault never happened, so the run fails, with a
 * line on standard error beginning "fail_syscall: " and exit status 125, when
 *   - fewer calls of CALL on NAME came than WHEN asks, or none that a short:K could cut short;
 *   - the program wrote NAME by a call other than write (pwrite64, writev, pwritev, pwritev2,
 *     sendfile, copy_file_range, splice): a fault set on write would pass it by. Whatever CALL
 *     is, such a call on NAME fails with EIO; on other files it goes through;
 *   - the helper itself fails: a wrong command line, a program that cannot be started, a short
 *     write it could not make, a system call it needs refused.
 * Otherwise the program's own exit status, or its death by a signal (raised again here with the
 * signal's default action), is this process's. A file written through a shared mapping or
 * io_uring is not seen at all.
 *
 * The program runs in a child, which installs the seccomp filter and then becomes the program;
 * this process answers the filter (SECCOMP_RET_USER_NOTIF), waits for the program to end and
 * reports. A filter sees a descriptor's number only, and the number the program's output file
 * gets is not certain (a sanitizer runtime opens files of its own at start-up), so for each call
 * the supervisor looks up what the descriptor refers to in /proc/PID/fd and acts only when the
 * last component of that path is NAME. For a short write it reads the bytes from the program's
 * memory (process_vm_readv) and writes them through a copy of the program's descriptor
 * (pidfd_getfd), which shares its file offset, so the file and the offset end up as a real short
 * write leaves them.
 *
 * The program starts with only what the caller gave it: every descriptor made here is
 * close-on-exec, and its signal mask and SIGCHLD disposition are the caller's. Beyond that it
 * gets no new privileges (seccomp requires it) and is killed should this process die first, so
 * it never runs unsupervised. SIGHUP, SIGINT, SIGQUIT and SIGTERM sent to this process are passed
 * on to the program; once it has ended, this process dies by the same signal. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <signal.h>
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__x86_64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_X86_64
#elif defined(__aarch64__)
#define HOST_AUDIT_ARCH AUDIT_ARCH_AARCH64
#else
#error "fail_syscall knows the audit architecture of x86-64 and arm64 only"
#endif

/* The exit status of every failure of the helper itself, as opposed to the program's. */
enum { kHelperFailed = 125 };

static const struct {
  const char* name;
  int number;
} kErrors[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EDQUOT", EDQUOT}, {"EINTR", EINTR}};

/* The calls besides write that write to a descriptor, and which argument holds it. */
static const struct {
  const char* name;
  int number;
  int target;
} kOtherWrites[] = {{"pwrite64", __NR_pwrite64, 0}, {"writev", __NR_writev, 0},
                    {"pwritev", __NR_pwritev, 0},   {"pwritev2", __NR_pwritev2, 0},
                    {"sendfile", __NR_sendfile, 0}, {"copy_file_range", __NR_copy_file_range, 2},
                    {"splice", __NR_splice, 2}};
enum { kOtherWriteCount = sizeof kOtherWrites / sizeof kOtherWrites[0] };

/* Passed on to the program: a caller that signals this process alone means the program too. */
static const int kForwardedSignals[] = {SIGHUP, SIGINT, SIGQUIT, SIGTERM};

static int usage(void) {
  fprintf(
      stderr,
      "usage: fail_syscall write|close EIO|ENOSPC|EDQUOT|EINTR|short:K N|N+ NAME REPORT PROGRAM "
      "[ARG...]\n");
  return kHelperFailed;
}

/* What happens to the calls that WHEN picks. */
struct fault {
  const char* call_name; /* "write" or "close" */
  int call;              /* its system call number */
  int error_number;      /* the call fails with this error, or */
  long short_count;      /* it writes only this many bytes (when error_number is 0) */
  long nth;              /* the first call picked, counting from 1 */
  int and_later;         /* whether every call after the nth is picked too */
};

/* What the program did to the file, as the supervisor saw it. */
struct record {
  long calls;                         /* calls of CALL on the file */
  long faulted;                       /* of those, the ones given the fault */
  int short_write_error;              /* why a short write could not be made, or 0 */
  int other_writes[kOtherWriteCount]; /* whether each of kOtherWrites was made on the file */
};

/* Parses a count of at least `least`, the whole text; -1 when it is none. */
static long parse_count(const char* text, long least, const char* allowed_end) {
  char* end;
  errno = 0;
  const long value = strtol(text, &end, 10);
  if (errno != 0 || end == text || value < least || strcmp(end, allowed_end) != 0) return -1;
  return value;
}

static int parse_fault(const char* call, const char* outcome, const char* when,
                       struct fault* fault) {
  memset(fault, 0, sizeof *fault);
  if (strcmp(call, "write") == 0) {
    fault->call = __NR_write;
  } else if (strcmp(call, "close") == 0) {
    fault->call = __NR_close;
  } else {
    return -1;
  }
  fault->call_name = call;
  for (size_t i = 0; i < sizeof kErrors / sizeof kErrors[0]; ++i) {
    if (strcmp(outcome, kErrors[i].name) == 0) fault->error_number = kErrors[i].number;
  }
  if (fault->error_number == 0) {
    if (fault->call != __NR_write || strncmp(outcome, "short:", 6) != 0) return -1;
    fault->short_count = parse_count(outcome + 6, 1, "");
    if (fault->short_count < 0) return -1;
  }
  const size_t length = strlen(when);
  fault->and_later = length > 0 && when[length - 1] == '+';
  fault->nth = parse_count(when, 1, fault->and_later ? "+" : "");
  if (fault->error_number == EINTR && fault->and_later) return -1;
  return fault->nth < 0 ? -1 : 0;
}

/* Makes the program's write(fd, buffer, count) write only its first `most` bytes, through a
 * copy of its descriptor. Returns the count written, or -1 with errno set. */
static long write_short(int program, pid_t pid, const __u64 args[6], long most) {
  const size_t count = (size_t)most;
  char* bytes = malloc(count);
  if (bytes == NULL) return -1;
  struct iovec local = {.iov_base = bytes, .iov_len = count};
  struct iovec remote = {.iov_base = (void*)(uintptr_t)args[1], .iov_len = count};
  long written = -1;
  const ssize_t copied = process_vm_readv(pid, &local, 1, &remote, 1, 0);
  if (copied >= 0 && (size_t)copied != count) errno = EFAULT; /* a partly readable buffer */
  if (copied >= 0 && (size_t)copied == count) {
    const int fd = (int)syscall(SYS_pidfd_getfd, program, (int)args[0], 0);
    if (fd >= 0) {
      written = 0;
      while ((size_t)written < count) {
        const ssize_t n = write(fd, bytes + written, count - (size_t)written);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
          if (n == 0) errno = EIO;
          written = -1;
          break;
        }
        written += n;
      }
      close(fd);
    }
  }
  const int saved = errno;
  free(bytes);
  errno = saved;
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
  return sendmsg(socket_fd, &message, MSG_NOSIGNAL) == 1 ? 0 : -1;
}

static int receive_descriptor(int socket_fd) {
  char data;
  struct iovec iov = {.iov_base = &data, .iov_len = 1};
  _Alignas(struct cmsghdr) char control[CMSG_SPACE(sizeof(int))];
  struct msghdr message = {
      .msg_iov = &iov, .msg_iovlen = 1, .msg_control = control, .msg_controllen = sizeof control};
  ssize_t received;
  do {
    received = recvmsg(socket_fd, &message, MSG_CMSG_CLOEXEC);
  } while (received < 0 && errno == EINTR);
  if (received != 1) return -1;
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

static int other_write_index(int number) {
  for (int i = 0; i < kOtherWriteCount; ++i) {
    if (kOtherWrites[i].number == number) return i;
  }
  return -1;
}

/* Answers one call the filter handed over. -1 when the listener fails. */
static int answer(int listener, int program, const struct fault* fault, const char* name,
                  struct record* record) {
  struct seccomp_notif request;
  memset(&request, 0, sizeof request); /* the kernel insists */
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_RECV, &request) < 0) {
    if (errno == EINTR || errno == ENOENT) return 0; /* ENOENT: the caller died meanwhile */
    perror("fail_syscall: SECCOMP_IOCTL_NOTIF_RECV");
    return -1;
  }
  struct seccomp_notif_resp response = {.id = request.id,
                                        .flags = SECCOMP_USER_NOTIF_FLAG_CONTINUE};
  const int other = other_write_index(request.data.nr);
  const uint64_t fd = request.data.args[other < 0 ? 0 : kOtherWrites[other].target];
  /* ID_VALID after the lookup: the pid still names the caller, not a process that took its
   * number after it died. */
  if (refers_to((pid_t)request.pid, fd, name) &&
      ioctl(listener, SECCOMP_IOCTL_NOTIF_ID_VALID, &request.id) == 0) {
    if (other >= 0) {
      record->other_writes[other] = 1;
      response.flags = 0;
      response.error = -EIO;
    } else {
      ++record->calls;
      const int picked =
          record->calls == fault->nth || (fault->and_later && record->calls > fault->nth);
      if (picked && fault->error_number != 0) {
        ++record->faulted;
        response.flags = 0;
        response.error = -fault->error_number;
      } else if (picked && request.data.args[2] > (uint64_t)fault->short_count) {
        response.flags = 0;
        const long written =
            write_short(program, (pid_t)request.pid, request.data.args, fault->short_count);
        if (written < 0) {
          if (record->short_write_error == 0) record->short_write_error = errno;
          response.error = -EIO;
        } else {
          ++record->faulted;
          response.val = written;
        }
      }
    }
  }
  if (ioctl(listener, SECCOMP_IOCTL_NOTIF_SEND, &response) < 0 && errno != ENOENT) {
    perror("fail_syscall: SECCOMP_IOCTL_NOTIF_SEND");
    return -1;
  }
  return 0;
}

/* Answers the filter until the program has ended, passing on the signals that come through
 * `signals`. Returns the first signal passed on, 0 for none, or -1 when supervision fails. */
static int supervise(int listener, int program, pid_t child, int signals, const struct fault* fault,
                     const char* name, struct record* record) {
  int passed_on = 0;
  for (;;) {
    struct pollfd fds[3] = {{.fd = listener, .events = POLLIN},
                            {.fd = signals, .events = POLLIN},
                            {.fd = program, .events = POLLIN}};
    if (poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      perror("fail_syscall: poll");
      return -1;
    }
    if (fds[0].revents & POLLIN) {
      if (answer(listener, program, fault, name, record) < 0) return -1;
    } else if (fds[0].revents != 0) {
      listener = -1; /* no process is left under the filter; poll skips a negative descriptor */
    }
    if (fds[1].revents & POLLIN) {
      struct signalfd_siginfo info;
      if (read(signals, &info, sizeof info) == (ssize_t)sizeof info) {
        kill(child, (int)info.ssi_signo);
        if (passed_on == 0) passed_on = (int)info.ssi_signo;
      }
    }
    if (fds[2].revents & POLLIN) return passed_on; /* the program has ended */
  }
}

/* Ends this process by `signal`, as the program ended; returns only when that cannot be. */
static void die_by(int signal_number) {
  /* The program left its core file if the caller wanted one; this process's would be noise. */
  struct rlimit core;
  if (getrlimit(RLIMIT_CORE, &core) == 0) {
    core.rlim_cur = 0;
    setrlimit(RLIMIT_CORE, &core);
  }
  struct sigaction default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  sigaction(signal_number, &default_action, NULL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal_number);
  sigprocmask(SIG_UNBLOCK, &only, NULL);
  raise(signal_number);
}

/* "the program exited with status 0", "the program was killed by signal 11 (Segmentation
 * fault)". */
static void describe_end(int status, char* text, size_t size) {
  if (WIFEXITED(status)) {
    snprintf(text, size, "the program exited with status %d", WEXITSTATUS(status));
  } else {
    snprintf(text, size, "the program was killed by signal %d (%s)", WTERMSIG(status),
             strsignal(WTERMSIG(status)));
  }
}

/* Writes the report: how many calls were altered, of how many seen. -1 when it cannot. */
static int write_report(const char* path, const struct record* record) {
  FILE* report = fopen(path, "w");
  if (report == NULL) {
    fprintf(stderr, "fail_syscall: cannot write the report %s: %s\n", path, strerror(errno));
    return -1;
  }
  fprintf(report, "altered %ld of %ld\n", record->faulted, record->calls);
  if (fclose(report) != 0) {
    fprintf(stderr, "fail_syscall: cannot write the report %s: %s\n", path, strerror(errno));
    return -1;
  }
  return 0;
}

/* Says so when the fault never happened; 0 when it did. */
static int report_missed_fault(const struct fault* fault, const char* name,
                               const struct record* record, int status) {
  if (record->faulted > 0) return 0;
  char end[128];
  describe_end(status, end, sizeof end);
  const char* later = fault->and_later ? " and later" : "";
  if (record->calls == 0) {
    fprintf(stderr,
            "fail_syscall: no file named %s was %s, so the fault set for %s %ld%s on it never "
            "came; %s\n",
            name, fault->call == __NR_write ? "written" : "closed", fault->call_name, fault->nth,
            later, end);
  } else if (record->calls < fault->nth) {
    fprintf(stderr,
            "fail_syscall: the program made %ld %s call%s on %s, so the fault set for %s %ld%s "
            "never came; %s\n",
            record->calls, fault->call_name, record->calls == 1 ? "" : "s", name, fault->call_name,
            fault->nth, later, end);
  } else {
    fprintf(stderr,
            "fail_syscall: %s %ld%s on %s asked for %ld bytes or fewer, so none was cut short; "
            "%s\n",
            fault->call_name, fault->nth, later, name, fault->short_count, end);
  }
  return 1;
}

/* The child: installs the filter, hands its listener to the parent over `socket_fd` and becomes
 * the program. Should that fail after the filter is in place, it sends the parent errno instead
 * of writing, since a write of its own could wait for an answer that never comes. */
static _Noreturn void run_program(char** argv, const struct fault* fault, pid_t parent,
                                  int socket_fd, const sigset_t* caller_mask,
                                  const struct sigaction* caller_sigchld) {
  if (prctl(PR_SET_PDEATHSIG, SIGKILL, 0, 0, 0) < 0) {
    perror("fail_syscall: PR_SET_PDEATHSIG");
    _exit(kHelperFailed);
  }
  if (getppid() != parent) _exit(kHelperFailed); /* no one is left to supervise */
  sigaction(SIGCHLD, caller_sigchld, NULL);

  /* A foreign architecture's call numbers mean other calls: such a call kills the process. So
   * does an x32 call (x86-64's numbers with bit 30 set), which the checks below would miss. */
  struct sock_filter filter[4 + 2 + 2 * (1 + kOtherWriteCount) + 1];
  unsigned short length = 0;
  filter[length++] =
      (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, arch));
  filter[length++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, HOST_AUDIT_ARCH, 1, 0);
  filter[length++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
  filter[length++] =
      (struct sock_filter)BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr));
#if defined(__x86_64__)
  filter[length++] = (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JGE | BPF_K, 0x40000000u, 0, 1);
  filter[length++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_KILL_PROCESS);
#endif
  for (int i = -1; i < kOtherWriteCount; ++i) {
    const int number = i < 0 ? fault->call : kOtherWrites[i].number;
    filter[length++] =
        (struct sock_filter)BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, (unsigned)number, 0, 1);
    filter[length++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_USER_NOTIF);
  }
  filter[length++] = (struct sock_filter)BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW);
  struct sock_fprog program = {.len = length, .filter = filter};
  if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) < 0) {
    perror("fail_syscall: PR_SET_NO_NEW_PRIVS");
    _exit(kHelperFailed);
  }
  const int listener = (int)syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER,
                                    SECCOMP_FILTER_FLAG_NEW_LISTENER, &program);
  if (listener < 0) {
    perror("fail_syscall: seccomp");
    _exit(kHelperFailed);
  }
  if (send_descriptor(socket_fd, listener) < 0) _exit(kHelperFailed);
  sigprocmask(SIG_SETMASK, caller_mask, NULL);
  execv(argv[0], argv);
  const int error = errno;
  send(socket_fd, &error, sizeof error, MSG_NOSIGNAL);
  _exit(kHelperFailed);
}

/* Stops the child and reaps it after a failure of the helper's own; returns the status to exit
 * with. */
static int end_child(pid_t child) {
  kill(child, SIGKILL);
  while (waitpid(child, NULL, 0) < 0 && errno == EINTR) {
  }
  return kHelperFailed;
}

int main(int argc, char** argv) {
  struct fault fault;
  if (argc < 7 || parse_fault(argv[1], argv[2], argv[3], &fault) < 0) return usage();
  const char* name = argv[4];
  const char* report = argv[5];
  char** program_argv = argv + 6;

  /* The forwarded signals come through a descriptor, which the supervisor polls; the child
   * restores the caller's mask. Ignored by the caller, a signal stays ignored and is not passed
   * on. SIGCHLD must not be ignored here, or the program's end would go unrecorded. */
  sigset_t forwarded, caller_mask;
  sigemptyset(&forwarded);
  for (size_t i = 0; i < sizeof kForwardedSignals / sizeof kForwardedSignals[0]; ++i) {
    sigaddset(&forwarded, kForwardedSignals[i]);
  }
  struct sigaction caller_sigchld, default_action;
  memset(&default_action, 0, sizeof default_action);
  default_action.sa_handler = SIG_DFL;
  int sockets[2];
  if (sigprocmask(SIG_BLOCK, &forwarded, &caller_mask) < 0 ||
      sigaction(SIGCHLD, &default_action, &caller_sigchld) < 0 ||
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) < 0) {
    perror("fail_syscall: setting up");
    return kHelperFailed;
  }
  const int signals = signalfd(-1, &forwarded, SFD_CLOEXEC);
  if (signals < 0) {
    perror("fail_syscall: signalfd");
    return kHelperFailed;
  }
  const pid_t parent = getpid();
  const pid_t child = fork();
  if (child < 0) {
    perror("fail_syscall: fork");
    return kHelperFailed;
  }
  if (child == 0) {
    close(sockets[0]);
    close(signals);
    run_program(program_argv, &fault, parent, sockets[1], &caller_mask, &caller_sigchld);
  }
  close(sockets[1]);

  const int program = (int)syscall(SYS_pidfd_open, child, 0); /* close-on-exec by itself */
  if (program < 0) {
    perror("fail_syscall: pidfd_open");
    return end_child(child);
  }
  const int listener = receive_descriptor(sockets[0]);
  if (listener < 0) {
    /* The socket closed: the child has ended, having said why if it could. */
    fprintf(stderr, "fail_syscall: no seccomp listener came from the program's side\n");
    return end_child(child);
  }
  /* The socket closes on a successful execv; otherwise it brings execv's errno. */
  int exec_error;
  ssize_t received;
  do {
    received = recv(sockets[0], &exec_error, sizeof exec_error, 0);
  } while (received < 0 && errno == EINTR);
  if (received != 0) {
    if (received == (ssize_t)sizeof exec_error) {
      fprintf(stderr, "fail_syscall: cannot run %s: %s\n", program_argv[0], strerror(exec_error));
    } else {
      perror("fail_syscall: learning whether the program started");
    }
    return end_child(child);
  }
  close(sockets[0]);

  struct record record;
  memset(&record, 0, sizeof record);
  const int passed_on = supervise(listener, program, child, signals, &fault, name, &record);
  if (passed_on < 0) return end_child(child);
  int status;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) {
      perror("fail_syscall: waitpid");
      return kHelperFailed;
    }
  }
  if (write_report(report, &record) < 0) return kHelperFailed;
  if (passed_on > 0) {
    die_by(passed_on);
    return kHelperFailed;
  }

  int failed = 0;
  for (int i = 0; i < kOtherWriteCount; ++i) {
    if (!record.other_writes[i]) continue;
    fprintf(stderr,
            "fail_syscall: the program wrote %s with %s, which this helper does not "
            "intercept\n",
            name, kOtherWrites[i].name);
    failed = 1;
  }
  if (record.short_write_error != 0) {
    fprintf(stderr, "fail_syscall: a short write could not be made: %s\n",
            strerror(record.short_write_error));
    failed = 1;
  }
  if (!failed) failed = report_missed_fault(&fault, name, &record, status);
  if (failed) return kHelperFailed;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  die_by(WTERMSIG(status));
  fprintf(stderr,
          "fail_syscall: the program was killed by signal %d, which this process could "
          "not die by\n",
          WTERMSIG(status));
  return kHelperFailed;
}

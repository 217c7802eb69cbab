#pragma once

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace vardentil::testing {

// Installs a filter that answers the system call `nr` with `action` in this process and every
// thread and program it starts from now on, and allows everything else. False when the kernel
// refuses it (or on an architecture this does not know).
inline bool filterSyscall(long nr, unsigned action) {
#if defined(__x86_64__)
    constexpr unsigned kArch = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
    constexpr unsigned kArch = AUDIT_ARCH_AARCH64;
#else
    return false;
#endif
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, kArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, action),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
    return ::syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &program) == 0;
}

// Makes openat2 fail with ENOSYS from now on, as on a kernel older than 5.6 or under a
// container's seccomp profile that predates openat2. False when the kernel refuses the filter.
inline bool refuseOpenat2() {
    if (!filterSyscall(SYS_openat2, SECCOMP_RET_ERRNO | (ENOSYS & SECCOMP_RET_DATA))) return false;
    // The filter must answer as an old kernel would.
    return ::syscall(SYS_openat2, -1, "", nullptr, 0) == -1 && errno == ENOSYS;
}

// Ends this process, and every program it starts from now on, with SIGSYS at its first call
// of the system call `nr`, as SIGKILL at that instant would: nothing after it runs. False
// when the kernel refuses the filter.
inline bool killAtSyscall(long nr) { return filterSyscall(nr, SECCOMP_RET_KILL_PROCESS); }

}  // namespace vardentil::testing

/* Preloaded into Wine's 32-bit processes when they run under qemu-user
 * (tools/lib.sh). qemu 7.2 takes mmap's MAP_FIXED_NOREPLACE as a mere hint:
 * where the range is taken it maps elsewhere instead of failing with EEXIST,
 * and Wine's 32-bit start-up, which probes the address space that way, then
 * spends about a minute per process. This gives the kernel's answer: the
 * mapping lands where asked, or the call fails with EEXIST.
 *
 * Built with gcc -m32 -nostdlib: it needs no 32-bit C library at build time.
 * syscall and __errno_location are resolved from the process's own libc when
 * the library is loaded. The 64-bit processes get an empty library of the
 * same name (chosen through $LIB in LD_PRELOAD). */

typedef unsigned int size_t;

#define SYS_munmap 91
#define SYS_mmap2 192
#define MAP_FIXED_NOREPLACE 0x100000
#define EINVAL 22
#define EEXIST 17
#define MAP_FAILED ((void *)-1)
#define PAGE_MASK 4095ull

extern long syscall(long number, ...);
extern int *__errno_location(void);

static void *Map(void *addr, size_t length, int prot, int flags, int fd, unsigned long long offset)
{
    void *p;
    if (offset & PAGE_MASK) {
        *__errno_location() = EINVAL;
        return MAP_FAILED;
    }
    p = (void *)syscall(SYS_mmap2, addr, length, prot, flags, fd, (unsigned long)(offset >> 12));
    if (p != MAP_FAILED && (flags & MAP_FIXED_NOREPLACE) && p != addr) {
        syscall(SYS_munmap, p, length);
        *__errno_location() = EEXIST;
        return MAP_FAILED;
    }
    return p;
}

void *mmap(void *addr, size_t length, int prot, int flags, int fd, long offset)
{
    return Map(addr, length, prot, flags, fd, (unsigned long)offset);
}

void *mmap64(void *addr, size_t length, int prot, int flags, int fd, long long offset)
{
    return Map(addr, length, prot, flags, fd, (unsigned long long)offset);
}

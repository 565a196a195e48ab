// Loaded with LD_PRELOAD by check_app.py: a file system without locks. Every flock call fails
// with the error number in QEL_FLOCK_ERRNO (ENOLCK when unset), as on NFS without a lock daemon
// (ENOLCK) or a file system that has no locks at all (EOPNOTSUPP, ENOSYS).
#include <cerrno>
#include <cstdlib>

extern "C" int flock(int, int)
{
    const char* number = std::getenv("QEL_FLOCK_ERRNO");
    errno = number != nullptr ? std::atoi(number) : ENOLCK;
    return -1;
}

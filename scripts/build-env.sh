# Sourced by the scripts that configure and build a tree (setup, test, sanitize-check, tsan-check,
# fuzz): how a tree is configured, and the environment its compilers and tests run in.

# qel_configure <build dir> [cmake options...]: configures the tree with Ninja. Where Makefiles start
# a shell, make and cmake processes around every compile and link step, Ninja starts only the
# compiler: the normal tree built cold on two cores in 997 CPU-s against 1,075. A tree configured
# before with another generator is configured afresh, as CMake cannot change a tree's generator;
# its objects then compile again (from ccache where it holds them).
qel_configure() {
    local build=$1
    shift
    local fresh=()
    if [ -f "$build/CMakeCache.txt" ] && ! grep -qx 'CMAKE_GENERATOR:INTERNAL=Ninja' "$build/CMakeCache.txt"; then
        fresh=(--fresh)
    fi
    cmake "${fresh[@]}" -G Ninja -S "$root" -B "$build" "$@"
}

# glibc's malloc asks for transparent huge pages on the memory it maps (where the kernel grants them
# on request: /sys/kernel/mm/transparent_hugepage/enabled "madvise" or "always"; elsewhere nothing
# changes). A compiler's heap and a test's audio buffers then fault in 2 MB at a time instead of
# 4 kB: on a virtual machine, where every page fault costs tens of microseconds, a compile unit
# takes about a tenth less time. The sanitizers' own allocators do not read this.
case ":${GLIBC_TUNABLES:-}:" in
    *:glibc.malloc.hugetlb=*) ;;
    *) export GLIBC_TUNABLES="glibc.malloc.hugetlb=1${GLIBC_TUNABLES:+:$GLIBC_TUNABLES}" ;;
esac

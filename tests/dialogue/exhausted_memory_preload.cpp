// Preloaded into the program by the end-to-end tests: memory runs out for good. The first
// request for a large block fails, and so does every request after it, large or small, as
// when the address space is full; until then each request goes on to the C library's
// allocator. Every way of asking the C library for memory is covered, so that whatever
// allocates after the large request fails.

#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
void* __libc_valloc(std::size_t size);
void* __libc_pvalloc(std::size_t size);
}

namespace {

// More than the program asks for at once, but for a line it reads: its read buffer is
// static, and its own texts are short. Smaller where the editor's line is to reach it.
#ifdef LARGE_REQUEST
constexpr std::size_t large_request = LARGE_REQUEST;
#else
constexpr std::size_t large_request = std::size_t{1} << 20;
#endif

bool exhausted = false;

// Whether a request of size bytes fails, and with it every later one.
bool refused(std::size_t size) {
  if (size >= large_request) {
    exhausted = true;
  }
  if (exhausted) {
    errno = ENOMEM;
  }
  return exhausted;
}

// The size of count blocks of size bytes, or a refused size when the product overflows.
std::size_t array_size(std::size_t count, std::size_t size) {
  std::size_t total = 0;
  return __builtin_mul_overflow(count, size, &total) ? large_request : total;
}

}  // namespace

extern "C" {

void* malloc(std::size_t size) {
  return refused(size) ? nullptr : __libc_malloc(size);
}

void* calloc(std::size_t count, std::size_t size) {
  return refused(array_size(count, size)) ? nullptr : __libc_calloc(count, size);
}

void* realloc(void* block, std::size_t size) {
  return refused(size) ? nullptr : __libc_realloc(block, size);
}

void* reallocarray(void* block, std::size_t count, std::size_t size) {
  const std::size_t total = array_size(count, size);
  return refused(total) ? nullptr : __libc_realloc(block, total);
}

void* memalign(std::size_t alignment, std::size_t size) {
  return refused(size) ? nullptr : __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  return memalign(alignment, size);
}

int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) {
    return EINVAL;
  }
  void* const allocated = memalign(alignment, size);
  if (allocated == nullptr) {
    return ENOMEM;
  }
  *block = allocated;
  return 0;
}

void* valloc(std::size_t size) {
  return refused(size) ? nullptr : __libc_valloc(size);
}

void* pvalloc(std::size_t size) {
  return refused(size) ? nullptr : __libc_pvalloc(size);
}

}  // extern "C"

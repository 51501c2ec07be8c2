// Loaded with LD_PRELOAD into the report tool: the system gives no more
// threads after the first ZEMAPCS_TEST_THREADS (default 0), as in a
// container whose process limit is reached.
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>

namespace {

using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
std::atomic<long> threads_left{-1};  // -1: not read yet

}  // namespace

extern "C" __attribute__((visibility("default"))) int pthread_create(pthread_t* thread,
                                                                     const pthread_attr_t* attributes,
                                                                     void* (*start)(void*), void* argument) {
  long expected = -1;
  if (threads_left.load() == -1) {
    const char* allowed = std::getenv("ZEMAPCS_TEST_THREADS");
    threads_left.compare_exchange_strong(expected, allowed ? std::atol(allowed) : 0);
  }
  if (threads_left.fetch_sub(1) <= 0) return EAGAIN;
  static const auto real = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  return real(thread, attributes, start, argument);
}

// Preloaded into kivscan: once KIV_THREADS_ALLOWED threads have started, pthread_create fails
// with EAGAIN, as it does under a process or thread limit (which never binds root).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <pthread.h>
#include <stdlib.h>

typedef int (*Create)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

__attribute__((visibility("default"))) int pthread_create(pthread_t* t, const pthread_attr_t* a, void* (*f)(void*),
                                                          void* arg) {
    static int started;
    const char* allowed = getenv("KIV_THREADS_ALLOWED");
    if (allowed != NULL && __atomic_fetch_add(&started, 1, __ATOMIC_RELAXED) >= atoi(allowed)) return EAGAIN;
    return ((Create)dlsym(RTLD_NEXT, "pthread_create"))(t, a, f, arg);
}

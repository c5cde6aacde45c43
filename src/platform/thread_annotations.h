// Lock annotations checked by clang's -Wthread-safety: which lock guards which
// member, which functions take, release or need a lock, and the lock order.
// They expand to nothing for other compilers.
#pragma once

#if defined(__clang__)
#define HOLTAR_TSA(x) __attribute__((x))
#else
#define HOLTAR_TSA(x)
#endif

#define CAPABILITY(name) HOLTAR_TSA(capability(name))
#define SCOPED_CAPABILITY HOLTAR_TSA(scoped_lockable)
#define GUARDED_BY(m) HOLTAR_TSA(guarded_by(m))
#define PT_GUARDED_BY(m) HOLTAR_TSA(pt_guarded_by(m))
#define ACQUIRED_BEFORE(...) HOLTAR_TSA(acquired_before(__VA_ARGS__))
#define ACQUIRED_AFTER(...) HOLTAR_TSA(acquired_after(__VA_ARGS__))
#define REQUIRES(...) HOLTAR_TSA(requires_capability(__VA_ARGS__))
#define REQUIRES_SHARED(...) HOLTAR_TSA(requires_shared_capability(__VA_ARGS__))
#define ACQUIRE(...) HOLTAR_TSA(acquire_capability(__VA_ARGS__))
#define RELEASE(...) HOLTAR_TSA(release_capability(__VA_ARGS__))
#define TRY_ACQUIRE(...) HOLTAR_TSA(try_acquire_capability(__VA_ARGS__))
#define EXCLUDES(...) HOLTAR_TSA(locks_excluded(__VA_ARGS__))
#define ASSERT_CAPABILITY(x) HOLTAR_TSA(assert_capability(x))
#define RETURN_CAPABILITY(x) HOLTAR_TSA(lock_returned(x))
#define NO_THREAD_SAFETY_ANALYSIS HOLTAR_TSA(no_thread_safety_analysis)

#pragma once
// Which sanitizer serves this test program's heap, for the tests whose figures come from malloc
// or the resident size. GCC names the sanitizers with __SANITIZE_*__, clang with __has_feature.

#if defined(__SANITIZE_ADDRESS__)
#define VGL_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VGL_TEST_ASAN 1
#endif
#endif
#ifndef VGL_TEST_ASAN
#define VGL_TEST_ASAN 0
#endif

#if defined(__SANITIZE_THREAD__)
#define VGL_TEST_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define VGL_TEST_TSAN 1
#endif
#endif
#ifndef VGL_TEST_TSAN
#define VGL_TEST_TSAN 0
#endif

/// Redzones, shadow memory and quarantine: malloc's counters and the resident size say little of
/// what the code holds.
#define VGL_TEST_SANITIZED_HEAP (VGL_TEST_ASAN || VGL_TEST_TSAN)

/// Any sanitizer: the code runs several times slower, so time bounds say little.
#define VGL_TEST_SANITIZED (VGL_TEST_ASAN || VGL_TEST_TSAN)

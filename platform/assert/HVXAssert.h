#pragma once
/*
 * HVX_ASSERT(expression): the one always-on assertion of the project, for C, engine and
 * application code alike. It stays in release builds (unlike assert). On failure it prints one
 * line naming the source file, line, function and expression to standard error, then aborts.
 * Never use it on outside data: only for conditions the program itself guarantees.
 */
#include <stdio.h>
#include <stdlib.h>

#ifdef __cplusplus
#define HVX_ASSERT_NORETURN [[noreturn]]
#else
#define HVX_ASSERT_NORETURN _Noreturn
#endif

HVX_ASSERT_NORETURN static inline void hvx_assert_fail(const char* expression, const char* file,
                                                       int line, const char* function) {
    fprintf(stderr, "%s:%d: %s: assertion failed: %s\n", file, line, function, expression);
    fflush(stderr);
    abort();
}

#define HVX_ASSERT(expression) \
    ((expression) ? (void)0 : hvx_assert_fail(#expression, __FILE__, __LINE__, __func__))

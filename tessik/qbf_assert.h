// Assertion macro and reporter of tessik. The checks stay active in release builds: a failed
// condition prints one line on standard error and ends the process abnormally at once.
#ifndef TESSIK_QBF_ASSERT_H
#define TESSIK_QBF_ASSERT_H

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Reports a failed condition and aborts. The file is printed as its final path component, so
// the report does not depend on where the sources were built.
[[noreturn]] inline void qbf_assert_fail(const char* condition, const char* file, int line) {
  const char* name = std::strrchr(file, '/');
  name = name ? name + 1 : file;
  std::fflush(stdout);
  std::fprintf(stderr, "Assertion \"%s\" failed: File \"%s\", line %d\n", condition, name, line);
  std::fflush(stderr);
  std::abort();
}

// QASSERT(cond): the report shows the condition as written in the source.
#define QASSERT(cond) \
  ((cond) ? static_cast<void>(0) : qbf_assert_fail(#cond, __FILE__, __LINE__))

// QASSERT_TEXT(cond, text): the same with an explicit report text, for conditions whose
// customary wording differs from the expression that checks them.
#define QASSERT_TEXT(cond, text) \
  ((cond) ? static_cast<void>(0) : qbf_assert_fail(text, __FILE__, __LINE__))

#endif

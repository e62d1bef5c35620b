// Fatal-error reporters of the vexl library and the morvane application. Each writes one line
// to standard error, flushes it and aborts the process. Call them with the name of the
// reporting function and __LINE__, e.g. VEXL_ABORT_LIB ("vexl_add", "...").
#ifndef VEXL_ERROR_H_INCLUDED
#define VEXL_ERROR_H_INCLUDED

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

[[noreturn]] inline void
vexl_fatal_line (const char *tag, const char *func, int line, const char *msg)
{
  std::fprintf (stderr, "[%s] %s at line %d: %s\n", tag, func, line, msg);
  std::fflush (stderr);
  std::abort ();
}

// Library misuse: "[VEXL] func at line N: msg".
[[noreturn]] inline void
vexl_abort_lib (const char *func, int line, const char *msg)
{
  vexl_fatal_line ("VEXL", func, line, msg);
}

// Memory manager: "[vexl_mem] func at line N: msg".
[[noreturn]] inline void
vexl_abort_mem (const char *func, int line, const char *msg)
{
  vexl_fatal_line ("vexl_mem", func, line, msg);
}

// Dependency manager: "[vexl_depman] func at line N: msg".
[[noreturn]] inline void
vexl_abort_depman (const char *func, int line, const char *msg)
{
  vexl_fatal_line ("vexl_depman", func, line, msg);
}

// Application reader: "[VEXL-APP] func at line N: msg" (the messages end in their own newline).
[[noreturn]] inline void
vexl_abort_app_reader (const char *func, int line, const char *msg)
{
  vexl_fatal_line ("VEXL-APP", func, line, msg);
}

// Application's other errors: "vexl-app: " and the formatted message.
[[noreturn]] inline void
print_abort_err (const char *fmt, ...) __attribute__ ((format (printf, 1, 2)));

[[noreturn]] inline void
print_abort_err (const char *fmt, ...)
{
  std::fputs ("vexl-app: ", stderr);
  va_list ap;
  va_start (ap, fmt);
  std::vfprintf (stderr, fmt, ap);
  va_end (ap);
  std::fflush (stderr);
  std::abort ();
}

// Convenience forms that fill in the reporting line.
#define VEXL_ABORT_LIB(func, msg) vexl_abort_lib ((func), __LINE__, (msg))
#define VEXL_ABORT_MEM(func, msg) vexl_abort_mem ((func), __LINE__, (msg))
#define VEXL_ABORT_DEPMAN(func, msg) vexl_abort_depman ((func), __LINE__, (msg))
#define VEXL_ABORT_APP_READER(func, msg) vexl_abort_app_reader ((func), __LINE__, (msg))

// Checks that abort when the condition holds.
#define VEXL_ABORT_LIB_IF(cond, func, msg)                                                     \
  do                                                                                           \
    {                                                                                          \
      if (cond)                                                                                \
        VEXL_ABORT_LIB ((func), (msg));                                                        \
    }                                                                                          \
  while (0)
#define VEXL_ABORT_MEM_IF(cond, func, msg)                                                     \
  do                                                                                           \
    {                                                                                          \
      if (cond)                                                                                \
        VEXL_ABORT_MEM ((func), (msg));                                                        \
    }                                                                                          \
  while (0)
#define VEXL_ABORT_DEPMAN_IF(cond, func, msg)                                                  \
  do                                                                                           \
    {                                                                                          \
      if (cond)                                                                                \
        VEXL_ABORT_DEPMAN ((func), (msg));                                                     \
    }                                                                                          \
  while (0)

#endif

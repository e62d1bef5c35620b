// morvane's certificate file ("--cert=FILE"): checked before the solve, written after an answer
// to a temporary file beside FILE and renamed to FILE once complete.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vexl_app_cert.h"
#include "vexl_error.h"

// The temporary file that exists while it is tried or written ("" when none), for the signal
// handlers; unlink is safe in a handler.
static char cert_writing[VEXL_APP_CERT_PATH];

static bool
ends_with (const char *s, const char *suffix)
{
  size_t n = strlen (s), m = strlen (suffix);
  return n >= m && !strcmp (s + n - m, suffix);
}

const char *
vexl_app_cert_option (VexlAppCert &cert, const char *arg)
{
  const char *name = arg + strlen ("--cert=");
  if (!*name)
    print_abort_err ("expecting a file name after '--cert='!\n\n");
  cert.path = name;
  cert.to_stdout = !strcmp (name, "-");
  cert.binary = !cert.to_stdout && ends_with (name, ".aig");
  cert.in_place = false;
  return vexl_app_cert_library_option (cert);
}

const char *
vexl_app_cert_library_option (const VexlAppCert &cert)
{
  return cert.binary ? "--cert=aig" : "--cert";
}

bool
vexl_app_cert_temp_name (const char *path, pid_t pid, int index, char *out, size_t size)
{
  const char *slash = strrchr (path, '/');
  int dir_len = slash ? (int) (slash - path) + 1 : 0;
  const char *name = slash ? slash + 1 : path;
  int n;
  if (index >= 0)
    n = snprintf (out, size, "%.*s.morvane-%ld-%d-%s", dir_len, path, (long) pid, index, name);
  else
    n = snprintf (out, size, "%.*s.morvane-%ld-%s", dir_len, path, (long) pid, name);
  return n >= 0 && (size_t) n < size;
}

// Creates the temporary file of this process for FILE (a stale one of the same name, left by
// an earlier process of this id, is replaced); returns its descriptor, or -1 with errno.
static int
create_temp (const char *path)
{
  if (!vexl_app_cert_temp_name (path, getpid (), -1, cert_writing, sizeof cert_writing))
    {
      cert_writing[0] = 0;
      errno = ENAMETOOLONG;
      return -1;
    }
  int fd = open (cert_writing, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == EEXIST && !unlink (cert_writing))
    fd = open (cert_writing, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0)
    {
      int error = errno;
      cert_writing[0] = 0;
      errno = error;
    }
  return fd;
}

void
vexl_app_cert_refuse_circuit ()
{
  print_abort_err ("must not use option '--cert' with a QCIR circuit (the certificate would be "
                   "of its clause translation)!\n\n");
}

void
vexl_app_cert_abandon ()
{
  if (cert_writing[0])
    unlink (cert_writing);
  cert_writing[0] = 0;
}

void
vexl_app_cert_check (VexlAppCert &cert, const char *input)
{
  if (!cert.path || cert.to_stdout)
    return;
  struct stat st;
  if (!stat (cert.path, &st))
    {
      if (S_ISDIR (st.st_mode))
        print_abort_err ("certificate file '%s' is a directory!\n\n", cert.path);
      if (access (cert.path, W_OK))
        print_abort_err ("could not write certificate file '%s' (%s)!\n\n", cert.path,
                         strerror (errno));
      struct stat in;
      if (input && !stat (input, &in) && in.st_dev == st.st_dev && in.st_ino == st.st_ino)
        print_abort_err ("certificate file '%s' is the input file!\n\n", cert.path);
      // A device or a pipe is written into as it is: no file beside it is needed.
      cert.in_place = !S_ISREG (st.st_mode);
      if (cert.in_place)
        return;
    }
  int fd = create_temp (cert.path);
  if (fd < 0)
    print_abort_err ("could not write certificate file '%s' (%s)!\n\n", cert.path,
                     strerror (errno));
  close (fd);
  vexl_app_cert_abandon ();
}

// An abort while the certificate is written (the memory limit, say) leaves no temporary file.
static void
abort_handler (int sig)
{
  vexl_app_cert_abandon ();
  signal (sig, SIG_DFL);
}

const char *
vexl_app_cert_reason_prefix (const char *why)
{
  return strncmp (why, "no certificate", strlen ("no certificate")) ? "no certificate: " : "";
}

// Writes the certificate to out; false (with the message printed) when none was written.
static bool
write_to (Vexl *vexl, FILE *out, const char *name)
{
  const char *why = vexl_write_certificate (vexl, out);
  if (why)
    {
      fprintf (stderr, "vexl-app: %s%s\n", vexl_app_cert_reason_prefix (why), why);
      return false;
    }
  if (fflush (out) || ferror (out))
    {
      fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n", name,
               strerror (errno));
      return false;
    }
  return true;
}

void
vexl_app_cert_write (Vexl *vexl, const VexlAppCert &cert, int result)
{
  if (!cert.path || (result != VEXL_RESULT_SAT && result != VEXL_RESULT_UNSAT))
    return;
  fflush (stdout);
  if (cert.to_stdout)
    write_to (vexl, stdout, "standard output");
  else if (cert.in_place)
    {
      if (FILE *out = fopen (cert.path, "w"))
        {
          write_to (vexl, out, cert.path);
          fclose (out);
        }
      else
        fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n", cert.path,
                 strerror (errno));
    }
  else
    {
      int fd = create_temp (cert.path);
      FILE *out = fd >= 0 ? fdopen (fd, "w") : nullptr;
      if (!out)
        {
          fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n", cert.path,
                   strerror (errno));
          if (fd >= 0)
            close (fd);
          vexl_app_cert_abandon ();
        }
      else
        {
          signal (SIGABRT, abort_handler);
          bool written = write_to (vexl, out, cert.path);
          if (fclose (out) && written)
            {
              fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n",
                       cert.path, strerror (errno));
              written = false;
            }
          if (written && rename (cert_writing, cert.path))
            {
              fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n",
                       cert.path, strerror (errno));
              written = false;
            }
          if (written)
            cert_writing[0] = 0;
          vexl_app_cert_abandon ();
          signal (SIGABRT, SIG_DFL);
        }
    }
  fflush (stderr);
}

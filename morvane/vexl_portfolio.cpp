// morvane's portfolio ("--portfolio[=N]"): N worker processes, each this program run with one
// configuration of the table below on the same input; the first worker that answers SAT or
// UNSAT wins, the parent ends the others and repeats the winner's output as its own.
//
// A worker is this very program started afresh (fork, then exec of /proc/self/exe) with the
// row's options, the options given with "--portfolio" and the input: so its output is by
// construction what that configuration prints alone, and nothing of the parent's state (its
// memory, handlers, buffers) reaches it. The exec costs about a millisecond per worker.
// Its standard output and error go to anonymous files of the parent, which copies the winner's
// at the end; standard input (or an input that is no regular file, a pipe say) is spooled
// into such a file first, so that every worker reads it from the start as its standard input
// (such an input is read once: no worker gets its name).
//
// Before any worker starts, each row is tried with the user's options in a child process of
// its own (fork only): the options configured as the worker configures them and a solve of a
// two-variable formula, through vexl.h as any client. A row whose trial ends in a refusal is
// left out, with one line naming it, and the next row of the table takes its place.
//
// No worker outlives the parent: the parent blocks the signals it waits for before the first
// fork and takes them one at a time (sigtimedwait), ending every worker on any of them, and
// each worker asks the kernel for SIGKILL when the parent dies (even by SIGKILL).
//
// With "--cert=FILE" each worker writes its certificate to a file of its own beside FILE (the
// parent's temporary name of FILE and the worker's index, see vexl_app_cert.h), which the
// worker itself writes through its own temporary file; the winner's file is renamed to FILE
// and every other one removed once the workers are reaped, with the temporary file of a
// worker killed while it wrote. With "--cert=-" the certificate follows the answer on the
// winner's standard output. The trials configure the library's certificate option and write
// the certificate of their formula, so that a row that cannot give one is left out.
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "vexl.h"
#include "vexl_app_cert.h"
#include "vexl_error.h"
#include "vexl_portfolio.h"

/* ------------------------------------------------------------------------------------------
 * The table: the configurations in the order they are started, with the reason each is
 * there (doc/portfolio.md lists them the same way). "--portfolio=N" runs the first N rows.
 * ---------------------------------------------------------------------------------------- */

struct PortfolioRow
{
  const char *options; // blank-separated options of the configuration ("" for the defaults)
  const char *reason;
};

static const PortfolioRow portfolio_table[] = {
  { "--engine=abstraction --preprocess",
    "solves the most formulas of the corpus alone (155 of 246 at 10 s); clausal abstraction "
    "wins the families the search loses (modal K, parity, circuit equivalence)" },
  { "--long-dist-res --preprocess",
    "153 alone, the crafted families (equality, KBKF) in milliseconds; with row 1 every "
    "corpus formula that any row solves (163)" },
  { "--preprocess",
    "151 alone, the search without long-distance resolution: another course of it" },
  { "--preprocess --dep-man=qdag",
    "151 alone, the standard dependency scheme after preprocessing" },
  { "--preprocess --irestart-dist-init=1000 --orestart-dist-init=100",
    "149 alone, preprocessing with rare restarts: another course of the same search" },
  { "--engine=abstraction",
    "130 alone, clausal abstraction on the formula as given" },
  { "",
    "125 alone, the search on the formula as given" },
  { "--dep-man=qdag",
    "125 alone, the standard dependency scheme on the formula as given" },
};

#define PORTFOLIO_ROWS ((int) (sizeof portfolio_table / sizeof portfolio_table[0]))

// How long the parent waits for a worker to leave on SIGTERM before it sends SIGKILL.
#define PORTFOLIO_GRACE 0.2

/* ------------------------------------------------------------------------------------------
 * Workers.
 * ---------------------------------------------------------------------------------------- */

namespace
{

struct Worker
{
  const PortfolioRow *row;
  char name[256];  // "morvane" and the row's options, as printed
  char **argv;     // the command line it runs
  size_t argv_size;
  char *words;     // the row's options split into words, which argv points into
  pid_t pid;       // 0 when not running (never started, or reaped)
  int out_fd;      // its standard output, an anonymous file
  int err_fd;      // its standard error, an anonymous file
  int status;      // wait status once reaped
  bool stopped;    // ended by the parent
  double seconds;  // when it ended, from the portfolio's start
  pid_t started;   // the process it ran as (its certificate's temporary file is named by it)
  char cert_option[VEXL_APP_CERT_PATH + 8]; // "--cert=" and its own file, with "--cert=FILE"
};

// A failure line kept back: while every worker that ended so far failed, the input may be at
// fault, and then the parent's own reader reports it once instead of once per worker.
#define PORTFOLIO_REPORT 640

struct Portfolio
{
  VexlMemMan *mm;
  Worker *workers;
  int count;       // workers started or tried
  int running;     // workers not reaped yet
  int verbosity;   // "-v" given
  bool progress;   // "--progress" given: the parent's own status lines
  double start;
  sigset_t waited; // the signals the parent takes with sigtimedwait
  bool holding;    // failure lines are kept back (nothing but failures so far)
  int held;        // failure lines kept back, in the order the workers ended
  char (*reports)[PORTFOLIO_REPORT];
  VexlAppCert cert; // "--cert=FILE" (path null without it)
};

double
now ()
{
  struct timespec ts;
  clock_gettime (CLOCK_MONOTONIC, &ts);
  return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

bool
is_digits (const char *s)
{
  if (!*s)
    return false;
  for (; *s; s++)
    if (*s < '0' || *s > '9')
      return false;
  return true;
}

bool
starts_with (const char *s, const char *prefix)
{
  return !strncmp (s, prefix, strlen (prefix));
}

// An anonymous file for a worker's output or the spooled input, closed on exec.
int
anonymous_file (const char *name)
{
  int fd = memfd_create (name, MFD_CLOEXEC);
  if (fd < 0)
    fd = open ("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0)
    print_abort_err ("could not create a file for the portfolio (%s)!\n\n", strerror (errno));
  return fd;
}

void
write_all (int fd, const char *buf, size_t size)
{
  while (size)
    {
      ssize_t n = write (fd, buf, size);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      buf += n;
      size -= (size_t) n;
    }
}

// Copies the whole of file from to the descriptor to.
void
copy_file (int from, int to)
{
  char buf[1 << 16];
  off_t at = 0;
  for (;;)
    {
      ssize_t n = pread (from, buf, sizeof buf, at);
      if (n < 0 && errno == EINTR)
        continue;
      if (n <= 0)
        return;
      write_all (to, buf, (size_t) n);
      at += n;
    }
}

// The last non-empty line of a worker's standard error (its fatal message, if any) into line.
void
last_line (int fd, char *line, size_t size)
{
  char buf[4096];
  line[0] = 0;
  struct stat st;
  if (fstat (fd, &st) || st.st_size <= 0)
    return;
  off_t at = st.st_size > (off_t) sizeof buf ? st.st_size - (off_t) sizeof buf : 0;
  ssize_t n = pread (fd, buf, sizeof buf, at);
  if (n <= 0)
    return;
  ssize_t end = n;
  while (end > 0 && (buf[end - 1] == '\n' || buf[end - 1] == ' '))
    end--;
  ssize_t begin = end;
  while (begin > 0 && buf[begin - 1] != '\n')
    begin--;
  size_t len = (size_t) (end - begin) < size - 1 ? (size_t) (end - begin) : size - 1;
  memcpy (line, buf + begin, len);
  line[len] = 0;
}

bool
is_memory_message (const char *line)
{
  return strstr (line, "mem-limit exceeded") || strstr (line, "std::bad_alloc")
         || strstr (line, "out of memory");
}

// The child's side of a start: die with the parent, take the spooled input (if any) as
// standard input and the two files as standard output and error, restore the signal mask,
// and become the configuration.
[[noreturn]] void
run_worker (const Worker &w, pid_t parent, int spool_fd, const sigset_t *mask)
{
  prctl (PR_SET_PDEATHSIG, SIGKILL);
  // The parent may have died before the request took effect.
  if (getppid () != parent)
    _exit (127);
  if (spool_fd >= 0)
    {
      // A description of its own, read from the start whatever the other workers read.
      char path[64];
      snprintf (path, sizeof path, "/proc/self/fd/%d", spool_fd);
      int in = open (path, O_RDONLY);
      if (in < 0 || dup2 (in, 0) < 0)
        _exit (127);
      close (in);
    }
  if (dup2 (w.out_fd, 1) < 0 || dup2 (w.err_fd, 2) < 0)
    _exit (127);
  sigprocmask (SIG_SETMASK, mask, nullptr);
  execv ("/proc/self/exe", w.argv);
  dprintf (2, "portfolio: could not run /proc/self/exe: %s\n", strerror (errno));
  _exit (127);
}

// Prints the failure lines kept back, and from here on each one as it comes.
void
release_reports (Portfolio &p)
{
  if (!p.holding)
    return;
  p.holding = false;
  for (int i = 0; i < p.held; i++)
    fputs (p.reports[i], stderr);
  fflush (stderr);
}

// Reaps every worker that has ended, without waiting; returns the first one that answered
// (exit status 10 or 20) unless winner already holds one. Workers that end otherwise are
// reported: a failure always, an unknown answer with "-v".
Worker *
reap (Portfolio &p, Worker *winner, Worker **unknown)
{
  int status;
  pid_t pid;
  while ((pid = waitpid (-1, &status, WNOHANG)) > 0)
    {
      Worker *w = nullptr;
      for (int i = 0; i < p.count && !w; i++)
        if (p.workers[i].pid == pid)
          w = p.workers + i;
      if (!w)
        continue;
      w->pid = 0;
      w->status = status;
      w->seconds = now () - p.start;
      p.running--;
      if (w->stopped)
        continue;
      if (WIFEXITED (status) && (WEXITSTATUS (status) == 10 || WEXITSTATUS (status) == 20))
        {
          release_reports (p);
          if (!winner)
            winner = w;
          continue;
        }
      if (WIFEXITED (status) && WEXITSTATUS (status) == 0)
        {
          release_reports (p);
          *unknown = w;
          if (p.verbosity)
            fprintf (stderr, "portfolio: %s ended without an answer after %.2f s\n", w->name,
                     w->seconds);
          continue;
        }
      // The last line of its standard error says why, when the worker itself ended.
      char line[512], why[64];
      last_line (w->err_fd, line, sizeof line);
      bool own_end = !WIFSIGNALED (status) || WTERMSIG (status) == SIGABRT;
      if (!own_end && !is_memory_message (line))
        line[0] = 0;
      if (is_memory_message (line))
        snprintf (why, sizeof why, "ran out of memory");
      else if (WIFSIGNALED (status))
        snprintf (why, sizeof why, "killed by signal %d, %s", WTERMSIG (status),
                  strsignal (WTERMSIG (status)));
      else
        snprintf (why, sizeof why, "exit status %d", WEXITSTATUS (status));
      char *report = p.reports[p.held];
      snprintf (report, PORTFOLIO_REPORT, "portfolio: %s failed after %.2f s (%s)%s%s\n",
                w->name, w->seconds, why, line[0] ? ": " : "", line);
      p.held++;
      if (!p.holding)
        {
          fputs (report, stderr);
          fflush (stderr);
        }
    }
  return winner;
}

// Waits for a signal of the waited set until the time left runs out (forever when negative);
// returns the signal, or 0 when the time ran out.
int
wait_signal (const Portfolio &p, double left)
{
  for (;;)
    {
      siginfo_t info;
      int sig;
      if (left < 0)
        sig = sigwaitinfo (&p.waited, &info);
      else
        {
          struct timespec ts;
          ts.tv_sec = (time_t) left;
          ts.tv_nsec = (long) ((left - (double) ts.tv_sec) * 1e9);
          sig = sigtimedwait (&p.waited, &info, &ts);
        }
      if (sig > 0)
        return sig;
      if (errno == EAGAIN)
        return 0;
    }
}

// Ends every running worker: SIGTERM, SIGKILL to those still there after the grace, and
// every one reaped. Signals that come meanwhile change nothing: the run is ending.
void
end_workers (Portfolio &p)
{
  for (int i = 0; i < p.count; i++)
    if (p.workers[i].pid > 0)
      {
        p.workers[i].stopped = true;
        kill (p.workers[i].pid, SIGTERM);
      }
  Worker *none = nullptr;
  double until = now () + PORTFOLIO_GRACE;
  while (p.running > 0)
    {
      reap (p, nullptr, &none);
      double left = until - now ();
      if (p.running == 0 || left <= 0)
        break;
      wait_signal (p, left);
    }
  for (int i = 0; i < p.count; i++)
    if (p.workers[i].pid > 0)
      kill (p.workers[i].pid, SIGKILL);
  for (int i = 0; i < p.count; i++)
    if (p.workers[i].pid > 0)
      {
        int status;
        while (waitpid (p.workers[i].pid, &status, 0) < 0 && errno == EINTR)
          ;
        p.workers[i].pid = 0;
        p.running--;
      }
}

int
number_of_cores ()
{
  cpu_set_t set;
  if (!sched_getaffinity (0, sizeof set, &set))
    return CPU_COUNT (&set);
  long n = sysconf (_SC_NPROCESSORS_ONLN);
  return n > 0 ? (int) n : 1;
}

// Splits the row's options into words of copy (strlen (options) + 1 bytes) at argv.
int
split_options (const char *options, char *copy, char **argv)
{
  memcpy (copy, options, strlen (options) + 1);
  int n = 0;
  for (char *s = strtok (copy, " "); s; s = strtok (nullptr, " "))
    argv[n++] = s;
  return n;
}

// The exit status of a trial whose configuration takes the options but gives no certificate.
#define TRIAL_NO_CERT 3

// The trial of a configuration, in a child process: the row's options, then the user's ones,
// then "--pre-witness" for "--qdo", configured as a worker's single run configures them
// (a refusal in its words), and a solve of a formula that reaches the search's checks of
// option combinations: forall x1 exists x2, (x1 x2) (x1 -x2), false. Whatever the library
// refuses, at the configuration or at the solve, ends the child; its last line says why.
[[noreturn]] void
run_trial (char **options, bool qdo, bool cert, int out_fd)
{
  prctl (PR_SET_PDEATHSIG, SIGKILL);
  if (dup2 (out_fd, 1) < 0 || dup2 (out_fd, 2) < 0)
    _exit (127);
  Vexl *vexl = vexl_create ();
  for (char **option = options; *option; option++)
    if (strcmp (*option, "--qdo"))
      if (const char *err = vexl_configure (vexl, *option))
        print_abort_err ("%s!\n\n", err);
  // The pairs of options judged on the final configuration, as a single run judges them.
  if (const char *err = vexl_check_configuration (vexl))
    print_abort_err ("%s!\n\n", err);
  if (qdo)
    vexl_configure (vexl, "--pre-witness");
  vexl_new_scope (vexl, VEXL_QTYPE_FORALL);
  vexl_add (vexl, 1);
  vexl_add (vexl, 0);
  vexl_new_scope (vexl, VEXL_QTYPE_EXISTS);
  vexl_add (vexl, 2);
  vexl_add (vexl, 0);
  static const LitID clauses[] = { 1, 2, 0, 1, -2, 0 };
  for (LitID lit : clauses)
    vexl_add (vexl, lit);
  VexlResult result = vexl_sat (vexl);
  // The certificate of that answer, where one is asked for: a row that gives none is left out.
  if (cert && (result == VEXL_RESULT_SAT || result == VEXL_RESULT_UNSAT))
    {
      FILE *sink = fopen ("/dev/null", "w");
      const char *why = sink ? vexl_write_certificate (vexl, sink) : nullptr;
      if (sink)
        fclose (sink);
      if (why)
        {
          printf ("vexl-app: %s%s\n", vexl_app_cert_reason_prefix (why), why);
          fflush (stdout);
          _exit (TRIAL_NO_CERT);
        }
    }
  vexl_delete (vexl);
  _exit (0);
}

// A trial under way: its process and its output.
struct Trial
{
  pid_t pid; // -1 when none could be started
  int out_fd;
};

// Starts the trial of a configuration (see run_trial).
Trial
start_trial (VexlMemMan *mm, const char *row_options, char **common, int num_common, bool qdo,
             bool cert)
{
  size_t len = strlen (row_options);
  size_t options_size = (len / 2 + 1 + (size_t) num_common + 1) * sizeof (char *);
  char **options = (char **) vexl_malloc (mm, options_size);
  char *words = (char *) vexl_malloc (mm, len + 1);
  int n = split_options (row_options, words, options);
  for (int j = 0; j < num_common; j++)
    options[n++] = common[j];
  options[n] = nullptr;
  Trial trial;
  trial.out_fd = anonymous_file ("morvane-trial");
  fflush (stdout);
  fflush (stderr);
  trial.pid = fork ();
  if (trial.pid == 0)
    run_trial (options, qdo, cert, trial.out_fd);
  vexl_free (mm, words, len + 1);
  vexl_free (mm, options, options_size);
  return trial;
}

// What a trial found: the configuration takes the options (and gives a certificate where one
// is asked for), refuses them, or takes them and gives no certificate.
enum TrialOutcome
{
  TRIAL_TAKEN,
  TRIAL_REFUSED,
  TRIAL_UNCERTIFIED
};

// Waits for a trial: TRIAL_TAKEN when the configuration takes the options; otherwise why holds
// the child's last line, and its whole output is copied to standard error when show is set.
TrialOutcome
finish_trial (Trial trial, bool show, char *why, size_t size)
{
  int status = 0;
  while (trial.pid > 0 && waitpid (trial.pid, &status, 0) < 0 && errno == EINTR)
    ;
  bool uncertified = trial.pid > 0 && WIFEXITED (status) && WEXITSTATUS (status) == TRIAL_NO_CERT;
  // Without a trial (no process to spare) the worker itself reports what goes wrong.
  bool taken = trial.pid < 0 || (WIFEXITED (status) && WEXITSTATUS (status) == 0);
  if (!taken)
    {
      last_line (trial.out_fd, why, size);
      if (show)
        copy_file (trial.out_fd, 2);
    }
  close (trial.out_fd);
  if (!taken && !why[0] && WIFSIGNALED (status))
    snprintf (why, size, "its trial was killed by signal %d", WTERMSIG (status));
  else if (!taken && !why[0])
    snprintf (why, size, "its trial ended with exit status %d", WEXITSTATUS (status));
  return taken ? TRIAL_TAKEN : uncertified ? TRIAL_UNCERTIFIED : TRIAL_REFUSED;
}

/* ------------------------------------------------------------------------------------------
 * Certificates.
 * ---------------------------------------------------------------------------------------- */

bool
is_cert_option (const char *option)
{
  return !strcmp (option, "--cert") || !strcmp (option, "--cert=aig");
}

// The file worker 'index' writes its certificate to: beside FILE under the parent's temporary
// name of FILE and the index; for a FILE written in place (a device, a pipe) in the folder of
// temporary files, whence it is copied.
bool
worker_cert_file (const Portfolio &p, int index, char *out, size_t size)
{
  if (!p.cert.in_place)
    return vexl_app_cert_temp_name (p.cert.path, getpid (), index, out, size);
  const char *tmp = getenv ("TMPDIR");
  const char *slash = strrchr (p.cert.path, '/');
  char inside[VEXL_APP_CERT_PATH];
  int n = snprintf (inside, sizeof inside, "%s/%s", tmp && *tmp ? tmp : "/tmp",
                    slash ? slash + 1 : p.cert.path);
  return n >= 0 && (size_t) n < sizeof inside
         && vexl_app_cert_temp_name (inside, getpid (), index, out, size);
}

void
worker_cert_option (const Portfolio &p, int index, Worker &w)
{
  if (p.cert.to_stdout)
    {
      snprintf (w.cert_option, sizeof w.cert_option, "--cert=-");
      return;
    }
  char file[VEXL_APP_CERT_PATH];
  if (!worker_cert_file (p, index, file, sizeof file))
    print_abort_err ("certificate file name '%s' is too long!\n\n", p.cert.path);
  snprintf (w.cert_option, sizeof w.cert_option, "--cert=%s", file);
}

// Copies the file at 'from' into 'to' (which is written into as it is); false with errno.
bool
copy_into (const char *from, const char *to)
{
  int in = open (from, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  int out = open (to, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (out < 0)
    {
      close (in);
      return false;
    }
  copy_file (in, out);
  close (in);
  return !close (out);
}

// Whether the worker that answered left its certificate file.
bool
has_certificate (const Portfolio &p, const Worker *w)
{
  char file[VEXL_APP_CERT_PATH];
  return worker_cert_file (p, (int) (w - p.workers), file, sizeof file) && !access (file, F_OK);
}

// The first worker, in the order they ended, that answered with a certificate; null if none.
Worker *
certified_answer (Portfolio &p)
{
  Worker *first = nullptr;
  for (int i = 0; i < p.count; i++)
    {
      Worker *w = p.workers + i;
      if (!w->pid && w->started && !w->stopped && WIFEXITED (w->status)
          && (WEXITSTATUS (w->status) == 10 || WEXITSTATUS (w->status) == 20)
          && has_certificate (p, w) && (!first || w->seconds < first->seconds))
        first = w;
    }
  return first;
}

// Once every worker is reaped: the winner's certificate (if it wrote one) becomes FILE; the
// files of all other workers, and the temporary file of a worker killed while it wrote, are
// removed.
void
finish_certificates (Portfolio &p, const Worker *winner)
{
  if (!p.cert.path || p.cert.to_stdout)
    return;
  for (int i = 0; i < p.count; i++)
    {
      const Worker &w = p.workers[i];
      char file[VEXL_APP_CERT_PATH], temp[VEXL_APP_CERT_PATH];
      if (!worker_cert_file (p, i, file, sizeof file))
        continue;
      if (w.started && vexl_app_cert_temp_name (file, w.started, -1, temp, sizeof temp))
        unlink (temp);
      if (&w == winner && !access (file, F_OK))
        {
          bool moved = p.cert.in_place ? copy_into (file, p.cert.path)
                                       : !rename (file, p.cert.path);
          if (!moved)
            fprintf (stderr, "vexl-app: no certificate: could not write '%s' (%s)\n",
                     p.cert.path, strerror (errno));
        }
      unlink (file);
    }
  fflush (stderr);
}

} // namespace

/* ------------------------------------------------------------------------------------------
 * The run.
 * ---------------------------------------------------------------------------------------- */

bool
vexl_portfolio_requested (int argc, char **argv)
{
  for (int i = 1; i < argc; i++)
    if (!strcmp (argv[i], "--portfolio") || starts_with (argv[i], "--portfolio="))
      return true;
  return false;
}

int
vexl_portfolio_main (int argc, char **argv)
{
  // Usage and version texts come from a single run, the portfolio options left out.
  for (int i = 1; i < argc; i++)
    if (!strcmp (argv[i], "-h") || !strcmp (argv[i], "--help") || !strcmp (argv[i], "--version"))
      {
        int n = 0;
        for (int j = 0; j < argc; j++)
          if (strcmp (argv[j], "--portfolio") && !starts_with (argv[j], "--portfolio="))
            argv[n++] = argv[j];
        argv[n] = nullptr;
        return vexl_main (n, argv);
      }

  Portfolio p = {};
  p.mm = vexl_create_mem_man ();
  p.start = now ();

  // The options: those of the portfolio, the time limit and the input stay with the parent;
  // every other one goes to every worker, after the row's own. They are checked here, in the
  // words of a single run, so that a bad one stops the run before any worker starts.
  char **common = (char **) vexl_malloc (p.mm, (size_t) argc * sizeof (char *));
  int num_common = 0, wanted = 0;
  int32_t max_time = 0;
  bool qdo = false;
  const char *in_filename = nullptr;
  FILE *in_file = stdin;
  Vexl *check = vexl_create ();
  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (!strcmp (arg, "--portfolio"))
        wanted = 0;
      else if (starts_with (arg, "--portfolio="))
        {
          // Any positive number: one above the table's length runs the whole table.
          const char *digits = arg + strlen ("--portfolio=");
          if (!is_digits (digits))
            print_abort_err ("expecting a positive number after '--portfolio='!\n\n");
          wanted = 0;
          for (const char *d = digits; *d && wanted <= PORTFOLIO_ROWS; d++)
            wanted = wanted * 10 + (*d - '0');
          if (!wanted)
            print_abort_err ("expecting a positive number after '--portfolio='!\n\n");
        }
      else if (starts_with (arg, "--trace") || !strcmp (arg, "--pretty-print")
               || !strcmp (arg, "--deps-only") || !strcmp (arg, "--print-deps")
               || !strcmp (arg, "--dump-dep-graph") || !strcmp (arg, "--qdag-print-deps-by-search"))
        print_abort_err ("must not use option '%s' with option '--portfolio'!\n\n", arg);
      else if (is_digits (arg))
        max_time = vexl_app_parse_max_time (arg);
      else if (!strcmp (arg, "--cert") || starts_with (arg, "--cert="))
        {
          // The library's option goes to the trials; each worker gets a file of its own.
          if (!arg[6])
            print_abort_err ("expecting a file name after '--cert='!\n\n");
          const char *option = vexl_app_cert_option (p.cert, arg);
          common[num_common++] = (char *) option;
          if (const char *err = vexl_configure (check, option))
            print_abort_err ("%s!\n\n", err);
        }
      else if (arg[0] == '-')
        {
          common[num_common++] = argv[i];
          if (!strcmp (arg, "--qdo"))
            qdo = true;
          else if (const char *err = vexl_configure (check, arg))
            print_abort_err ("%s!\n\n", err);
          else if (!strcmp (arg, "-v"))
            p.verbosity++;
          else if (!strcmp (arg, "--progress"))
            p.progress = true;
        }
      else
        {
          if (in_filename)
            print_abort_err ("unknown option '%s'!\n\n", arg);
          in_filename = arg;
          if (DIR *dir = opendir (arg))
            {
              closedir (dir);
              print_abort_err ("input file '%s' is a directory!\n\n", arg);
            }
          in_file = fopen (arg, "r");
          if (!in_file)
            print_abort_err ("could not open input file '%s'!\n\n", arg);
        }
    }
  if (const char *err = vexl_check_configuration (check))
    print_abort_err ("%s!\n\n", err);
  vexl_delete (check);
  vexl_app_cert_check (p.cert, in_filename);
  bool cert = p.cert.path != nullptr;

  int count = wanted ? wanted : number_of_cores ();
  if (count > PORTFOLIO_ROWS)
    count = PORTFOLIO_ROWS;

  // The rows that take the user's options, in the table's order: one that refuses them is
  // left out and named, and the next row takes its place. With no row left, the run is
  // refused as a single run with these options refuses it.
  signal (SIGCHLD, SIG_DFL);
  const PortfolioRow **rows
      = (const PortfolioRow **) vexl_malloc (p.mm, PORTFOLIO_ROWS * sizeof (PortfolioRow *));
  int num_rows = 0;
  // The lines that name the rows left out are printed once a row remains.
  size_t refusals_size = PORTFOLIO_ROWS * (size_t) PORTFOLIO_REPORT;
  char (*refusals)[PORTFOLIO_REPORT]
      = (char (*)[PORTFOLIO_REPORT]) vexl_malloc (p.mm, refusals_size);
  char first_refusal[PORTFOLIO_REPORT];
  int num_refusals = 0;
  // Rows that take the options but give no certificate: they fill the places that the rows
  // giving one leave (in the table's order), with a line that says so.
  const PortfolioRow *uncertified[PORTFOLIO_ROWS];
  char uncertified_why[PORTFOLIO_ROWS][512];
  int num_uncertified = 0;
  // The trials run side by side, as many at a time as rows are still wanted.
  Trial trials[PORTFOLIO_ROWS];
  for (int next = 0; next < PORTFOLIO_ROWS && num_rows < count;)
    {
      int first = next;
      for (; next < PORTFOLIO_ROWS && next - first < count - num_rows; next++)
        trials[next]
            = start_trial (p.mm, portfolio_table[next].options, common, num_common, qdo, cert);
      for (int i = first; i < next; i++)
        {
          const PortfolioRow *row = portfolio_table + i;
          char why[512];
          TrialOutcome outcome = finish_trial (trials[i], false, why, sizeof why);
          if (outcome == TRIAL_TAKEN)
            {
              rows[num_rows++] = row;
              continue;
            }
          if (outcome == TRIAL_UNCERTIFIED)
            {
              snprintf (uncertified_why[num_uncertified], sizeof uncertified_why[0], "%s", why);
              uncertified[num_uncertified++] = row;
              continue;
            }
          if (!num_refusals)
            snprintf (first_refusal, sizeof first_refusal, "%s\n", why);
          snprintf (refusals[num_refusals++], PORTFOLIO_REPORT,
                    "portfolio: leaving out morvane%s%s: %s\n", row->options[0] ? " " : "",
                    row->options, why);
        }
    }
  for (int i = 0; i < num_uncertified; i++)
    {
      const PortfolioRow *row = uncertified[i];
      bool used = num_rows < count;
      if (used)
        rows[num_rows++] = row;
      snprintf (refusals[num_refusals++], PORTFOLIO_REPORT, "portfolio: %s morvane%s%s: %s\n",
                used ? "no certificate from" : "leaving out", row->options[0] ? " " : "",
                row->options, uncertified_why[i]);
    }
  if (!num_rows)
    {
      char why[512];
      Trial alone = start_trial (p.mm, "", common, num_common, qdo, cert);
      if (finish_trial (alone, true, why, sizeof why) == TRIAL_TAKEN)
        fputs (first_refusal, stderr);
      fflush (stderr);
      abort ();
    }
  for (int i = 0; i < num_refusals; i++)
    fputs (refusals[i], stderr);
  fflush (stderr);
  vexl_free (p.mm, refusals, refusals_size);
  count = num_rows;
  p.holding = true;
  p.reports = (char (*)[PORTFOLIO_REPORT]) vexl_malloc (p.mm, (size_t) count * PORTFOLIO_REPORT);

  // A regular file each worker opens by its name; anything else (standard input, a pipe) is
  // read once into a file that each worker reads from the start.
  int spool_fd = -1;
  struct stat st;
  if (!in_filename || fstat (fileno (in_file), &st) || !S_ISREG (st.st_mode))
    {
      spool_fd = anonymous_file ("morvane-input");
      char buf[1 << 16];
      size_t n;
      while ((n = fread (buf, 1, sizeof buf, in_file)) > 0)
        write_all (spool_fd, buf, n);
      if (ferror (in_file))
        print_abort_err ("could not read %s!\n\n", in_filename ? in_filename : "standard input");
    }
  if (in_filename)
    fclose (in_file);

  // The signals the parent answers: the ones a single run handles, and SIGHUP unless it is
  // ignored (as a single run leaves it). Blocked from here on, taken by sigtimedwait.
  sigemptyset (&p.waited);
  sigaddset (&p.waited, SIGCHLD);
  sigaddset (&p.waited, SIGINT);
  sigaddset (&p.waited, SIGTERM);
  sigaddset (&p.waited, SIGALRM);
  sigaddset (&p.waited, SIGXCPU);
  struct sigaction hup;
  if (!sigaction (SIGHUP, nullptr, &hup) && hup.sa_handler != SIG_IGN)
    sigaddset (&p.waited, SIGHUP);
  sigset_t old_mask;
  sigprocmask (SIG_BLOCK, &p.waited, &old_mask);

  p.workers = (Worker *) vexl_malloc (p.mm, (size_t) count * sizeof (Worker));
  memset (p.workers, 0, (size_t) count * sizeof (Worker));
  pid_t parent = getpid ();
  fflush (stdout);
  fflush (stderr);
  for (int i = 0; i < count; i++)
    {
      Worker &w = p.workers[i];
      w.row = rows[i];
      snprintf (w.name, sizeof w.name, "morvane%s%s", w.row->options[0] ? " " : "",
                w.row->options);
      size_t len = strlen (w.row->options);
      w.argv_size = (2 + len / 2 + 1 + (size_t) num_common + 1) * sizeof (char *);
      w.argv = (char **) vexl_malloc (p.mm, w.argv_size);
      w.words = (char *) vexl_malloc (p.mm, len + 1);
      int n = 0;
      w.argv[n++] = argv[0];
      n += split_options (w.row->options, w.words, w.argv + n);
      if (cert)
        worker_cert_option (p, i, w);
      for (int j = 0; j < num_common; j++)
        w.argv[n++] = cert && is_cert_option (common[j]) ? w.cert_option : common[j];
      // A spooled input comes as standard input: its name may be a pipe already emptied.
      if (in_filename && spool_fd < 0)
        w.argv[n++] = (char *) in_filename;
      w.argv[n] = nullptr;
      w.out_fd = anonymous_file ("morvane-worker-stdout");
      w.err_fd = anonymous_file ("morvane-worker-stderr");
      p.count++;
      pid_t pid = fork ();
      if (pid == 0)
        run_worker (w, parent, spool_fd, &old_mask);
      if (pid < 0)
        {
          fprintf (stderr, "portfolio: %s failed: could not start it (%s)\n", w.name,
                   strerror (errno));
          continue;
        }
      w.pid = pid;
      w.started = pid;
      p.running++;
      if (p.verbosity)
        fprintf (stderr, "portfolio: worker %d runs %s\n", (int) pid, w.name);
    }
  fflush (stderr);

  // The first answer wins; the time limit covers the whole run.
  Worker *winner = nullptr, *unknown = nullptr;
  // With "--cert=FILE", an answer without a certificate waits as long again as it took (at
  // least a second, within the time limit) for one with a certificate, and wins after that.
  Worker *uncertified_answer = nullptr;
  double uncertified_until = 0;
  bool cert_files = cert && !p.cert.to_stdout;
  int stop_signal = 0;
  double deadline = max_time ? (double) max_time : -1;
  // "--progress": the parent's own line after 1, 3, 7, 15 ... seconds, then every minute.
  double progress_gap = 1.0;
  double next_progress = progress_gap;
  while (p.running > 0)
    {
      winner = reap (p, winner, &unknown);
      if (winner && cert_files && !has_certificate (p, winner))
        {
          if (!uncertified_answer)
            {
              uncertified_answer = winner;
              uncertified_until = winner->seconds + (winner->seconds > 1 ? winner->seconds : 1);
            }
          winner = certified_answer (p);
        }
      if (winner || p.running == 0)
        break;
      double elapsed = now () - p.start;
      double left = -1;
      if (uncertified_answer)
        {
          left = uncertified_until - elapsed;
          if (left <= 0)
            break;
        }
      if (max_time)
        {
          if (deadline - elapsed <= 0)
            {
              stop_signal = uncertified_answer ? 0 : SIGALRM;
              break;
            }
          if (left < 0 || deadline - elapsed < left)
            left = deadline - elapsed;
        }
      if (p.progress)
        {
          if (elapsed >= next_progress)
            {
              fprintf (stderr, "portfolio: progress: %.1f s, %d of %d workers running\n",
                       elapsed, p.running, p.count);
              fflush (stderr);
              progress_gap = progress_gap * 2 < 60 ? progress_gap * 2 : 60;
              next_progress = (next_progress + progress_gap > elapsed ? next_progress : elapsed)
                              + progress_gap;
            }
          double to_progress = next_progress - elapsed;
          if (left < 0 || to_progress < left)
            left = to_progress;
        }
      int sig = wait_signal (p, left);
      if (sig && sig != SIGCHLD)
        {
          // An answer is there: it wins, as a single run that is stopped while it writes.
          stop_signal = uncertified_answer ? 0 : sig;
          break;
        }
    }
  if (!winner)
    winner = uncertified_answer;

  int result = VEXL_RESULT_UNKNOWN;
  if (winner)
    {
      // The others are told to stop first, so that they leave while the output is written.
      for (int i = 0; i < p.count; i++)
        if (p.workers[i].pid > 0)
          {
            p.workers[i].stopped = true;
            kill (p.workers[i].pid, SIGTERM);
          }
      result = WEXITSTATUS (winner->status);
      fprintf (stderr, "portfolio: %s answered %s after %.2f s\n", winner->name,
               result == VEXL_RESULT_SAT ? "SAT" : "UNSAT", winner->seconds);
      fflush (stderr);
      copy_file (winner->err_fd, 2);
      copy_file (winner->out_fd, 1);
      end_workers (p);
      finish_certificates (p, winner);
    }
  else if (stop_signal)
    {
      release_reports (p);
      end_workers (p);
      finish_certificates (p, nullptr);
      if (stop_signal == SIGALRM || stop_signal == SIGXCPU)
        fputs ("\n\n SIGALRM RECEIVED\n\n", stderr);
      else if (stop_signal != SIGHUP)
        fputs ("\n\n SIG RECEIVED\n\n", stderr);
      fprintf (stderr, "portfolio: %s after %.2f s, no configuration answered\n",
               stop_signal == SIGALRM && max_time ? "time limit reached" : strsignal (stop_signal),
               now () - p.start);
      fflush (stderr);
      if (stop_signal == SIGHUP)
        {
          // A single run does not handle SIGHUP: it dies of it.
          signal (SIGHUP, SIG_DFL);
          sigset_t hup_only;
          sigemptyset (&hup_only);
          sigaddset (&hup_only, SIGHUP);
          sigprocmask (SIG_UNBLOCK, &hup_only, nullptr);
          raise (SIGHUP);
        }
      result = stop_signal;
    }
  else if (unknown)
    {
      finish_certificates (p, nullptr);
      fprintf (stderr, "portfolio: no configuration answered after %.2f s\n", now () - p.start);
      fflush (stderr);
      copy_file (unknown->err_fd, 2);
      copy_file (unknown->out_fd, 1);
    }
  else
    {
      // Every worker failed. If the input is at fault, the reader says so as in a single run
      // (and aborts); otherwise the configurations are, and the answer is unknown. A circuit
      // takes no certificate: a single run refuses it before the solve, as here.
      finish_certificates (p, nullptr);
      Vexl *vexl = vexl_create ();
      for (int j = 0; j < num_common; j++)
        if (strcmp (common[j], "--qdo"))
          vexl_configure (vexl, common[j]);
      FILE *file = spool_fd >= 0 ? fdopen (dup (spool_fd), "r") : fopen (in_filename, "r");
      if (!file)
        print_abort_err ("could not open input file '%s'!\n\n",
                         in_filename ? in_filename : "standard input");
      if (spool_fd >= 0)
        lseek (fileno (file), 0, SEEK_SET);
      VexlAppFormula formula = vexl_app_read_formula (vexl, file, in_filename, qdo || cert);
      fclose (file);
      if (cert && formula.qcir)
        vexl_app_cert_refuse_circuit ();
      // The input is sound: the configurations are at fault, and their failures are told.
      release_reports (p);
      fprintf (stderr, "portfolio: no configuration answered after %.2f s\n", now () - p.start);
      fflush (stderr);
      vexl_app_print_unknown (vexl, formula, qdo);
      vexl_delete (vexl);
    }

  for (int i = 0; i < p.count; i++)
    {
      Worker &w = p.workers[i];
      close (w.out_fd);
      close (w.err_fd);
      vexl_free (p.mm, w.argv, w.argv_size);
      vexl_free (p.mm, w.words, strlen (w.row->options) + 1);
    }
  vexl_free (p.mm, p.workers, (size_t) count * sizeof (Worker));
  vexl_free (p.mm, p.reports, (size_t) count * PORTFOLIO_REPORT);
  vexl_free (p.mm, rows, PORTFOLIO_ROWS * sizeof (PortfolioRow *));
  vexl_free (p.mm, common, (size_t) argc * sizeof (char *));
  if (spool_fd >= 0)
    close (spool_fd);
  vexl_delete_mem_man (p.mm);
  return result;
}

// morvane application: command line, QDIMACS reader, modes and output, signal handlers and the
// wall-clock limit. Options it does not know go to vexl_configure. The reader's bytes come
// from the input stream of vexl_input (plain or compressed).
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include "vexl.h"
#include "vexl_app_cert.h"
#include "vexl_error.h"
#include "vexl_input.h"
#include "vexl_qcir.h"

// The solver handle, for the signal handlers.
static Vexl *vexl;

/* ------------------------------------------------------------------------------------------
 * Reader.
 *
 * The input: comment lines ('c' to the end of the line) before the preamble "p cnf <vars>
 * <clauses>", whose two counts are only repeated in a trace header; then scopes, each a
 * letter 'a' or 'e' and variable ids up to a 0, and clauses, literals up to a 0, in any
 * order and with any white space between the tokens. A scope or clause that the end of the
 * input cuts short is an error; a scope letter alone at the end is not. Numbers above the
 * largest literal are refused while they are read. The library checks the rest (ids in a
 * scope, variables quantified twice) and reports it in its own words.
 * ---------------------------------------------------------------------------------------- */

namespace
{

// The values read go to the library in runs through vexl_add_values, which reads ahead in a
// run: adding one clause at a time, each clause waits for the records of its variables. Every
// value still goes in its order, and a run is given before anything else that the library or
// the stream may report: before a new scope, before a drain of the stream, before a reader
// error, and before the next block of the stream is decoded (the one place where the stream
// reports damage while being read). So every message comes as if each value had been added
// the moment it was read.
//
// A run holds 4096 values (16 KiB in the reader): far more than the distance that
// vexl_add_values reads ahead, so that the start of a run, where it cannot read ahead, is
// rare.
#define READER_RUN 4096

struct Reader
{
  VexlInput *in;
  int c; // current character
  Vexl *vexl;
  size_t run_count; // values read and not yet given to the library
  LitID run[READER_RUN];
};

inline void
flush_run (Reader &r)
{
  vexl_add_values (r.vexl, r.run, r.run_count);
  r.run_count = 0;
}

inline void
add_value (Reader &r, LitID value)
{
  r.run[r.run_count++] = value;
  if (r.run_count == READER_RUN)
    flush_run (r);
}

// vexl_input_getc, with the run given before the stream decodes its next block.
inline void
next (Reader &r)
{
  if (r.in->pos < r.in->end)
    r.c = *r.in->pos++;
  else
    {
      flush_run (r);
      r.c = vexl_input_refill (r.in);
    }
}

// A reader error on a compressed stream is reported only after the rest of the stream proved
// sound: the bytes of a damaged stream are no formula, and the stream's own error (which
// comes first then) names the cause.
#define READER_ABORT(r, msg)                                                                   \
  do                                                                                           \
    {                                                                                          \
      flush_run (r);                                                                           \
      vexl_input_drain ((r).in);                                                               \
      VEXL_ABORT_APP_READER ("parse", (msg));                                                  \
    }                                                                                          \
  while (0)

// Opens a scope of the given type. Inside an open scope the library is about to refuse it: a
// damaged compressed stream is reported first then, as for the reader's own errors.
inline void
open_scope (Reader &r, bool in_scope, VexlQuantifierType type)
{
  flush_run (r);
  if (in_scope)
    vexl_input_drain (r.in);
  vexl_new_scope (r.vexl, type);
}

inline bool
is_space (int c)
{
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

inline bool
is_digit (int c)
{
  return c >= '0' && c <= '9';
}

inline void
skip_space (Reader &r)
{
  while (is_space (r.c))
    next (r);
}

// Reads a maximal run of digits; numbers above the largest literal are refused.
uint32_t
read_number (Reader &r)
{
  uint64_t value = 0;
  while (is_digit (r.c))
    {
      value = value * 10 + (uint64_t) (r.c - '0');
      if (value > 2147483647u)
        READER_ABORT (r, "number too large!\n");
      next (r);
    }
  return (uint32_t) value;
}

// Reads the digits of a preamble count. The counts are used for nothing but the trace header,
// which repeats them as written (leading zeros dropped), so they are not bounded, and the
// variables a certificate names (the first count); echo tells whether to write the digits to
// standard output. Returns the count (UINT64_MAX for one beyond it).
uint64_t
read_preamble_count (Reader &r, bool echo)
{
  bool significant = false;
  uint64_t value = 0;
  while (is_digit (r.c))
    {
      if (r.c != '0')
        significant = true;
      if (significant && echo)
        putchar (r.c);
      uint64_t digit = (uint64_t) (r.c - '0');
      value = value > (UINT64_MAX - digit) / 10 ? UINT64_MAX : value * 10 + digit;
      next (r);
    }
  if (!significant && echo)
    putchar ('0');
  return value;
}

inline void
expect_preamble_char (Reader &r, int expected)
{
  skip_space (r);
  if (r.c != expected)
    READER_ABORT (r, "malformed preamble!\n");
  next (r);
}

} // namespace

// Reads QDIMACS from in and builds the formula through vexl_new_scope and vexl_add_values;
// returns the preamble's count of variables.
static uint64_t
parse (Vexl *vexl, VexlInput *in, int trace_format)
{
  Reader r = { in, 0, vexl, 0, {} };
  next (r);
  if (r.c == EOF)
    READER_ABORT (r, "preamble missing!\n");
  skip_space (r);

  // Comment lines, each directly after the previous one's newline.
  if (r.c == 'c')
    {
      do
        {
          while (r.c != '\n' && r.c != EOF)
            next (r);
          next (r);
        }
      while (r.c == 'c');
      skip_space (r);
    }

  if (r.c != 'p')
    READER_ABORT (r, "expecting preamble!\n");
  next (r);
  expect_preamble_char (r, 'c');
  expect_preamble_char (r, 'n');
  expect_preamble_char (r, 'f');
  skip_space (r);
  if (!is_digit (r.c))
    READER_ABORT (r, "malformed preamble!\n");
  if (trace_format == 1)
    fputs ("p qrp ", stdout);
  else if (trace_format == 2)
    fputs ("p bqrp ", stdout);
  uint64_t header_vars = read_preamble_count (r, trace_format != 0);
  skip_space (r);
  if (!is_digit (r.c))
    READER_ABORT (r, "malformed preamble!\n");
  if (trace_format)
    putchar (' ');
  read_preamble_count (r, trace_format != 0);
  if (trace_format)
    putchar (trace_format == 1 ? '\n' : '\0');

  // Whether values were given since the last 0, and whether they belong to a scope: at the end
  // of the input such values would be lost, so they are an error. A scope letter alone at the
  // end loses nothing.
  bool open = false, in_scope = false;
  // Where the library is about to refuse what was read (a scope inside an open one, a
  // negative id in a scope), a damaged compressed stream is reported first, as for the
  // reader's own errors: open_scope drains the stream for the first case, the loop below for
  // the second one, each after giving the run read so far, whose values come before the
  // refusal.
  bool negative_in_scope = false;
  for (;;)
    {
      skip_space (r);
      if (r.c == 'a' || r.c == 'e')
        {
          open_scope (r, in_scope, r.c == 'a' ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
          in_scope = true;
          next (r);
          skip_space (r);
        }
      if (r.c == EOF)
        {
          if (open)
            READER_ABORT (r, in_scope ? "input ends inside a scope!\n"
                                      : "input ends inside a clause!\n");
          break;
        }
      if (!is_digit (r.c) && r.c != '-')
        READER_ABORT (r, "expecting digit or '-'!\n");
      bool negative = false;
      if (r.c == '-')
        {
          next (r);
          if (!is_digit (r.c))
            READER_ABORT (r, "expecting digit!\n");
          negative = true;
        }
      LitID value = (LitID) read_number (r);
      negative_in_scope |= in_scope && negative;
      if (!value && negative_in_scope)
        {
          flush_run (r);
          vexl_input_drain (r.in);
        }
      add_value (r, negative ? -value : value);
      open = value != 0;
      if (!value)
        in_scope = negative_in_scope = false;
    }
  flush_run (r);
  return header_vars;
}

/* ------------------------------------------------------------------------------------------
 * Signals.
 * ---------------------------------------------------------------------------------------- */

static void
sig_handler (int sig)
{
  vexl_app_cert_abandon ();
  fputs ("\n\n SIG RECEIVED\n\n", stderr);
  if (vexl)
    vexl_print_stats (vexl);
  exit (sig);
}

static void
sigalrm_handler (int sig)
{
  vexl_app_cert_abandon ();
  fputs ("\n\n SIGALRM RECEIVED\n\n", stderr);
  if (vexl)
    vexl_print_stats (vexl);
  exit (sig);
}

static const char *const usage_text
    = "usage: morvane [ <option> ... ] [ <in-file> ]\n"
      "\n"
      "  where <in-file> is a file in (Q)DIMACS format (default: stdin)\n"
      "  and <option> is any combination of the following:\n"
      "\n"
      "  Note: see function 'vexl_configure' in file 'vexl' for further, undocumented\n"
      "    options which are not listed here. However, many of those are experimental.\n"
      "\n"
      "  -h, --help                      display usage information\n"
      "  -v                              enable verbosity incrementally (at most '-v -v')\n"
      "  --trace[=<format>]              dump trace in <format> to <stdout>\n"
      "                                    format: qrp  ... ascii QRP format (default)\n"
      "                                            bqrp ... binary QRP format\n"
      "  --cert=<file>                   write the certificate of the answer to <file> as AIGER\n"
      "                                    (binary when <file> ends in '.aig', '-' for <stdout>)\n"
      "  --dep-man=<val>                 set dependency manager: if <val>=qdag (default) then "
      "the solver\n"
      "                                    uses the standard dependency scheme; if "
      "<val>=simple then the\n"
      "                                    solver uses the given quantifier prefix \n"
      "  --no-cdcl                       disable conflict-driven clause learning and\n"
      "                                    backtrack chronologically from conflicts\n"
      "  --no-sdcl                       disable solution-driven cube learning and\n"
      "                                    backtrack chronologically from solutions\n"
      "  --no-pure-literals              disable pure literal detection\n"
      "  --no-spure-literals             include ALL constraints for pure literal detection "
      "(expensive!) \n"
      "  --no-unit-mtf                   no move-to-front (MTF) of learnt constraints which "
      "became unit\n"
      "  --no-res-mtf                    no move-to-front (MTF) of learnt constraints which "
      "became empty\n"
      "  --max-dec=<val>                 stop after <val> decisions have been made\n"
      "  --lclauses-init-size=<val>      initially allow <val> clauses to be learned before "
      "resizing\n"
      "  --lcubes-init-size=<val>        initially allow <val> cubes to be learned before "
      "resizing\n"
      "  --lclauses-resize-value=<val>   increase capacity of learned clauses list by <val>\n"
      "  --lcubes-resize-value=<val>     increase capacity of learned cubes list by <val>\n"
      "  --orestart-dist-init=<val>      set initial distance of outer restarts to <val> "
      "(default 10)\n"
      "  --orestart-dist-inc=<val>       increase distance of outer restarts by <val> "
      "(default 5)\n"
      "  --irestart-dist-init=<val>      set initial distance of inner restarts to <val> "
      "(default 100)\n"
      "  --irestart-dist-inc=<val>       increase distance of inner restarts by <val> "
      "(default 10)\n"
      "  --preprocess                    simplify the formula before the search (not with "
      "'--trace')\n"
      "  --no-pre-<tech>                 preprocess without one technique, <tech> one of\n"
      "                                    units, subsume, equiv, qbce, elim, expand\n"
      "  --progress                      status line on <stderr> after 1, 3, 7, 15 ... seconds\n"
      "                                    of solving, then every 60 seconds\n"
      "  --portfolio[=<n>]               run <n> configurations side by side in worker\n"
      "                                    processes; the first answer wins (default <n>: the\n"
      "                                    smaller of the number of cores and the table's length)\n"
      "\n"
      "  <in-file> may also be a circuit in QCIR-G14 format: its first line is '#QCIR-G14'\n"
      "\n"
      "\n";

static const char *const version_text = "Morvane 1.0\n"
                                        "Copyright (c) 2026 The tessik and morvane authors.\n"
                                        "Released under the MIT License.\n";

/* ------------------------------------------------------------------------------------------
 * Main sequence.
 * ---------------------------------------------------------------------------------------- */

// The hook that tells the library no witness is read (included here, below the reader, whose
// messages print their line numbers).
#include "vexl_preprocess.h"
// The portfolio's entry and the reader it checks an input with.
#include "vexl_portfolio.h"

static bool
is_digits_only (const char *arg)
{
  if (!*arg)
    return false;
  for (const char *p = arg; *p; p++)
    if (!is_digit (*p))
      return false;
  return true;
}

// A standard descriptor that is closed (the program started with "2>&-", say) is opened on
// /dev/null first: otherwise the first file the program opens would take it, and what goes to
// that stream (statistics, messages) would land in that file or on standard output.
void
vexl_app_open_standard_descriptors ()
{
  for (int fd = 0; fd <= 2; fd++)
    if (fcntl (fd, F_GETFD) < 0 && errno == EBADF)
      {
        // The lowest free descriptor: this one.
        int opened = open ("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (opened >= 0 && opened != fd)
          {
            dup2 (opened, fd);
            close (opened);
          }
      }
}

int
vexl_main (int argc, char **argv)
{
  bool show_help = false, show_version = false, pretty_print = false, qdo = false;
  bool deps_only = false, print_deps = false, dump_dep_graph = false;
  int trace_format = 0;
  int32_t max_time = 0;
  const char *in_filename = nullptr;
  FILE *in_file = stdin;
  VexlAppCert cert = {};

  vexl_app_open_standard_descriptors ();

  // The portfolio runs this program's configurations in worker processes of its own.
  if (vexl_portfolio_requested (argc, argv))
    return vexl_portfolio_main (argc, argv);

  vexl = vexl_create ();

  for (int i = 1; i < argc; i++)
    {
      const char *arg = argv[i];
      if (!strcmp (arg, "-h") || !strcmp (arg, "--help"))
        show_help = true;
      else if (!strcmp (arg, "--version"))
        show_version = true;
      else if (!strcmp (arg, "--pretty-print"))
        pretty_print = true;
      else if (!strcmp (arg, "--qdo"))
        qdo = true;
      else if (!strcmp (arg, "--deps-only"))
        deps_only = true;
      else if (!strcmp (arg, "--print-deps"))
        print_deps = true;
      else if (!strcmp (arg, "--dump-dep-graph"))
        dump_dep_graph = true;
      else if (!strcmp (arg, "--qdag-print-deps-by-search"))
        {
          print_deps = true;
          if (const char *err = vexl_configure (vexl, arg))
            print_abort_err ("%s!\n\n", err);
        }
      else if (!strcmp (arg, "--trace") || !strcmp (arg, "--trace=qrp"))
        {
          trace_format = 1;
          if (const char *err = vexl_configure (vexl, arg))
            print_abort_err ("%s!\n\n", err);
        }
      else if (!strcmp (arg, "--trace=bqrp"))
        {
          trace_format = 2;
          if (const char *err = vexl_configure (vexl, arg))
            print_abort_err ("%s!\n\n", err);
        }
      else if (!strcmp (arg, "--cert") || !strncmp (arg, "--cert=", 7))
        {
          if (!arg[6])
            print_abort_err ("expecting a file name after '--cert='!\n\n");
          if (const char *err = vexl_configure (vexl, vexl_app_cert_option (cert, arg)))
            print_abort_err ("%s!\n\n", err);
        }
      else if (is_digits_only (arg))
        max_time = vexl_app_parse_max_time (arg);
      else if (arg[0] == '-')
        {
          if (const char *err = vexl_configure (vexl, arg))
            print_abort_err ("%s!\n\n", err);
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

  // Pairs that only the last "--engine=" decides.
  if (const char *err = vexl_check_configuration (vexl))
    print_abort_err ("%s!\n\n", err);

  // With preprocessing, the printed outermost values must stay a witness of the given formula;
  // without answer lines, nothing reads them.
  if (qdo)
    vexl_configure (vexl, "--pre-witness");
  else
    vexl_preprocess_witness_unread (vexl);

  if (print_deps && !deps_only)
    print_abort_err ("must not use option '%s' without option'%s'!\n\n", "--print-deps",
                    "--deps-only");
  if (dump_dep_graph && !deps_only)
    print_abort_err ("must not use option '%s' without option'%s'!\n\n", "--dump-dep-graph",
                    "--deps-only");

  // A certificate needs a solve, and standard output for itself.
  if (cert.path && (pretty_print || deps_only))
    print_abort_err ("must not use option '--cert' with option '%s'!\n\n",
                     pretty_print ? "--pretty-print" : "--deps-only");
  if (cert.to_stdout && trace_format)
    print_abort_err ("must not use option '--cert=-' with option '--trace' (both write to "
                     "<stdout>)!\n\n");
  vexl_app_cert_check (cert, in_filename);

  signal (SIGINT, sig_handler);
  signal (SIGTERM, sig_handler);
  signal (SIGALRM, sigalrm_handler);
  signal (SIGXCPU, sigalrm_handler);

  if (show_help || show_version)
    {
      if (show_help)
        fputs (usage_text, stdout);
      else
        fputs (version_text, stderr);
      vexl_delete (vexl);
      vexl = nullptr;
      if (in_filename)
        fclose (in_file);
      return 0;
    }

  if (max_time)
    alarm ((unsigned) max_time);

  // The stream and its decoder have their own memory manager: they are gone before the
  // search starts and leave the handle's counts and limits as they were.
  VexlMemMan *input_mm = vexl_create_mem_man ();
  VexlInput *input = vexl_input_open (input_mm, in_file, in_filename);
  // A circuit keeps its names until the answer lines are written.
  VexlQcir *qcir = vexl_qcir_read (vexl, input_mm, input, trace_format);
  uint64_t header_vars = 0;
  if (!qcir)
    header_vars = parse (vexl, input, trace_format);
  vexl_input_close (input);
  // The header's variables beyond the largest of the formula are variables of the formula for
  // a checker of the certificate (outermost existentials): the library gives them outputs too,
  // where their records cost at most as much again as the formula's.
  VarID max_var = vexl_get_max_declared_var_id (vexl);
  if (cert.path && header_vars > max_var && header_vars - max_var <= (max_var > 4096 ? max_var : 4096)
      && header_vars <= INT32_MAX)
    vexl_adjust_vars (vexl, (VarID) header_vars);
  // The certificate would be one of the clauses the circuit was translated into.
  if (qcir && cert.path)
    vexl_app_cert_refuse_circuit ();
  if (qcir && !qdo)
    {
      vexl_qcir_delete (qcir);
      qcir = nullptr;
    }
  if (!qcir)
    vexl_delete_mem_man (input_mm);

  int result = VEXL_RESULT_UNKNOWN;
  if (pretty_print)
    vexl_print (vexl, stdout);
  else if (deps_only)
    {
      vexl_init_deps (vexl);
      if (print_deps)
        {
          VarID max_id = vexl_get_max_declared_var_id (vexl);
          for (VarID id = 1; id <= max_id && id != 0; id++)
            {
              printf ("%u: ", id);
              vexl_print_deps (vexl, id);
              printf ("\n");
            }
          printf ("\n");
        }
      if (dump_dep_graph)
        vexl_dump_dep_graph (vexl);
    }
  else
    {
      result = vexl_sat (vexl);
      vexl_print_stats (vexl);
    }

  // The work is done: a late alarm must not replace the computed answer's exit status.
  if (max_time)
    alarm (0);

  if (trace_format == 1)
    fputs ("r ", stdout);
  else if (trace_format == 2)
    printf ("%cr ", 0);

  if (qdo && qcir)
    {
      vexl_qcir_print_answer (qcir, vexl);
      vexl_qcir_delete (qcir);
      vexl_delete_mem_man (input_mm);
    }
  else if (qdo)
    vexl_print_qdimacs_output (vexl);
  else if (result == VEXL_RESULT_SAT)
    fputs ("SAT\n", stdout);
  else if (result == VEXL_RESULT_UNSAT)
    fputs ("UNSAT\n", stdout);
  else if (!pretty_print && !deps_only)
    fputs ("UNKNOWN\n", stdout);

  vexl_app_cert_write (vexl, cert, result);

  vexl_delete (vexl);
  vexl = nullptr;
  if (in_filename)
    fclose (in_file);
  return result;
}

// The portfolio's reader, for an input that every worker failed on: the same stream and readers
// (QCIR, else QDIMACS) as a single run, so that a malformed or damaged input is reported in
// the same words. A circuit keeps its names for the answer lines.
VexlAppFormula
vexl_app_read_formula (Vexl *vexl, FILE *file, const char *name, bool qdo)
{
  VexlAppFormula formula = { vexl_create_mem_man (), nullptr };
  VexlInput *input = vexl_input_open (formula.mm, file, name);
  formula.qcir = vexl_qcir_read (vexl, formula.mm, input, 0);
  if (!formula.qcir)
    parse (vexl, input, 0);
  vexl_input_close (input);
  if (formula.qcir && !qdo)
    {
      vexl_qcir_delete (formula.qcir);
      formula.qcir = nullptr;
    }
  return formula;
}

// The unknown answer of a single run for the formula read above ("UNKNOWN", or the answer
// lines with "--qdo"); releases what the reader kept.
void
vexl_app_print_unknown (Vexl *vexl, VexlAppFormula &formula, bool qdo)
{
  if (qdo && formula.qcir)
    vexl_qcir_print_answer (formula.qcir, vexl);
  else if (qdo)
    vexl_print_qdimacs_output (vexl);
  else
    fputs ("UNKNOWN\n", stdout);
  fflush (stdout);
  if (formula.qcir)
    vexl_qcir_delete (formula.qcir);
  formula.qcir = nullptr;
  vexl_delete_mem_man (formula.mm);
  formula.mm = nullptr;
}

// The positional time limit: a positive number of seconds that fits in a signed 32-bit number
// (also read by the portfolio, whose limit covers the whole run).
int32_t
vexl_app_parse_max_time (const char *digits)
{
  uint64_t value = 0;
  for (const char *p = digits; *p && value <= INT32_MAX; p++)
    value = value * 10 + (uint64_t) (*p - '0');
  if (value > INT32_MAX)
    print_abort_err ("max-time '%s' does not fit in a signed 32-bit number!\n\n", digits);
  if (value == 0)
    print_abort_err ("Expecting non-zero value for max-time!\n\n");
  return (int32_t) value;
}

// The extension vexl._vexl: the class Solver over one vexl handle, through vexl.h alone.
//
// The library aborts the process on misuse, so every argument is checked here first and a
// mistake raises ValueError (bad values), TypeError (wrong types) or RuntimeError (a call at
// the wrong time, on a closed solver or on an object whose __init__ never ran). Arguments are
// iterated before the handle is touched, and the solver is checked again afterwards: the
// iteration runs Python code (a generator, other threads) that may have closed it.
//
// The formula is kept here as the sequence of values given to vexl_add, and the handle is
// built from it when it is first needed (solve, depends, push, assume). Solving and the
// dependency queries normalise the handle's prefix; once the formula changes after such a
// call, the next call builds a fresh handle from the whole sequence. Solving again without a
// change reuses the handle after vexl_reset (learnt clauses and cubes are kept). Once frames
// (push, pop) or assumptions are used, the handle keeps its state instead and takes later
// clauses itself (the library's incremental interface, which keeps every variable in its
// declared block); new scopes are then refused after the first solve. formula_text() prints
// from a scratch handle, so it shows the formula as given whatever the solving handle
// simplified.
//
// Witnesses, assumption checks and the outermost block come from the library's queries of
// the declared prefix (vexl_get_outermost_vars, vexl_get_var_block, vexl_get_witness_value):
// the same witness as morvane's --qdo answer lines.
//
// Certificates (the option "--cert") come from vexl_write_certificate into memory. The library
// is given "--cert" for "--cert=aig" too, so that certificate() is ASCII; the binary format for
// a file name that asks for it comes from the library as well, "--cert=aig" given just for that
// write.
//
// solve() releases the interpreter lock while the library searches and stops at a time limit
// or at Ctrl-C through the library's termination callback, asked every few decisions: it
// reads a steady clock and, in the main thread, takes the lock and lets Python run pending
// signal handlers (PyErr_CheckSignals), so a KeyboardInterrupt raised by the handler ends the
// search and is raised from solve(). Other threads run meanwhile; they may not use this
// solver. A thread that is still searching when the interpreter shuts down never takes the
// lock again (see resume_python).
#include <pybind11/pybind11.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <zstd.h>

#include "vexl.h"
#include "vexl_checks.h"

namespace py = pybind11;

namespace
{

// Marks a scope in the value sequence: followed by its quantifier type, its variables and 0.
// No literal takes this value (literals lie within -(2^31 - 1) .. 2^31 - 1). Followed by 0 (no
// quantifier type) and a variable instead, it is a vexl_new_var beside that variable.
const int32_t SCOPE_MARK = INT32_MIN;

enum VarState : uint8_t
{
  VAR_UNSEEN = 0,
  VAR_QUANTIFIED = 1,
  VAR_FREE = 2 // occurs in a clause without a scope: an outermost existential
};

struct SolveWatch
{
  bool has_deadline;
  std::chrono::steady_clock::time_point deadline;
  bool main_thread; // solve() runs in the interpreter's main thread
  bool interrupted; // a Python exception is pending (set by a signal handler)
  bool timed_out;
};

// The ident of the interpreter's main thread, the only one that runs signal handlers.
unsigned long main_thread_ident = 0;

bool
interpreter_finalizing (void)
{
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing () != 0;
#else
  return _Py_IsFinalizing () != 0;
#endif
}

// Takes the interpreter lock back after the library returns. Another thread than the main
// one that asks for the lock while the interpreter shuts down (a daemon thread at exit) is
// ended by Python with an unwinding through this module and the library, which ends the
// process with std::terminate; such a thread waits here until the process is gone instead.
void
resume_python (PyThreadState *saved, bool main_thread)
{
  if (!main_thread && interpreter_finalizing ())
    for (;;)
      pause ();
  PyEval_RestoreThread (saved);
}

int
solve_watch_terminate (void *state)
{
  SolveWatch *watch = (SolveWatch *) state;
  if (watch->has_deadline && std::chrono::steady_clock::now () >= watch->deadline)
    {
      watch->timed_out = true;
      return 1;
    }
  // Signal handlers run in the main thread only; other threads never take the lock here (and
  // stop searching when the interpreter shuts down).
  if (!watch->main_thread)
    return interpreter_finalizing () ? 1 : 0;
  py::gil_scoped_acquire acquire;
  if (PyErr_CheckSignals () != 0)
    {
      watch->interrupted = true;
      return 1;
    }
  return 0;
}

std::string
type_name (py::handle item)
{
  return std::string (py::str (py::type::handle_of (item).attr ("__name__")));
}

// A Python int (not a bool) as a 64-bit value; TypeError otherwise, ValueError when too large.
int64_t
to_int (py::handle item, const char *what)
{
  if (!PyLong_Check (item.ptr ()) || PyBool_Check (item.ptr ()))
    throw py::type_error (std::string (what) + " must be an int, not " + type_name (item));
  int overflow = 0;
  long long value = PyLong_AsLongLongAndOverflow (item.ptr (), &overflow);
  if (overflow || value > INT32_MAX || value < -(int64_t) INT32_MAX)
    throw py::value_error (std::string (what) + " " + std::string (py::str (item))
                           + " is out of range (variables are 1 .. 2147483647)");
  return value;
}

std::string
num (int64_t v)
{
  return std::to_string (v);
}

// Limits from this many seconds on (about 31 years), float('inf') and ints too large for a
// float among them, mean no limit.
const double NO_TIME_LIMIT = 1e9;

// The seconds of solve()'s time_limit: false for no limit (None or a limit from NO_TIME_LIMIT
// on); TypeError for what is not an int or a float (a bool too), ValueError below 0 or NaN.
bool
time_limit_seconds (py::handle limit, double *seconds)
{
  PyObject *o = limit.ptr ();
  if (limit.is_none ())
    return false;
  if (PyBool_Check (o) || (!PyLong_Check (o) && !PyFloat_Check (o)))
    throw py::type_error ("time_limit must be a number of seconds (int or float) or None, not "
                          + type_name (limit));
  double value;
  if (PyLong_Check (o))
    {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow (o, &overflow);
      value = overflow > 0 ? HUGE_VAL : overflow < 0 ? -HUGE_VAL : (double) v;
    }
  else
    value = PyFloat_AS_DOUBLE (o);
  if (std::isnan (value) || value < 0)
    throw py::value_error ("time_limit must be a number of seconds >= 0 or None");
  if (value >= NO_TIME_LIMIT)
    return false;
  *seconds = value;
  return true;
}

class Solver
{
public:
  explicit Solver (py::object options)
  {
    if (py::isinstance<py::str> (options))
      options_.push_back (options.cast<std::string> ());
    else if (!options.is_none ())
      for (py::handle o : options)
        {
          if (!py::isinstance<py::str> (o))
            throw py::type_error ("options must be strings");
          options_.push_back (o.cast<std::string> ());
        }
    std::string error = vexl_check_option_set (options_);
    if (!error.empty ())
      throw py::value_error (error);
    // Configure one handle now, so that an option the library rejects raises here.
    create_handle ();
  }

  ~Solver ()
  {
    if (vexl_)
      vexl_delete (vexl_);
  }

  Solver (const Solver &) = delete;
  Solver &operator= (const Solver &) = delete;

  void close ()
  {
    if (busy_)
      throw std::runtime_error ("the solver is busy: solve() runs in another thread");
    if (vexl_)
      vexl_delete (vexl_);
    vexl_ = nullptr;
    closed_ = true;
  }

  py::tuple options () const
  {
    py::tuple t (options_.size ());
    for (size_t i = 0; i < options_.size (); i++)
      t[i] = py::str (options_[i]);
    return t;
  }

  int new_scope (py::object qtype, py::iterable vars)
  {
    check_scope_allowed ();
    if (!py::isinstance<py::str> (qtype))
      throw py::value_error ("quantifier type must be 'a' (for all) or 'e' (exists)");
    std::string q = qtype.cast<std::string> ();
    if (q != "a" && q != "e")
      throw py::value_error ("quantifier type must be 'a' (for all) or 'e' (exists), not '" + q
                             + "'");
    std::vector<int64_t> ids;
    for (py::handle item : vars)
      {
        int64_t v = to_int (item, "variable");
        if (v == 0)
          throw py::value_error ("0 in a scope's variable list (variables are 1, 2, ...)");
        if (v < 0)
          throw py::value_error ("negative variable " + num (v) + " in a scope");
        check_size (v);
        ids.push_back (v);
      }
    // Iterating may have run Python code that used this solver (a generator, another thread).
    check_scope_allowed ();
    // Check all before changing anything, repetitions within the list too.
    std::vector<int64_t> sorted (ids);
    std::sort (sorted.begin (), sorted.end ());
    for (size_t i = 1; i < sorted.size (); i++)
      if (sorted[i] == sorted[i - 1])
        throw py::value_error ("variable " + num (sorted[i]) + " appears twice in the scope");
    for (int64_t v : ids)
      {
        VarState s = state (v);
        if (s == VAR_QUANTIFIED)
          throw py::value_error ("variable " + num (v) + " is already quantified");
        if (s == VAR_FREE)
          throw py::value_error ("variable " + num (v)
                                 + " already occurs free in a clause; declare scopes before "
                                   "the clauses that use their variables");
      }
    for (int64_t v : ids)
      set_state (v, VAR_QUANTIFIED);
    values_.push_back (SCOPE_MARK);
    values_.push_back (q == "a" ? VEXL_QTYPE_FORALL : VEXL_QTYPE_EXISTS);
    values_.insert (values_.end (), ids.begin (), ids.end ());
    values_.push_back (0);
    py::list scope_vars;
    for (int64_t v : ids)
      scope_vars.append (py::int_ (v));
    scopes_.append (py::make_tuple (q, scope_vars));
    changed ();
    return (int) scopes_.size ();
  }

  // A new variable, the largest one plus 1, in the declared block of 'var' (vexl_new_var).
  int64_t new_var (py::object var)
  {
    check_open ();
    int64_t v = to_int (var, "variable");
    if (v <= 0 || state (v) == VAR_UNSEEN)
      throw py::value_error ("variable " + num (v) + " is not in the formula");
    // The id must be the same on every handle the formula is given to again (a popped clause
    // may have brought a free variable that only the live handle knows).
    if (incremental_)
      throw std::runtime_error ("no new variables once frames or assumptions are used");
    int64_t id = max_var_ + 1;
    check_size (id);
    VarState kind = state (v);
    set_state (id, kind);
    values_.push_back (SCOPE_MARK);
    values_.push_back (0);
    values_.push_back ((int32_t) v);
    if (kind == VAR_QUANTIFIED)
      for (py::handle scope : scopes_)
        {
          py::list vars = py::reinterpret_borrow<py::tuple> (scope)[1].cast<py::list> ();
          bool here = false;
          for (py::handle x : vars)
            here = here || x.cast<int64_t> () == v;
          if (here)
            {
              vars.append (py::int_ (id));
              break;
            }
        }
    changed ();
    return id;
  }

  // An option between solves: it acts from the next solve on (the library's rules).
  void configure (py::object option)
  {
    check_open ();
    if (!py::isinstance<py::str> (option))
      throw py::type_error ("an option must be a string");
    std::string o = option.cast<std::string> ();
    std::vector<std::string> all (options_);
    all.push_back (o);
    std::string error = vexl_check_option (o);
    if (error.empty ())
      error = vexl_check_option_set (all);
    if (!error.empty ())
      throw py::value_error (error);
    // The whole set on a scratch handle first: nothing changes when it is refused.
    Vexl *scratch = vexl_create ();
    const char *lib_error = nullptr;
    for (const std::string &x : all)
      if (!lib_error)
        lib_error = vexl_configure (scratch, library_option (x));
    if (!lib_error)
      lib_error = vexl_check_configuration (scratch);
    vexl_delete (scratch);
    if (lib_error)
      throw py::value_error (std::string (lib_error) + " ('" + o + "')");
    if (o == "--engine=abstraction" && (!frames_.empty () || !assumptions_.empty ()))
      throw std::runtime_error ("frames and assumptions do not combine with "
                                "'--engine=abstraction'");
    if (vexl_ && !stale_)
      if (const char *late = vexl_configure (vexl_, library_option (o)))
        throw py::value_error (std::string (late) + " ('" + o + "')");
    options_.push_back (o);
  }

  // The declared block of a variable: its type ('a' or 'e', None for a variable not in the
  // formula) and its position (0 for the outermost).
  py::object var_qtype (py::object var)
  {
    check_open ();
    int64_t v = to_int (var, "variable");
    if (v <= 0 || state (v) == VAR_UNSEEN)
      return py::none ();
    prepare_handle ();
    return py::str (vexl_get_var_qtype (vexl_, (VarID) v) == VEXL_QTYPE_FORALL ? "a" : "e");
  }

  int64_t var_block (py::object var)
  {
    check_open ();
    int64_t v = to_int (var, "variable");
    if (v <= 0 || state (v) == VAR_UNSEEN)
      throw py::value_error ("variable " + num (v) + " is not in the formula");
    prepare_handle ();
    return (int64_t) vexl_get_var_block (vexl_, (VarID) v);
  }

  void add_clause (py::iterable lits)
  {
    check_open ();
    std::vector<int64_t> clause;
    for (py::handle item : lits)
      {
        int64_t lit = to_int (item, "literal");
        if (lit == 0)
          throw py::value_error ("0 inside a clause (a clause is a list of non-zero literals)");
        check_size (std::llabs (lit));
        clause.push_back (lit);
      }
    check_open (); // iterating may have run Python code that closed the solver
    for (int64_t lit : clause)
      if (state (std::llabs (lit)) == VAR_UNSEEN)
        set_state (std::llabs (lit), VAR_FREE);
    values_.insert (values_.end (), clause.begin (), clause.end ());
    values_.push_back (0);
    num_clauses_++;
    changed ();
  }

  py::object solve (py::object time_limit)
  {
    check_open ();
    SolveWatch watch = { false, {}, false, false, false };
    double seconds = 0;
    if (time_limit_seconds (time_limit, &seconds))
      {
        watch.has_deadline = true;
        auto limit = std::chrono::duration<double> (seconds);
        watch.deadline = std::chrono::steady_clock::now ()
                         + std::chrono::duration_cast<std::chrono::steady_clock::duration> (limit);
      }
    watch.main_thread = PyThread_get_thread_ident () == main_thread_ident;
    check_open ();
    prepare_handle ();
    if (!assumptions_.empty ())
      check_assumptions ();
    // An incremental handle solves again as it is (vexl_reset would drop what it keeps).
    if (solved_ && !incremental_)
      vexl_reset (vexl_);
    for (int32_t lit : assumptions_)
      vexl_assume (vexl_, lit);
    last_assumptions_.swap (assumptions_);
    assumptions_.clear ();
    used_ = solved_ = true;
    result_ = VEXL_RESULT_UNKNOWN;
    has_result_ = false;
    vexl_set_terminate (vexl_, solve_watch_terminate, &watch);
    busy_ = true;
    // Not py::gil_scoped_release: its destructor would take the lock back inside a noexcept
    // frame (see resume_python).
    PyThreadState *saved = PyEval_SaveThread ();
    VexlResult res = vexl_sat (vexl_);
    resume_python (saved, watch.main_thread);
    busy_ = false;
    vexl_set_terminate (vexl_, nullptr, nullptr);
    std::fflush (stdout);
    if (watch.interrupted)
      throw py::error_already_set ();
    result_ = res;
    result_outermost_ = vexl_get_outermost_qtype (vexl_);
    has_result_ = true;
    return result_object ();
  }

  py::object result () const
  {
    return has_result_ ? result_object () : py::object (py::none ());
  }

  py::object value (py::object var)
  {
    check_open ();
    int64_t v = to_int (var, "variable");
    if (v <= 0)
      throw py::value_error ("variable must be positive, not " + num (v));
    if (!has_result_)
      throw std::runtime_error ("no result to read values from: call solve() first (adding "
                                "to the formula or reset() discards the last result)");
    switch (vexl_get_value (vexl_, (VarID) v))
      {
      case VEXL_ASSIGNMENT_TRUE: return py::bool_ (true);
      case VEXL_ASSIGNMENT_FALSE: return py::bool_ (false);
      default: return py::none ();
      }
  }

  // The outermost block's values as the QDIMACS answer lines give them (the library's
  // witness): None unless the declared outermost block shows the answer (existential and
  // true, universal and false); a variable whose value does not matter is None.
  py::object witness ()
  {
    check_open ();
    if (!has_result_ || result_ == VEXL_RESULT_UNKNOWN)
      throw std::runtime_error ("no answer to show: call solve() first");
    if (!answer_shows_outermost ())
      return py::none ();
    py::dict values;
    for (VarID id : outermost_vars ())
      switch (vexl_get_witness_value (vexl_, id))
        {
        case VEXL_ASSIGNMENT_TRUE: values[py::int_ (id)] = py::bool_ (true); break;
        case VEXL_ASSIGNMENT_FALSE: values[py::int_ (id)] = py::bool_ (false); break;
        default: values[py::int_ (id)] = py::none ();
        }
    return values;
  }

  // The certificate of the last answer as ASCII AIGER (vexl_write_certificate into memory);
  // RuntimeError without an answer, or with the library's reason when it gives none.
  py::str certificate ()
  {
    return py::str (certificate_text (false));
  }

  // The same in binary AIGER (for write_certificate to a name ending in ".aig").
  py::bytes certificate_binary ()
  {
    return py::bytes (certificate_text (true));
  }

  std::string certificate_text (bool binary)
  {
    check_open ();
    if (!has_result_ || result_ == VEXL_RESULT_UNKNOWN)
      throw std::runtime_error ("no answer to certify: call solve() first (adding to the formula "
                                "or reset() discards the last result)");
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream (&buffer, &size);
    if (!out)
      throw std::runtime_error ("cannot open a memory stream");
    // The format option only chooses what the next write gives (while certificates are off it
    // is refused after a solve and changes nothing); the handle keeps ASCII otherwise.
    if (binary)
      vexl_configure (vexl_, "--cert=aig");
    const char *why = vexl_write_certificate (vexl_, out);
    if (binary)
      vexl_configure (vexl_, "--cert=aag");
    std::fclose (out);
    std::string text (buffer, size);
    std::free (buffer);
    // The library's reasons mostly say "no certificate" themselves.
    if (why && std::strncmp (why, "no certificate", 14))
      throw std::runtime_error (std::string ("no certificate: ") + why);
    if (why)
      throw std::runtime_error (why);
    return text;
  }

  // The declared outermost block: ('e' or 'a', [vars]); free variables make an existential
  // one before all declared scopes. ('e', []) when the formula has no variable.
  py::tuple outermost_block ()
  {
    check_open ();
    prepare_handle ();
    py::list vars;
    for (VarID id : outermost_vars ())
      vars.append (py::int_ (id));
    return py::make_tuple (vexl_get_outermost_qtype (vexl_) == VEXL_QTYPE_FORALL ? "a" : "e", vars);
  }

  void reset ()
  {
    check_open ();
    if (solved_ && !stale_)
      {
        vexl_reset (vexl_);
        solved_ = false;
      }
    has_result_ = false;
  }

  bool depends (py::object x, py::object y)
  {
    check_open ();
    int64_t a = to_int (x, "variable"), b = to_int (y, "variable");
    if (a <= 0 || b <= 0)
      throw py::value_error ("variables must be positive");
    prepare_handle ();
    used_ = true;
    vexl_init_deps (vexl_);
    for (int64_t v : { a, b })
      if ((uint64_t) v > vexl_get_max_declared_var_id (vexl_))
        throw py::value_error ("variable " + num (v) + " is not in the formula");
    // A variable the normalisation removed (it occurs in no clause after tautologies and
    // universal reduction) is in no dependency; the library answers 0 for it.
    return vexl_var_depends (vexl_, (VarID) a, (VarID) b) != 0;
  }

  // The formula as given, normalised as a fresh solver prints it (a scratch handle): the
  // solving handle holds a simplified formula after preprocessing, and keeps the variables of
  // no clause in their blocks once frames are used.
  std::string formula_text ()
  {
    check_open ();
    Vexl *scratch = vexl_create ();
    feed (scratch, 0);
    char *buffer = nullptr;
    size_t size = 0;
    FILE *out = open_memstream (&buffer, &size);
    if (!out)
      {
        vexl_delete (scratch);
        throw std::runtime_error ("cannot open a memory stream");
      }
    vexl_print (scratch, out);
    std::fclose (out);
    vexl_delete (scratch);
    std::string text (buffer, size);
    std::free (buffer);
    return text;
  }

  // Frames and assumptions (the library's incremental interface).
  int push ()
  {
    check_incremental ("push");
    prepare_handle ();
    incremental_ = true;
    has_result_ = false;
    frames_.push_back (values_.size ());
    frame_clauses_.push_back (num_clauses_);
    return (int) vexl_push (vexl_);
  }

  int pop ()
  {
    check_incremental ("pop");
    if (frames_.empty ())
      throw std::runtime_error ("pop() without an open frame (push() opens one)");
    prepare_handle ();
    has_result_ = false;
    values_.resize (frames_.back ());
    num_clauses_ = frame_clauses_.back ();
    frames_.pop_back ();
    frame_clauses_.pop_back ();
    fed_count_ = values_.size ();
    return (int) vexl_pop (vexl_);
  }

  void assume (py::iterable lits)
  {
    check_incremental ("assume");
    std::vector<int32_t> given;
    for (py::handle item : lits)
      {
        int64_t lit = to_int (item, "literal");
        if (lit == 0)
          throw py::value_error ("0 among the assumptions");
        if (state (std::llabs (lit)) == VAR_UNSEEN)
          throw py::value_error ("assumption on variable " + num (std::llabs (lit))
                                 + ", which the formula does not contain");
        given.push_back ((int32_t) lit);
      }
    check_incremental ("assume"); // iterating may have run Python code that closed the solver
    prepare_handle ();
    for (int32_t lit : given)
      {
        std::string error = assumption_error (lit);
        if (!error.empty ())
          throw py::value_error (error);
      }
    incremental_ = true;
    has_result_ = false;
    assumptions_.insert (assumptions_.end (), given.begin (), given.end ());
  }

  bool failed (py::object lit)
  {
    check_open ();
    int64_t l = to_int (lit, "literal");
    if (!has_result_ || result_ == VEXL_RESULT_UNKNOWN)
      throw std::runtime_error ("failed() needs the answer of the last solve()");
    if (answer_shows_outermost ())
      throw std::runtime_error (std::string ("failed() needs an answer that refutes the "
                                             "assumptions (false with an existential outermost "
                                             "block, true with a universal one); this one is ")
                                + (result_ == VEXL_RESULT_SAT ? "true" : "false"));
    if (std::find (last_assumptions_.begin (), last_assumptions_.end (), l)
        == last_assumptions_.end ())
      throw py::value_error ("literal " + num (l) + " was not assumed for the last solve()");
    return vexl_failed (vexl_, (LitID) l) != 0;
  }

  int frames () const { return (int) frames_.size (); }

  // A new list of new tuples: what a caller does with it leaves the solver's own as it was.
  py::list scopes () const
  {
    py::list copy;
    for (py::handle scope : scopes_)
      {
        py::tuple t = py::reinterpret_borrow<py::tuple> (scope);
        py::list vars;
        for (py::handle v : t[1])
          vars.append (v);
        copy.append (py::make_tuple (t[0], vars));
      }
    return copy;
  }

  // The library's circuit reader on the whole circuit in data: the translation becomes the
  // solver's formula (which must be empty), and the result maps each input's variable to its
  // name. A fault raises ValueError "where:LINE: what", in the words morvane reports it in.
  py::dict add_qcir (py::bytes data, std::string where)
  {
    check_scope_allowed ();
    if (!values_.empty ())
      throw std::runtime_error ("a circuit is read into a solver that holds no scope or clause "
                                "yet");
    char *bytes = nullptr;
    Py_ssize_t size = 0;
    PyBytes_AsStringAndSize (data.ptr (), &bytes, &size);
    CircuitReading reading;
    OnePiece source = { bytes, (size_t) size, false };
    int status = vexl_qcir_parse (reading.qcir, one_piece, &source);
    if (status == 0)
      throw py::value_error (where + ":1: not QCIR (the first line must be '#QCIR-G14')");
    if (status < 0)
      {
        uint32_t line = 0;
        std::string what = vexl_qcir_error (reading.qcir, &line);
        throw py::value_error (where + ":" + num (line) + ": " + what);
      }
    check_size (vexl_qcir_max_var (reading.qcir));
    TranslationSink sink = { this, false, 0 };
    vexl_qcir_translate (reading.qcir, translation_sink, &sink);
    changed ();
    py::dict names;
    for (VarID v = 1; v <= (VarID) max_var_ && v != 0; v++)
      {
        size_t len = 0;
        const char *name = vexl_qcir_input_name (reading.qcir, v, &len);
        if (name)
          names[py::int_ (v)] = py::str (name, len);
      }
    return names;
  }
  int64_t num_vars () const { return max_var_; }
  int64_t num_clauses () const { return num_clauses_; }
  bool closed () const { return closed_; }

private:
  // A reading with its own memory manager, released however the reading ends.
  struct CircuitReading
  {
    VexlMemMan *mm = vexl_create_mem_man ();
    VexlQcir *qcir = vexl_qcir_create (mm);
    ~CircuitReading ()
    {
      vexl_qcir_delete (qcir);
      vexl_delete_mem_man (mm);
    }
  };

  struct OnePiece
  {
    const char *data;
    size_t size;
    bool given;
  };

  static const char *one_piece (void *state, size_t *size)
  {
    OnePiece *piece = (OnePiece *) state;
    *size = piece->given ? 0 : piece->size;
    piece->given = true;
    return *size ? piece->data : nullptr;
  }

  // The translation as the solver's value sequence: scopes as new_scope would add them (the
  // reader declares every variable once), then the clauses.
  struct TranslationSink
  {
    Solver *solver;
    bool in_scope;
    size_t scope_start; // in values_: the scope's first variable
  };

  static void translation_sink (void *state, VexlQuantifierType qtype, const LitID *values,
                                size_t num)
  {
    TranslationSink *sink = (TranslationSink *) state;
    Solver *s = sink->solver;
    if (qtype != VEXL_QTYPE_UNDEF)
      {
        s->values_.push_back (SCOPE_MARK);
        s->values_.push_back (qtype);
        sink->in_scope = true;
        sink->scope_start = s->values_.size ();
        return;
      }
    for (size_t i = 0; i < num; i++)
      {
        LitID value = values[i];
        s->values_.push_back (value);
        if (value && sink->in_scope)
          s->set_state (value, VAR_QUANTIFIED);
        else if (!value && sink->in_scope)
          {
            sink->in_scope = false;
            py::list scope_vars;
            for (size_t j = sink->scope_start; j + 1 < s->values_.size (); j++)
              scope_vars.append (py::int_ (s->values_[j]));
            int type = s->values_[sink->scope_start - 1];
            s->scopes_.append (py::make_tuple (type == VEXL_QTYPE_FORALL ? "a" : "e", scope_vars));
          }
        else if (!value)
          s->num_clauses_++;
      }
  }

  std::vector<std::string> options_;
  std::vector<int32_t> values_; // the formula as given to vexl_add, scopes marked
  std::vector<uint8_t> state_;  // VarState per variable id
  py::list scopes_;
  int64_t max_var_ = 0;
  int64_t num_clauses_ = 0;
  Vexl *vexl_ = nullptr;
  bool used_ = false;   // the handle was solved, printed or queried
  bool solved_ = false; // vexl_sat ran since the handle was made or reset
  bool stale_ = false;  // the formula changed after the handle was used
  size_t fed_count_ = 0; // values_ up to here are in the handle
  bool closed_ = false;
  bool busy_ = false; // in vexl_sat, with the interpreter lock released
  bool incremental_ = false;            // frames or assumptions were used
  std::vector<size_t> frames_;          // length of values_ at each open push
  std::vector<int64_t> frame_clauses_;  // num_clauses_ at each open push
  std::vector<int32_t> assumptions_;    // for the next solve
  std::vector<int32_t> last_assumptions_;
  bool has_result_ = false;
  VexlResult result_ = VEXL_RESULT_UNKNOWN;
  VexlQuantifierType result_outermost_ = VEXL_QTYPE_UNDEF; // of the prefix of the last solve

  void check_open () const
  {
    if (busy_)
      throw std::runtime_error ("the solver is busy: solve() runs in another thread");
    if (closed_)
      throw std::runtime_error ("the solver is closed");
  }

  void check_scope_allowed () const
  {
    check_open ();
    if (!frames_.empty ())
      throw std::runtime_error ("no new scopes while a frame is open (a frame holds clauses)");
    if (incremental_ && used_)
      throw std::runtime_error ("no new scopes once frames or assumptions are used and the "
                                "solver has solved");
  }

  void check_incremental (const char *name)
  {
    check_open ();
    std::string engine;
    for (const std::string &o : options_)
      {
        if (o.compare (0, 7, "--trace") == 0)
          throw std::runtime_error (std::string (name)
                                    + "(): frames and assumptions do not combine with a proof "
                                      "trace ('"
                                    + o + "')");
        if (o.compare (0, 9, "--engine=") == 0)
          engine = o;
      }
    // The library refuses them at the solve with this engine, by ending the process.
    if (engine == "--engine=abstraction")
      throw std::runtime_error (std::string (name)
                                + "(): frames and assumptions do not combine with "
                                  "'--engine=abstraction'");
  }

  // Whether the answer of the last solve shows the declared outermost block's values (true
  // with an existential block, false with a universal one); else it refutes the assumptions.
  bool answer_shows_outermost () const
  {
    return (result_ == VEXL_RESULT_SAT && result_outermost_ == VEXL_QTYPE_EXISTS)
           || (result_ == VEXL_RESULT_UNSAT && result_outermost_ == VEXL_QTYPE_FORALL);
  }

  std::vector<VarID> outermost_vars ()
  {
    std::vector<VarID> ids (vexl_get_outermost_vars (vexl_, nullptr, 0));
    vexl_get_outermost_vars (vexl_, ids.data (), ids.size ());
    return ids;
  }

  // The variable of an assumption is in the declared outermost block (the library aborts
  // otherwise), whether or not it occurs in a clause; empty text when it is.
  std::string assumption_error (int32_t lit)
  {
    VarID id = (VarID) std::llabs ((int64_t) lit);
    if (vexl_get_var_qtype (vexl_, id) == VEXL_QTYPE_UNDEF)
      return "assumption on variable " + num (id) + ", which the formula does not contain";
    if (vexl_get_var_block (vexl_, id) != 0)
      return "assumption on variable " + num (id) + ", which is not in the outermost block";
    return "";
  }

  // At solve(): the assumptions still name outermost variables (a free variable added since
  // puts an existential block before a universal outermost one); they are dropped when one
  // does not.
  void check_assumptions ()
  {
    for (int32_t lit : assumptions_)
      {
        std::string error = assumption_error (lit);
        if (!error.empty ())
          {
            assumptions_.clear ();
            throw py::value_error (error + " (the assumptions are dropped)");
          }
      }
  }

  void check_size (int64_t v)
  {
    static const uint32_t max_id = vexl_max_var_id ();
    if (v > (int64_t) max_id)
      throw py::value_error ("variable " + num (v) + " is too large for this machine's memory "
                             "(the variable table grows to the largest id; at most "
                             + num (max_id) + ")");
  }

  // The option as the library takes it: the module writes the binary format itself.
  static const char *library_option (const std::string &option)
  {
    return option == "--cert=aig" ? "--cert" : option.c_str ();
  }

  VarState state (int64_t v) const
  {
    return (size_t) v < state_.size () ? (VarState) state_[(size_t) v] : VAR_UNSEEN;
  }

  void set_state (int64_t v, VarState s)
  {
    if ((size_t) v >= state_.size ())
      state_.resize ((size_t) v + 1, VAR_UNSEEN);
    state_[(size_t) v] = s;
    if (v > max_var_)
      max_var_ = v;
  }

  void changed ()
  {
    has_result_ = false;
    // With frames or assumptions the handle keeps its state and takes the additions itself.
    if (used_ && !incremental_)
      stale_ = true;
  }

  void create_handle ()
  {
    vexl_ = vexl_create ();
    for (const std::string &o : options_)
      {
        std::string error = vexl_check_option (o);
        const char *lib_error = error.empty () ? vexl_configure (vexl_, library_option (o)) : nullptr;
        if (lib_error)
          error = std::string (lib_error) + " ('" + o + "')";
        if (!error.empty ())
          {
            vexl_delete (vexl_);
            vexl_ = nullptr;
            throw py::value_error (error);
          }
      }
    if (const char *lib_error = vexl_check_configuration (vexl_))
      {
        std::string error = lib_error;
        vexl_delete (vexl_);
        vexl_ = nullptr;
        throw py::value_error (error);
      }
    used_ = solved_ = stale_ = false;
    fed_count_ = 0;
  }

  // Brings the handle up to the formula: a fresh one when the formula changed after use.
  void prepare_handle ()
  {
    if (stale_)
      {
        vexl_delete (vexl_);
        create_handle ();
      }
    feed (vexl_, fed_count_);
    fed_count_ = values_.size ();
  }

  // Gives a handle the value sequence from 'from' on, the values between two scope marks at
  // once.
  void feed (Vexl *vexl, size_t from) const
  {
    size_t i = from, end = values_.size ();
    while (i < end)
      {
        if (values_[i] == SCOPE_MARK && values_[i + 1] == 0)
          {
            vexl_new_var (vexl, (VarID) values_[i + 2]);
            i += 3;
            continue;
          }
        if (values_[i] == SCOPE_MARK)
          {
            vexl_new_scope (vexl, (VexlQuantifierType) values_[i + 1]);
            i += 2;
          }
        size_t run = i;
        while (run < end && values_[run] != SCOPE_MARK)
          run++;
        vexl_add_values (vexl, (const LitID *) values_.data () + i, run - i);
        i = run;
      }
  }

  py::object result_object () const
  {
    switch (result_)
      {
      case VEXL_RESULT_SAT: return py::bool_ (true);
      case VEXL_RESULT_UNSAT: return py::bool_ (false);
      default: return py::none ();
      }
  }
};

// zstd frames (concatenated ones too) to bytes, for the QDIMACS reader; Python's own modules
// cover gzip, bzip2 and xz.
py::bytes
zstd_decompress (py::bytes data)
{
  std::string in = data;
  std::string out;
  ZSTD_DStream *stream = ZSTD_createDStream ();
  if (!stream)
    throw std::runtime_error ("zstd: cannot create a decompression stream");
  std::vector<char> buffer (ZSTD_DStreamOutSize ());
  ZSTD_inBuffer input = { in.data (), in.size (), 0 };
  size_t last = 0;
  while (input.pos < input.size)
    {
      ZSTD_outBuffer output = { buffer.data (), buffer.size (), 0 };
      last = ZSTD_decompressStream (stream, &output, &input);
      if (ZSTD_isError (last))
        {
          std::string error = ZSTD_getErrorName (last);
          ZSTD_freeDStream (stream);
          throw py::value_error ("zstd: " + error);
        }
      out.append (buffer.data (), output.pos);
    }
  // Output still held back inside the stream.
  while (last != 0)
    {
      ZSTD_outBuffer output = { buffer.data (), buffer.size (), 0 };
      last = ZSTD_decompressStream (stream, &output, &input);
      if (ZSTD_isError (last) || output.pos == 0)
        break;
      out.append (buffer.data (), output.pos);
    }
  ZSTD_freeDStream (stream);
  if (last != 0)
    throw py::value_error ("zstd: the stream ends inside a frame");
  return py::bytes (out);
}

// An object made by Solver.__new__ without __init__ (copy.copy makes one too) holds no
// Solver: pybind11 would hand out uninitialised memory for it. Every method and attribute
// takes the object itself and goes through here; an unbound method called on another object
// is refused too.
Solver &
initialised (py::handle self)
{
  const py::detail::type_info *type = py::detail::get_type_info (typeid (Solver));
  if (!py::isinstance (self, py::handle ((PyObject *) type->type)))
    throw py::type_error ("a vexl.Solver method called on a " + type_name (self));
  py::detail::value_and_holder holder
      = reinterpret_cast<py::detail::instance *> (self.ptr ())->get_value_and_holder (type);
  if (!holder.holder_constructed ())
    throw std::runtime_error ("the solver is not initialised (vexl.Solver.__init__ was not "
                              "called)");
  return *holder.value_ptr<Solver> ();
}

template <typename R, typename... A>
auto
method (R (Solver::*f) (A...))
{
  return [f] (py::handle self, A... args) -> R {
    return (initialised (self).*f) (std::move (args)...);
  };
}

template <typename R, typename... A>
auto
method (R (Solver::*f) (A...) const)
{
  return [f] (py::handle self, A... args) -> R {
    return (initialised (self).*f) (std::move (args)...);
  };
}

} // namespace

// Every function's docstring starts with its signature in the documented Python types (the
// ones pybind11 would write name its own handle and object).
PYBIND11_MODULE (_vexl, m)
{
  py::options options;
  options.disable_function_signatures ();
  m.doc () = "QBF solver library vexl (the library behind morvane)";
  py::object main_thread = py::module_::import ("threading").attr ("main_thread") ();
  main_thread_ident = main_thread.attr ("ident").cast<unsigned long> ();
  m.def ("zstd_decompress", &zstd_decompress, py::arg ("data"),
         "zstd_decompress(data: bytes) -> bytes\n\nThe bytes of zstd frames, decompressed.");
  m.attr ("VERSION") = py::make_tuple (VEXL_VERSION_MAJOR, VEXL_VERSION_MINOR, VEXL_VERSION_PATCH);
  py::class_<Solver> (m, "Solver")
      .def (py::init<py::object> (), py::arg ("options") = py::none (),
            "__init__(self, options: str | Iterable[str] | None = None) -> None")
      .def ("new_scope", method (&Solver::new_scope), py::arg ("qtype"), py::arg ("vars"),
            "new_scope(self, qtype: str, vars: Iterable[int]) -> int\n\n"
            "Declares a scope: 'a' (for all) or 'e' (exists) and its variables; returns its "
            "number.")
      .def ("add_clause", method (&Solver::add_clause), py::arg ("lits"),
            "add_clause(self, lits: Iterable[int]) -> None\n\nAdds a clause of non-zero "
            "literals.")
      .def ("new_var", method (&Solver::new_var), py::arg ("var"),
            "new_var(self, var: int) -> int\n\nDeclares the next variable in the declared block "
            "of var; returns it.")
      .def ("configure", method (&Solver::configure), py::arg ("option"),
            "configure(self, option: str) -> None\n\nGives one more option between solves.")
      .def ("var_qtype", method (&Solver::var_qtype), py::arg ("var"),
            "var_qtype(self, var: int) -> str | None\n\nThe declared type of var: 'e', 'a', or "
            "None for a variable not in the formula.")
      .def ("var_block", method (&Solver::var_block), py::arg ("var"),
            "var_block(self, var: int) -> int\n\nThe declared block of var (0 for the "
            "outermost).")
      .def ("solve", method (&Solver::solve), py::arg ("time_limit") = py::none (),
            "solve(self, time_limit: int | float | None = None) -> bool | None\n\n"
            "True, False, or None when the time limit (seconds) was reached.")
      .def ("value", method (&Solver::value), py::arg ("var"),
            "value(self, var: int) -> bool | None\n\nThe variable's value after solve().")
      .def ("reset", method (&Solver::reset),
            "reset(self) -> None\n\nForgets the last result.")
      .def ("witness", method (&Solver::witness),
            "witness(self) -> dict[int, bool | None] | None\n\nThe declared outermost "
            "block's values when they show the answer, else None.")
      .def ("certificate", method (&Solver::certificate),
            "certificate(self) -> str\n\nThe certificate of the last answer (needs the "
            "option '--cert'), ASCII AIGER.")
      .def ("_certificate_binary", method (&Solver::certificate_binary),
            "_certificate_binary(self) -> bytes\n\ncertificate() in binary AIGER.")
      .def ("push", method (&Solver::push),
            "push(self) -> int\n\nOpens a frame of clauses; returns the frame count.")
      .def ("pop", method (&Solver::pop),
            "pop(self) -> int\n\nCloses the innermost frame; returns the frame count.")
      .def ("assume", method (&Solver::assume), py::arg ("lits"),
            "assume(self, lits: Iterable[int]) -> None\n\nLiterals of the declared "
            "outermost block, for the next solve() only.")
      .def ("failed", method (&Solver::failed), py::arg ("lit"),
            "failed(self, lit: int) -> bool\n\nWhether the assumption is among those the "
            "answer needs.")
      .def_property_readonly ("frames", method (&Solver::frames), "int: the open frames.")
      .def ("depends", method (&Solver::depends), py::arg ("x"), py::arg ("y"),
            "depends(self, x: int, y: int) -> bool\n\nWhether y depends on x.")
      .def ("formula_text", method (&Solver::formula_text),
            "formula_text(self) -> str\n\nThe formula as given in QDIMACS, normalised.")
      .def ("outermost_block", method (&Solver::outermost_block),
            "outermost_block(self) -> tuple[str, list[int]]\n\nThe declared outermost "
            "block: 'e' or 'a' and its variables.")
      .def ("close", method (&Solver::close), "close(self) -> None\n\nReleases the handle.")
      .def ("_add_qcir", method (&Solver::add_qcir), py::arg ("data"), py::arg ("name"),
            "_add_qcir(self, data: bytes, name: str) -> dict[int, str]\n\nThe library's "
            "circuit reader on data (vexl.parse_qcir calls it).")
      .def_property_readonly ("options", method (&Solver::options),
                              "tuple[str, ...]: the options given.")
      .def_property_readonly ("result", method (&Solver::result),
                              "bool | None: the answer of the last solve().")
      .def_property_readonly ("scopes", method (&Solver::scopes),
                              "list[tuple[str, list[int]]]: a copy of the declared scopes.")
      .def_property_readonly ("num_vars", method (&Solver::num_vars),
                              "int: the largest variable id used.")
      .def_property_readonly ("num_clauses", method (&Solver::num_clauses),
                              "int: the number of clauses added.")
      .def_property_readonly ("closed", method (&Solver::closed),
                              "bool: whether close() was called.");
}

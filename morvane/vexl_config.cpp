// Configuration: vexl_configure, the option defaults and the configuration dump. One table of
// options drives all three: its rows are in matching order, and a column gives each row's
// position in the dump.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "vexl_cert.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_error.h"
#include "vexl_external.h"
#include "vexl_search.h"
#include "vexl_types.h"

namespace
{

// The kind of a row settles two things: whether row_matches compares the whole option or only its
// beginning, and which case of apply_row reads the text after the name. Kinds with a check of
// their own, such as OPT_PREPROCESS, set a plain flag like OPT_FLAG but can refuse first.
enum OptionKind
{
  OPT_TRACE,           // "--trace" prefix: trace format
  OPT_FLAG,            // whole string: sets an int32 flag
  OPT_FLAG_PREFIX,     // prefix, anything may follow: sets an int32 flag
  OPT_INT,             // prefix with an integer value
  OPT_REAL,            // prefix with a real value
  OPT_DEC_HEUR,        // "--dec-heur=" with a heuristic name
  OPT_DEP_MAN,         // "--dep-man=" with a manager kind
  OPT_PRINT_BY_SEARCH, // "--qdag-print-deps-by-search"
  OPT_VERBOSITY,       // "-v"
  OPT_PREPROCESS,      // whole string: sets an int32 flag, refused while tracing
  OPT_ENGINE,          // "--engine=" with an engine name
  OPT_CERT             // "--cert" prefix: certificate format, switched on before the first solve only
};

// The C type of the row's field in VexlOptions. It has to agree with the declaration there, since
// set_field and dump_row reach the field through a cast pointer: FIELD_F64 on a 32-bit field would
// write over its neighbour.
enum FieldType
{
  // For "--dep-man=", whose choice sits in two flags of the options rather than in one field.
  FIELD_NONE,
  FIELD_I32,
  FIELD_U32,
  FIELD_F64
};

// The format is chosen apart from the kind but has to suit the field type: DUMP_FLAG reads an
// int32, DUMP_U a uint32, DUMP_F a double, and DUMP_D either of the 32-bit types. In a row with
// dump position 0 it is not used.
enum DumpFormat
{
  DUMP_FLAG,     // name "=1" or "=0"
  DUMP_D,        // name and "%d"
  DUMP_U,        // name and "%u"
  DUMP_F,        // name and "%f"
  DUMP_DEC_HEUR, // "--dec-heur=<name>"
  DUMP_DEP_MAN,  // "--dep-man=<kind>"
  DUMP_TRACE,    // "--trace=<format>" or "--trace=0"
  DUMP_ENGINE,   // "--engine=<name>", written only for an engine other than the default
  DUMP_CERT      // "--cert=<format>", written only while certificates are recorded
};

// Carries a new option value into state outside VexlOptions or into related options. It gets no
// value as an argument and reads the field, so the field has to be set first.
typedef void (*SideEffect) (Vexl *vexl);

// One option with all that matching, storing, defaulting and dumping need. The order of rows
// matters for matching only, because the first row that matches takes the option.
struct OptionRow
{
  const char *name; // whole option or its prefix (valued options end in "=")
  OptionKind kind;
  FieldType type;
  size_t offset; // of the field in VexlOptions
  // A double serves all field types: it holds each int32 and uint32 value exactly, and set_field
  // converts it back.
  double default_value;
  // Also the answer to an unknown name, as in "--engine=x", and to a refused combination or order
  // of options.
  const char *error; // returned when the value is not a number
  // Positions are independent of the row order, so a row can move for matching without changing
  // the dump.
  int dump_pos;      // position in the configuration dump, 0 = not written
  DumpFormat dump;
  SideEffect effect; // after the field was set
};

// The joint switch turns both halves on; effect_qpup_cdcl and effect_qpup_sdcl do the reverse, so
// "--qpup-learning" and the two single options given together end in the same three flags.
void
effect_qpup_learning (Vexl *vexl)
{
  vexl->options.qpup_cdcl = 1;
  vexl->options.qpup_sdcl = 1;
}

// With "--qpup-cdcl" first, qpup_sdcl is still 0 and qpup_learning stays as it was; a later
// "--qpup-sdcl" then finds qpup_cdcl set and turns it on. As each effect looks at the other's
// flag, the order of the two does not matter.
void
effect_qpup_cdcl (Vexl *vexl)
{
  if (vexl->options.qpup_sdcl)
    vexl->options.qpup_learning = 1;
}

void
effect_qpup_sdcl (Vexl *vexl)
{
  if (vexl->options.qpup_cdcl)
    vexl->options.qpup_learning = 1;
}

// The limit is handed to the memory manager at once, so it holds from this call on and not just
// from the next solve.
void
effect_max_space (Vexl *vexl)
{
  vexl_set_mem_limit (vexl->mem, (uint32_t) vexl->options.max_space);
}

void
effect_seed (Vexl *vexl)
{
  // Both the system generator and the one of the random decision heuristic.
  srandom ((unsigned) vexl->options.seed);
  // Given the same seed as srandom, so one "--seed=" fixes both sequences.
  vexl_random_seed ((uint32_t) vexl->options.seed);
}

// The handle has its own copy of the increment besides the option. Configuring it puts the copy
// back to the configured value.
void
effect_var_act_inc (Vexl *vexl)
{
  vexl->var_act_inc = vexl->options.var_act_inc;
}

// The option is the inverse of the factor the handle keeps: 0.95 gives 1 / 0.95, about 1.0526.
void
effect_var_act_dec_ifactor (Vexl *vexl)
{
  vexl->var_act_inc_factor = 1.0 / vexl->options.var_act_dec_ifactor;
}

// Overwrites the handle's current distance, whatever it has become since the defaults were set.
void
effect_irestart_dist_init (Vexl *vexl)
{
  vexl->irestart_dist = vexl->options.irestart_dist_init;
}

void
effect_orestart_dist_init (Vexl *vexl)
{
  vexl->orestart_dist = vexl->options.orestart_dist_init;
}
// Byte offset of an option field, for the rows below; undefined again after the table.
#define F(field) offsetof (VexlOptions, field)

// Refused pairs: preprocessing and abstraction make no Q-resolution trace; abstraction learns no
// QPUP or long-distance constraints and makes no decisions a limit could count. The pairs with
// the engine are judged on the final configuration (vexl_check_configuration), since a later
// "--engine=" may choose the other engine.
const char *const trace_with_preprocess = "cannot combine '--trace' with '--preprocess'";
const char *const trace_with_engine = "cannot combine '--trace' with '--engine=abstraction'";
const char *const qpup_with_engine = "cannot combine QPUP learning with '--engine=abstraction'";
const char *const long_dist_with_engine = "cannot combine '--long-dist-res' with '--engine=abstraction'";
const char *const max_dec_with_engine = "cannot combine '--max-dec' with '--engine=abstraction'";
// The trace writes the scopes and clauses as they are added: it starts with the handle.
const char *const trace_late = "'--trace' must come before the first scope, clause and solve of the handle";

// Certificates need every step of the handle's solves recorded.
const char *const cert_late = "'--cert' must come before the handle's first solve";

// clang-format off
const OptionRow option_table[] = {
  { "--trace", OPT_TRACE, FIELD_I32, F (trace), 0, trace_with_preprocess, 37, DUMP_TRACE, nullptr },
  { "--abs-no-trim", OPT_FLAG, FIELD_I32, F (abs_no_trim), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: cores not trimmed
  { "--abs-no-expand", OPT_FLAG, FIELD_I32, F (abs_no_expand), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: no expansion
  { "--abs-no-expand-all", OPT_FLAG, FIELD_I32, F (abs_no_expand_all), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: expansion above the innermost level only
  { "--abs-no-gates", OPT_FLAG, FIELD_I32, F (abs_no_gates), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: defined variables not moved
  { "--abs-no-gate-clauses", OPT_FLAG, FIELD_I32, F (abs_no_gate_clauses), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: universal levels aim at gate clauses too
  { "--abs-inner-guess", OPT_FLAG, FIELD_I32, F (abs_inner_guess), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: universal levels guess first through copies of the next level
  { "--abs-no-aim-drop", OPT_FLAG, FIELD_I32, F (abs_no_aim_drop), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: guesses keep their aims, stop after a few answers
  { "--qpup-learning", OPT_FLAG, FIELD_I32, F (qpup_learning), 0, qpup_with_engine, 40, DUMP_FLAG, effect_qpup_learning },
  { "--qpup-cdcl", OPT_FLAG, FIELD_I32, F (qpup_cdcl), 0, qpup_with_engine, 38, DUMP_FLAG, effect_qpup_cdcl },
  { "--qpup-sdcl", OPT_FLAG, FIELD_I32, F (qpup_sdcl), 0, qpup_with_engine, 39, DUMP_FLAG, effect_qpup_sdcl },
  { "--qpup-stats-only", OPT_FLAG, FIELD_I32, F (qpup_stats_only), 0, qpup_with_engine, 41, DUMP_FLAG, nullptr },
  { "--qpup-skip-res", OPT_FLAG, FIELD_I32, F (qpup_skip_res), 0, qpup_with_engine, 42, DUMP_FLAG, nullptr },
  { "--long-dist-res", OPT_FLAG, FIELD_I32, F (long_dist_res), 0, long_dist_with_engine, 44, DUMP_FLAG, nullptr },
  { "--bump-vars-once", OPT_FLAG, FIELD_I32, F (bump_vars_once), 0, nullptr, 43, DUMP_FLAG, nullptr },
  { "--no-pure-literals", OPT_FLAG, FIELD_I32, F (no_pure_literals), 0, nullptr, 1, DUMP_FLAG, nullptr },
  { "--no-spure-literals", OPT_FLAG, FIELD_I32, F (no_spure_literals), 0, nullptr, 2, DUMP_FLAG, nullptr },
  { "--no-cdcl", OPT_FLAG, FIELD_I32, F (no_cdcl), 0, nullptr, 3, DUMP_FLAG, nullptr },
  { "--no-sdcl", OPT_FLAG, FIELD_I32, F (no_sdcl), 0, nullptr, 4, DUMP_FLAG, nullptr },
  { "--no-unit-mtf", OPT_FLAG, FIELD_I32, F (no_unit_mtf), 0, nullptr, 9, DUMP_FLAG, nullptr },
  { "--no-res-mtf", OPT_FLAG, FIELD_I32, F (no_res_mtf), 0, nullptr, 10, DUMP_FLAG, nullptr },
  { "--strong-res-stop", OPT_FLAG, FIELD_I32, F (strong_res_stop), 0, nullptr, 7, DUMP_FLAG, nullptr },
  { "--var-act-bias=", OPT_INT, FIELD_I32, F (var_act_bias), 1, "Expecting number after '--var-act-bias='", 8, DUMP_D, nullptr },
  { "--no-univ-cache", OPT_FLAG, FIELD_I32, F (no_univ_cache), 0, nullptr, 5, DUMP_FLAG, nullptr },
  { "--no-exists-cache", OPT_FLAG, FIELD_I32, F (no_exists_cache), 0, nullptr, 6, DUMP_FLAG, nullptr },
  { "--no-lin-lcubes-inc", OPT_FLAG_PREFIX, FIELD_I32, F (no_lin_lcubes_inc), 0, nullptr, 35, DUMP_FLAG, nullptr },
  { "--no-lin-lclauses-inc", OPT_FLAG_PREFIX, FIELD_I32, F (no_lin_lclauses_inc), 0, nullptr, 36, DUMP_FLAG, nullptr },
  { "--no-lin-orestart-inc", OPT_FLAG_PREFIX, FIELD_I32, F (no_lin_orestart_inc), 0, nullptr, 34, DUMP_FLAG, nullptr },
  { "--no-lin-irestart-inc", OPT_FLAG_PREFIX, FIELD_I32, F (no_lin_irestart_inc), 0, nullptr, 33, DUMP_FLAG, nullptr },
  { "--orestart-dist-init=", OPT_INT, FIELD_U32, F (orestart_dist_init), 10, "Expecting number after '--orestart-dist-init='", 31, DUMP_U, effect_orestart_dist_init },
  { "--orestart-dist-inc=", OPT_INT, FIELD_U32, F (orestart_dist_inc), 5, "Expecting number after '--orestart-dist-inc'", 32, DUMP_U, nullptr },
  { "--irestart-dist-init=", OPT_INT, FIELD_U32, F (irestart_dist_init), 100, "Expecting number after '--irestart-dist-init='", 29, DUMP_U, effect_irestart_dist_init },
  { "--irestart-dist-inc=", OPT_INT, FIELD_U32, F (irestart_dist_inc), 10, "Expecting number after '--irestart-dist-inc'", 30, DUMP_U, nullptr },
  { "--lclauses-init-size=", OPT_INT, FIELD_F64, F (lclauses_init_size), 0, "Expecting number after '--lclauses-init-size='", 19, DUMP_F, nullptr },
  { "--lclauses-min-init-size=", OPT_INT, FIELD_U32, F (lclauses_min_init_size), 2500, "Expecting number after '--lclauses-min-init-size='", 21, DUMP_D, nullptr },
  { "--lclauses-max-init-size=", OPT_INT, FIELD_U32, F (lclauses_max_init_size), 10000, "Expecting number after '--lclauses-max-init-size='", 22, DUMP_D, nullptr },
  { "--lcubes-min-init-size=", OPT_INT, FIELD_U32, F (lcubes_min_init_size), 2500, "Expecting number after '--lcubes-min-init-size='", 23, DUMP_D, nullptr },
  { "--lcubes-max-init-size=", OPT_INT, FIELD_U32, F (lcubes_max_init_size), 10000, "Expecting number after '--lcubes-max-init-size='", 24, DUMP_D, nullptr },
  { "--lcubes-init-size=", OPT_INT, FIELD_F64, F (lcubes_init_size), 0, "Expecting number after '--lcubes-init-size='", 20, DUMP_F, nullptr },
  { "--lclauses-resize-value=", OPT_INT, FIELD_F64, F (lclauses_resize_value), 500, "Expecting number after '--lclauses-resize-value='", 17, DUMP_F, nullptr },
  { "--lcubes-resize-value=", OPT_INT, FIELD_F64, F (lcubes_resize_value), 500, "Expecting number after '--lcubes-resize-value='", 18, DUMP_F, nullptr },
  { "--var-act-inc=", OPT_REAL, FIELD_F64, F (var_act_inc), 1.0, "Expecting real number after '--var-act-inc='", 27, DUMP_F, effect_var_act_inc },
  { "--var-act-dec-ifactor=", OPT_REAL, FIELD_F64, F (var_act_dec_ifactor), 0.95, "Expecting real number after '--var-act-dec-ifactor='", 28, DUMP_F, effect_var_act_dec_ifactor },
  { "--lclauses-delfactor=", OPT_REAL, FIELD_F64, F (lclauses_delfactor), 0.5, "Expecting real number after '--lclauses-delfactor='", 25, DUMP_F, nullptr },
  { "--lcubes-delfactor=", OPT_REAL, FIELD_F64, F (lcubes_delfactor), 0.5, "Expecting real number after '--lcubes-delfactor='", 26, DUMP_F, nullptr },
  { "--dec-heur=", OPT_DEC_HEUR, FIELD_I32, F (dec_heur), VEXL_DEC_HEUR_SDCL, "Expecting one of 'simple, sdcl, qtype, rand' after '--dec-heur='", 11, DUMP_DEC_HEUR, nullptr },
  { "--max-space=", OPT_INT, FIELD_I32, F (max_space), 0, "Expecting number after '--max-space='", 15, DUMP_D, effect_max_space },
  { "--soft-max-space=", OPT_INT, FIELD_I32, F (soft_max_space), 0, "Expecting number after '--soft-max-space='", 16, DUMP_D, nullptr },
  { "--max-dec=", OPT_INT, FIELD_I32, F (max_dec), 0, "Expecting number after '--max-dec='", 14, DUMP_D, nullptr },
  { "--seed=", OPT_INT, FIELD_I32, F (seed), 0, "Expecting number after '--seed='", 12, DUMP_D, effect_seed },
  { "--dep-man=", OPT_DEP_MAN, FIELD_NONE, 0, 0, "expecting 'simple' or 'qdag' after '--dep-man='", 13, DUMP_DEP_MAN, nullptr },
  { "--engine=", OPT_ENGINE, FIELD_I32, F (engine), VEXL_ENGINE_QCDCL, "expecting 'qcdcl' or 'abstraction' after '--engine='", 54, DUMP_ENGINE, nullptr },
  { "--qdag-print-deps-by-search", OPT_PRINT_BY_SEARCH, FIELD_I32, F (qdag_print_deps_by_search), 0, "must use '--qdag-print-deps-by-search' before configuring QDAG dependency manager", 0, DUMP_FLAG, nullptr },
  { "--progress", OPT_FLAG, FIELD_I32, F (progress), 0, nullptr, 53, DUMP_FLAG, nullptr },
  { "-v", OPT_VERBOSITY, FIELD_I32, F (verbosity), 0, nullptr, 0, DUMP_D, nullptr },
  { "--abs-no-shrink", OPT_FLAG, FIELD_I32, F (abs_no_shrink), 0, nullptr, 0, DUMP_FLAG, nullptr }, // abstraction: no shrinking of innermost needs
  // Preprocessing: the switch, one row per technique, the witness guard (set for "--qdo").
  { "--preprocess", OPT_PREPROCESS, FIELD_I32, F (preprocess), 0, trace_with_preprocess, 45, DUMP_FLAG, nullptr },
  { "--no-pre-units", OPT_FLAG, FIELD_I32, F (no_pre_units), 0, nullptr, 46, DUMP_FLAG, nullptr },
  { "--no-pre-subsume", OPT_FLAG, FIELD_I32, F (no_pre_subsume), 0, nullptr, 47, DUMP_FLAG, nullptr },
  { "--no-pre-equiv", OPT_FLAG, FIELD_I32, F (no_pre_equiv), 0, nullptr, 48, DUMP_FLAG, nullptr },
  { "--no-pre-qbce", OPT_FLAG, FIELD_I32, F (no_pre_qbce), 0, nullptr, 49, DUMP_FLAG, nullptr },
  { "--no-pre-elim", OPT_FLAG, FIELD_I32, F (no_pre_elim), 0, nullptr, 50, DUMP_FLAG, nullptr },
  { "--no-pre-expand", OPT_FLAG, FIELD_I32, F (no_pre_expand), 0, nullptr, 51, DUMP_FLAG, nullptr },
  { "--pre-witness", OPT_FLAG, FIELD_I32, F (pre_witness), 0, nullptr, 52, DUMP_FLAG, nullptr },
  { "--cert", OPT_CERT, FIELD_I32, F (cert), VEXL_CERT_NONE, "expecting 'aag', 'aig' or '0' after '--cert='", 55, DUMP_CERT, nullptr },
};
// clang-format on

#undef F

// Taken from the table itself, so a new row is matched, defaulted and dumped without a count to
// change.
const size_t num_option_rows = sizeof (option_table) / sizeof (option_table[0]);

// Names of the decision heuristics in matching order, with their values.
struct NamedValue
{
  const char *name;
  int32_t value;
};

// apply_row compares these as prefixes, so "--dec-heur=random" selects "rand". No name here begins
// another; if one did, the longer would have to come first. dump_row looks the value up in the
// same table to print its name.
const NamedValue dec_heur_names[] = {
  { "simple", VEXL_DEC_HEUR_SIMPLE },
  { "sdcl", VEXL_DEC_HEUR_SDCL },
  { "qtype", VEXL_DEC_HEUR_QTYPE },
  { "rand", VEXL_DEC_HEUR_RAND },
};

// The offset counts bytes, hence the char pointer. The caller casts the result by row.type; for a
// FIELD_NONE row it points at no field of that row and must not be read or written.
void *
field_of (Vexl *vexl, const OptionRow &row)
{
  return (char *) &vexl->options + row.offset;
}

// The value has to lie in the range of the field's type, as converting an out-of-range double to
// an integer is undefined. apply_row sees to this by cutting integers to 32 bits before it calls.
void
set_field (Vexl *vexl, const OptionRow &row, double value)
{
  void *field = field_of (vexl, row);
  switch (row.type)
    {
    case FIELD_I32:
      *(int32_t *) field = (int32_t) value;
      break;
    case FIELD_U32:
      *(uint32_t *) field = (uint32_t) value;
      break;
    case FIELD_F64:
      *(double *) field = value;
      break;
    // Nothing to store: configure_dep_man and vexl_set_default_options write the two manager flags
    // themselves.
    case FIELD_NONE: break;
    }
}

// True also when both texts are equal. A text shorter than the prefix fails, since its terminating
// zero differs from the prefix's character there.
bool
starts_with (const char *text, const char *prefix)
{
  return std::strncmp (text, prefix, std::strlen (prefix)) == 0;
}

// A numeric value is non-empty and made only of digits and dots.
bool
isnumstr (const char *text)
{
  // Without this test "--seed=" would pass the loop and be read as 0 instead of giving the row's
  // error.
  if (!*text)
    return false;
  // Signs, blanks and exponents fail here, so "-1" and "1e5" are refused for integer and real
  // options alike.
  for (const char *p = text; *p; p++)
    if ((*p < '0' || *p > '9') && *p != '.')
      return false;
  return true;
}

// The integer part of a numeric text, truncated to 32 bits (huge values saturate first).
uint32_t
integer_value (const char *text)
{
  // Reading stops at a dot, so "2.9" gives 2. Text beyond 64 bits yields the largest 64-bit value,
  // which the cast below turns into 4294967295; 4294967297 still fits in 64 bits and becomes 1.
  unsigned long long value = std::strtoull (text, nullptr, 10);
  return (uint32_t) value;
}

// Whole comparison is what lets a flag stand before a longer one that begins with it:
// "--abs-no-expand" does not take "--abs-no-expand-all", which goes on to its own row. It also
// means "-vv" matches nothing.
bool
row_matches (const OptionRow &row, const char *option)
{
  switch (row.kind)
    {
    case OPT_FLAG:
    case OPT_PRINT_BY_SEARCH:
    case OPT_VERBOSITY:
    case OPT_PREPROCESS: return std::strcmp (option, row.name) == 0;
    // The rest of the option is not judged here. apply_row checks it, so a bad value gives that
    // row's error and not "unknown option".
    default: return starts_with (option, row.name);
    }
}

// The three writers are switched together so that scopes, constraints and cover sets of one trace
// share a format. Any format other than VEXL_TRACE_BQRP selects the qrp writers.
void
set_trace_writers (Vexl *vexl, int32_t format)
{
  bool binary = format == VEXL_TRACE_BQRP;
  vexl->print_scope = binary ? print_bqrp_scope : print_qrp_scope;
  vexl->print_constraint = binary ? print_bqrp_constraint : print_qrp_constraint;
  vexl->print_full_cover_set = binary ? print_bqrp_full_cover_set : print_qrp_full_cover_set;
}

void
replace_dep_man (Vexl *vexl, bool qdag)
{
  // Runs while vexl->dm is still the old manager, which is deleted next; the new one has to be in
  // place before anything uses vexl->dm again.
  vexl_release_for_new_dep_man (vexl);
  vexl_qdag_dep_man_delete (vexl->dm);
  // Both kinds come from this one function. The print option is passed at creation, so a manager
  // already made does not pick up a later change.
  vexl->dm = vexl_qdag_dep_man_create (vexl->mem, &vexl->formula,
                                       qdag ? VEXL_DEPMAN_TYPE_QDAG : VEXL_DEPMAN_TYPE_SIMPLE,
                                       vexl->options.qdag_print_deps_by_search, vexl);
}

// Returns false when the value names no manager kind.
bool
configure_dep_man (Vexl *vexl, const char *value)
{
  VexlOptions &o = vexl->options;
  // The kind in use is read from the flags, of which one has to be set. With neither set the state
  // is broken and the call aborts.
  bool current_qdag;
  if (o.dep_man_qdag)
    current_qdag = true;
  else if (o.dep_man_simple)
    current_qdag = false;
  else
    VEXL_ABORT_LIB ("vexl_configure", "unexpected value for DM!");
  bool qdag;
  if (!std::strcmp (value, "qdag"))
    qdag = true;
  else if (!std::strcmp (value, "simple"))
    qdag = false;
  else
    return false;
  // Asking for the kind already in use keeps the present manager and what it holds.
  if (qdag == current_qdag)
    return true;
  // Both flags are 0 while the manager is exchanged; the one for the new kind is set only once it
  // exists.
  o.dep_man_qdag = 0;
  o.dep_man_simple = 0;
  replace_dep_man (vexl, qdag);
  if (qdag)
    o.dep_man_qdag = 1;
  else
    o.dep_man_simple = 1;
  return true;
}

// Applies a matched row; returns null or the error text.
const char *
apply_row (Vexl *vexl, const OptionRow &row, const char *option)
{
  // Within bounds because row_matches has found the name at the start of the option. For an option
  // matched as a whole, this is the empty string. A row's name ending in "=" leaves just the
  // value; "--trace" and "--cert" leave the "=" in it.
  const char *value = option + std::strlen (row.name);
  // Cases that break go on to the row's effect, while those that return skip it. An effect given
  // to a row of a returning kind, such as OPT_ENGINE, would not run.
  switch (row.kind)
    {
    case OPT_TRACE:
      // OPT_PREPROCESS tests the trace flag in turn, so the pair is refused in either order, and
      // the option that came first stays in force.
      if (vexl->options.preprocess)
        return row.error;
      if (vexl->inc.solved || vexl->formula.clauses.cnt || !vexl_stack_empty (vexl->decl.scopes))
        return trace_late;
      // The format for a bare "--trace" and for "=qrp"; only "=bqrp" replaces it, and other text
      // aborts rather than returning an error.
      vexl->options.trace = VEXL_TRACE_QRP;
      if (!std::strcmp (value, "=bqrp"))
        vexl->options.trace = VEXL_TRACE_BQRP;
      else if (*value && std::strcmp (value, "=qrp"))
        VEXL_ABORT_LIB ("vexl_configure", "unknown tracing format!");
      set_trace_writers (vexl, vexl->options.trace);
      return nullptr;
    case OPT_FLAG:
    case OPT_FLAG_PREFIX:
      set_field (vexl, row, 1);
      break;
    case OPT_INT:
      if (!isnumstr (value))
        return row.error;
      // Signed fields go through int32 first so that set_field gets a value in range: 3000000000
      // becomes -1294967296 in a FIELD_I32 row but stays as it is in a FIELD_U32 or FIELD_F64 row.
      set_field (vexl, row, row.type == FIELD_I32 ? (double) (int32_t) integer_value (value)
                                                  : (double) integer_value (value));
      break;
    case OPT_REAL:
      if (!isnumstr (value))
        return row.error;
      set_field (vexl, row, std::strtod (value, nullptr));
      break;
    case OPT_DEC_HEUR:
      for (const NamedValue &h : dec_heur_names)
        if (starts_with (value, h.name))
          {
            set_field (vexl, row, h.value);
            return nullptr;
          }
      return row.error;
    case OPT_DEP_MAN:
      if (!configure_dep_man (vexl, value))
        return row.error;
      return nullptr;
    case OPT_PRINT_BY_SEARCH:
      // The qdag manager in use took this option when it was created, so setting it now would not
      // reach it.
      if (vexl->options.dep_man_qdag)
        return row.error;
      set_field (vexl, row, 1);
      break;
    case OPT_VERBOSITY:
      // Counts rather than sets: giving "-v" three times raises the level by three.
      vexl->options.verbosity++;
      break;
    case OPT_PREPROCESS:
      if (vexl->options.trace)
        return row.error;
      set_field (vexl, row, 1);
      break;
    case OPT_CERT:
      {
        // Filled before anything is changed, so a bad value such as "=x" leaves the earlier
        // setting as it was.
        int32_t format;
        if (!*value || !std::strcmp (value, "=aag"))
          format = VEXL_CERT_AAG;
        else if (!std::strcmp (value, "=aig"))
          format = VEXL_CERT_AIG;
        else if (!std::strcmp (value, "=0"))
          format = VEXL_CERT_NONE;
        else
          return row.error;
        // Only switching on after a solve is refused. A change from aag to aig is still accepted
        // then, because recording was already on, and so is "=0"; but after "=0" and a solve, the
        // formats are refused again.
        if (format != VEXL_CERT_NONE && vexl->options.cert == VEXL_CERT_NONE && vexl->inc.solved)
          return cert_late;
        set_field (vexl, row, format);
        // vexl_cert_enable does nothing when the handle already has its record, so repeating the
        // option or changing the format keeps the steps gathered so far. "=0" changes the option
        // only and frees nothing.
        if (format != VEXL_CERT_NONE)
          vexl_cert_enable (vexl);
        return nullptr;
      }
    case OPT_ENGINE:
      if (!std::strcmp (value, "qcdcl"))
        set_field (vexl, row, VEXL_ENGINE_QCDCL);
      else if (!std::strcmp (value, "abstraction"))
        set_field (vexl, row, VEXL_ENGINE_ABSTRACTION);
      else
        return row.error;
      return nullptr;
    }
  // Comes after the switch because the effects read the new value from the options.
  if (row.effect)
    row.effect (vexl);
  return nullptr;
}

void
dump_row (Vexl *vexl, const OptionRow &row)
{
  // The special formats read the options directly; the others go through the field pointer, which
  // the "--dep-man=" row leaves unread.
  const VexlOptions &o = vexl->options;
  void *field = field_of (vexl, row);
  switch (row.dump)
    {
    case DUMP_FLAG:
      std::fprintf (stderr, "%s=%d\n", row.name, *(int32_t *) field ? 1 : 0);
      break;
    // Unsigned sizes are printed as signed here, so a value above 2147483647 would show as
    // negative.
    case DUMP_D:
      std::fprintf (stderr, "%s%d\n", row.name,
                    row.type == FIELD_U32 ? (int) *(uint32_t *) field : (int) *(int32_t *) field);
      break;
    case DUMP_U:
      std::fprintf (stderr, "%s%u\n", row.name, *(uint32_t *) field);
      break;
    // Six decimals, so the default of "--var-act-dec-ifactor=" is written as 0.950000.
    case DUMP_F:
      std::fprintf (stderr, "%s%f\n", row.name, *(double *) field);
      break;
    case DUMP_DEC_HEUR:
      for (const NamedValue &h : dec_heur_names)
        if (h.value == o.dec_heur)
          std::fprintf (stderr, "%s%s\n", row.name, h.name);
      break;
    case DUMP_DEP_MAN:
      std::fprintf (stderr, "%s%s\n", row.name, o.dep_man_qdag ? "qdag" : "simple");
      break;
    case DUMP_ENGINE:
      if (o.engine == VEXL_ENGINE_ABSTRACTION)
        std::fprintf (stderr, "%sabstraction\n", row.name);
      break;
    // The name is spelled out because this row's name has no "=" to end in; the trace lines do the
    // same.
    case DUMP_CERT:
      if (o.cert != VEXL_CERT_NONE)
        std::fprintf (stderr, "--cert=%s\n", o.cert == VEXL_CERT_AIG ? "aig" : "aag");
      break;
    case DUMP_TRACE:
      if (o.trace == VEXL_TRACE_NONE)
        std::fputs ("--trace=0\n", stderr);
      else
        std::fprintf (stderr, "--trace=%s\n", o.trace == VEXL_TRACE_BQRP ? "bqrp" : "qrp");
      break;
    }
}

} // namespace

// Returns null on success, otherwise a string constant that the caller must not free. Once a row
// matches, its answer is final: when it refuses the value, later rows are not tried.
const char *
vexl_configure (Vexl *vexl, const char *option)
{
  for (size_t i = 0; i < num_option_rows; i++)
    if (row_matches (option_table[i], option))
      return apply_row (vexl, option_table[i], option);
  return "unknown option";
}

// To be called when all options are in. "--engine=abstraction" and "--long-dist-res" are each
// accepted by vexl_configure, and the conflict is reported here; a further "--engine=qcdcl"
// removes it. Only the first conflict found is returned, and null means there is none.
const char *
vexl_check_configuration (Vexl *vexl)
{
  VEXL_ABORT_LIB_IF (!vexl, "vexl_check_configuration", "'vexl' is null!");
  const VexlOptions &o = vexl->options;
  if (o.engine != VEXL_ENGINE_ABSTRACTION)
    return nullptr;
  if (o.trace)
    return trace_with_engine;
  if (o.qpup_learning || o.qpup_cdcl || o.qpup_sdcl || o.qpup_stats_only || o.qpup_skip_res)
    return qpup_with_engine;
  if (o.long_dist_res)
    return long_dist_with_engine;
  if (o.max_dec)
    return max_dec_with_engine;
  return nullptr;
}

// Stores defaults without running the effects, so what effects would derive has to be set by hand
// below. A new option with derived state needs its line here as well as its effect.
void
vexl_set_default_options (Vexl *vexl)
{
  for (size_t i = 0; i < num_option_rows; i++)
    set_field (vexl, option_table[i], option_table[i].default_value);
  // The loop writes nothing for "--dep-man=", and configure_dep_man aborts if neither flag is set.
  vexl->options.dep_man_simple = 1;
  vexl->options.dep_man_qdag = 0;
  // Search state derived from the options.
  vexl->var_act_inc = vexl->options.var_act_inc;
  vexl->var_act_inc_factor = 1.0 / vexl->options.var_act_dec_ifactor;
  // Has to follow the loop, which has just stored the defaults of 100 and, for the next line, 10.
  vexl->irestart_dist = vexl->options.irestart_dist_init;
  vexl->orestart_dist = vexl->options.orestart_dist_init;
}

// Finds the highest position in use, then looks through the table once per position. Counting from
// 1 leaves out rows with position 0, and a position no row has would simply print nothing.
void
vexl_print_config (Vexl *vexl)
{
  std::fputs ("\n---------- CONFIG ----------\n", stderr);
  int last_pos = 0;
  for (size_t i = 0; i < num_option_rows; i++)
    if (option_table[i].dump_pos > last_pos)
      last_pos = option_table[i].dump_pos;
  for (int pos = 1; pos <= last_pos; pos++)
    for (size_t i = 0; i < num_option_rows; i++)
      if (option_table[i].dump_pos == pos)
        dump_row (vexl, option_table[i]);
  std::fputs ("----------------------------\n\n", stderr);
}

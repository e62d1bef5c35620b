// vexl_configure: every option of the table, its error text and its effect on the option
// record (nothing else may change), defaults, side effects on the handle, fatal options, and
// the configuration dump.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "vexl.h"
#include "vexl_dep_man_qdag.h"
#include "vexl_types.h"

namespace
{

// One row of the table behind ConfigTest. A row gives option text, the answer to its last option
// and a function that turns the default option record into the expected one. Because the test
// compares the whole record, a row also states that no other option moved, so a new side effect of
// an option has to be added to its row.
struct ConfigCase
{
  // Split on white space by the test, so an option with a blank inside it cannot be written here;
  // such values are tried through bad_value_cases. An empty string stands for one call with an
  // empty option.
  const char *options;    // applied in order, separated by blanks
  // Answers to earlier options in the row are overwritten and not checked. When the last option is
  // accepted, this is compared with the answer of vexl_check_configuration instead, which is where
  // the texts starting with "cannot combine" come from.
  const char *last_error; // expected answer to the last option (null = accepted)
  // A plain function pointer, so the lambdas in the table must not capture anything. It gets a
  // copy of the defaults and writes just the fields that should differ after the entire row,
  // including options taken before a refused one.
  void (*expect) (VexlOptions &o); // the change to the default options
};

// Serves refused options, which must leave the record as it was, and also rows that end where they
// began, such as "--dep-man=qdag --dep-man=simple", since simple is the default.
void no_change (VexlOptions &) {}

// clang-format off
const ConfigCase config_cases[] = {
  // Flags.
  { "--no-pure-literals", nullptr, [] (VexlOptions &o) { o.no_pure_literals = 1; } },
  { "--no-spure-literals", nullptr, [] (VexlOptions &o) { o.no_spure_literals = 1; } },
  { "--no-cdcl", nullptr, [] (VexlOptions &o) { o.no_cdcl = 1; } },
  { "--no-sdcl", nullptr, [] (VexlOptions &o) { o.no_sdcl = 1; } },
  { "--no-univ-cache", nullptr, [] (VexlOptions &o) { o.no_univ_cache = 1; } },
  { "--no-exists-cache", nullptr, [] (VexlOptions &o) { o.no_exists_cache = 1; } },
  { "--no-unit-mtf", nullptr, [] (VexlOptions &o) { o.no_unit_mtf = 1; } },
  { "--no-res-mtf", nullptr, [] (VexlOptions &o) { o.no_res_mtf = 1; } },
  { "--strong-res-stop", nullptr, [] (VexlOptions &o) { o.strong_res_stop = 1; } },
  { "--no-lin-irestart-inc", nullptr, [] (VexlOptions &o) { o.no_lin_irestart_inc = 1; } },
  { "--no-lin-orestart-inc", nullptr, [] (VexlOptions &o) { o.no_lin_orestart_inc = 1; } },
  { "--no-lin-lcubes-inc", nullptr, [] (VexlOptions &o) { o.no_lin_lcubes_inc = 1; } },
  { "--no-lin-lclauses-inc", nullptr, [] (VexlOptions &o) { o.no_lin_lclauses_inc = 1; } },
  { "--qpup-stats-only", nullptr, [] (VexlOptions &o) { o.qpup_stats_only = 1; } },
  { "--qpup-skip-res", nullptr, [] (VexlOptions &o) { o.qpup_skip_res = 1; } },
  { "--bump-vars-once", nullptr, [] (VexlOptions &o) { o.bump_vars_once = 1; } },
  { "--long-dist-res", nullptr, [] (VexlOptions &o) { o.long_dist_res = 1; } },
  { "--qpup-learning", nullptr, [] (VexlOptions &o) { o.qpup_learning = o.qpup_cdcl = o.qpup_sdcl = 1; } },
  { "--qpup-cdcl", nullptr, [] (VexlOptions &o) { o.qpup_cdcl = 1; } },
  { "--qpup-sdcl", nullptr, [] (VexlOptions &o) { o.qpup_sdcl = 1; } },
  { "--qpup-cdcl --qpup-sdcl", nullptr, [] (VexlOptions &o) { o.qpup_learning = o.qpup_cdcl = o.qpup_sdcl = 1; } },
  { "--qpup-sdcl --qpup-cdcl", nullptr, [] (VexlOptions &o) { o.qpup_learning = o.qpup_cdcl = o.qpup_sdcl = 1; } },

  // Prefix flags accept anything after the name; whole-string flags do not.
  { "--no-lin-lcubes-inc=1", nullptr, [] (VexlOptions &o) { o.no_lin_lcubes_inc = 1; } },
  { "--no-lin-irestart-incXYZ", nullptr, [] (VexlOptions &o) { o.no_lin_irestart_inc = 1; } },
  { "--no-cdclx", "unknown option", no_change },
  { "--no-univ-cache=1", "unknown option", no_change },
  { "--qpup-learning2", "unknown option", no_change },
  { "no-cdcl", "unknown option", no_change },
  { "", "unknown option", no_change },

  // Integers: digits and dots; the integer part is taken and truncated to 32 bits.
  { "--var-act-bias=3", nullptr, [] (VexlOptions &o) { o.var_act_bias = 3; } },
  { "--var-act-bias=0", nullptr, [] (VexlOptions &o) { o.var_act_bias = 0; } },
  { "--seed=1.9", nullptr, [] (VexlOptions &o) { o.seed = 1; } },
  { "--seed=", "Expecting number after '--seed='", no_change },
  { "--max-dec=-5", "Expecting number after '--max-dec='", no_change },
  { "--max-dec=12", nullptr, [] (VexlOptions &o) { o.max_dec = 12; } },
  { "--max-dec=4294967297", nullptr, [] (VexlOptions &o) { o.max_dec = 1; } },
  { "--max-dec=5 --max-dec=1e3", "Expecting number after '--max-dec='", [] (VexlOptions &o) { o.max_dec = 5; } },
  { "--soft-max-space=64", nullptr, [] (VexlOptions &o) { o.soft_max_space = 64; } },
  { "--max-space=5", nullptr, [] (VexlOptions &o) { o.max_space = 5; } },
  { "--lclauses-init-size=12.7", nullptr, [] (VexlOptions &o) { o.lclauses_init_size = 12.0; } },
  { "--lcubes-init-size=30", nullptr, [] (VexlOptions &o) { o.lcubes_init_size = 30.0; } },
  { "--lclauses-min-init-size=7", nullptr, [] (VexlOptions &o) { o.lclauses_min_init_size = 7; } },
  { "--lclauses-max-init-size=8", nullptr, [] (VexlOptions &o) { o.lclauses_max_init_size = 8; } },
  { "--lcubes-min-init-size=9", nullptr, [] (VexlOptions &o) { o.lcubes_min_init_size = 9; } },
  { "--lcubes-max-init-size=11", nullptr, [] (VexlOptions &o) { o.lcubes_max_init_size = 11; } },
  { "--lclauses-resize-value=250", nullptr, [] (VexlOptions &o) { o.lclauses_resize_value = 250.0; } },
  { "--lcubes-resize-value=3.9", nullptr, [] (VexlOptions &o) { o.lcubes_resize_value = 3.0; } },
  { "--irestart-dist-init=7", nullptr, [] (VexlOptions &o) { o.irestart_dist_init = 7; } },
  { "--irestart-dist-inc=3", nullptr, [] (VexlOptions &o) { o.irestart_dist_inc = 3; } },
  { "--orestart-dist-init=4", nullptr, [] (VexlOptions &o) { o.orestart_dist_init = 4; } },
  { "--orestart-dist-inc=0", nullptr, [] (VexlOptions &o) { o.orestart_dist_inc = 0; } },

  // Reals.
  { "--var-act-inc=2.5", nullptr, [] (VexlOptions &o) { o.var_act_inc = 2.5; } },
  { "--var-act-dec-ifactor=0.5", nullptr, [] (VexlOptions &o) { o.var_act_dec_ifactor = 0.5; } },
  { "--lclauses-delfactor=.25", nullptr, [] (VexlOptions &o) { o.lclauses_delfactor = 0.25; } },
  { "--lcubes-delfactor=1", nullptr, [] (VexlOptions &o) { o.lcubes_delfactor = 1.0; } },

  // Decision heuristic: the value begins with a name, tried in the order simple, sdcl, qtype, rand.
  { "--dec-heur=simple", nullptr, [] (VexlOptions &o) { o.dec_heur = 1; } },
  { "--dec-heur=rand --dec-heur=sdcl", nullptr, [] (VexlOptions &o) { o.dec_heur = 0; } },
  { "--dec-heur=qtype", nullptr, [] (VexlOptions &o) { o.dec_heur = 2; } },
  { "--dec-heur=randomly", nullptr, [] (VexlOptions &o) { o.dec_heur = 3; } },
  { "--dec-heur=sim", "Expecting one of 'simple, sdcl, qtype, rand' after '--dec-heur='", no_change },
  { "--dec-heur=", "Expecting one of 'simple, sdcl, qtype, rand' after '--dec-heur='", no_change },

  // Verbosity.
  { "-v", nullptr, [] (VexlOptions &o) { o.verbosity = 1; } },
  { "-v -v -v", nullptr, [] (VexlOptions &o) { o.verbosity = 3; } },
  { "-vv", "unknown option", no_change },
  { "--v", "unknown option", no_change },

  // Trace.
  { "--trace", nullptr, [] (VexlOptions &o) { o.trace = 1; } },
  { "--trace=qrp", nullptr, [] (VexlOptions &o) { o.trace = 1; } },
  { "--trace=bqrp", nullptr, [] (VexlOptions &o) { o.trace = 2; } },
  { "--trace=bqrp --trace", nullptr, [] (VexlOptions &o) { o.trace = 1; } },

  // Dependency manager.
  { "--dep-man=qdag", nullptr, [] (VexlOptions &o) { o.dep_man_qdag = 1; o.dep_man_simple = 0; } },
  { "--dep-man=simple", nullptr, no_change },
  { "--dep-man=qdag --dep-man=simple", nullptr, no_change },
  { "--dep-man=qdagx", "expecting 'simple' or 'qdag' after '--dep-man='", no_change },
  { "--dep-man=", "expecting 'simple' or 'qdag' after '--dep-man='", no_change },
  { "--qdag-print-deps-by-search", nullptr, [] (VexlOptions &o) { o.qdag_print_deps_by_search = 1; } },
  { "--dep-man=qdag --qdag-print-deps-by-search",
    "must use '--qdag-print-deps-by-search' before configuring QDAG dependency manager",
    [] (VexlOptions &o) { o.dep_man_qdag = 1; o.dep_man_simple = 0; } },
  { "--qdag-print-deps-by-search --dep-man=qdag", nullptr,
    [] (VexlOptions &o) { o.qdag_print_deps_by_search = 1; o.dep_man_qdag = 1; o.dep_man_simple = 0; } },
  { "--qdag-print-deps-by-search=1", "unknown option", no_change },

  // Engines: the abstraction engine is refused with a trace, QPUP and long-distance learning
  // and a decision limit, in either order, by the final configuration (every option is taken;
  // vexl_check_configuration answers); preprocessing and the dependency-manager choice go with
  // it, and a later "--engine=qcdcl" takes the refusal back.
  { "--engine=abstraction", nullptr, [] (VexlOptions &o) { o.engine = 1; } },
  { "--engine=qcdcl", nullptr, no_change },
  { "--engine=abstraction --engine=qcdcl", nullptr, no_change },
  { "--engine=sat", "expecting 'qcdcl' or 'abstraction' after '--engine='", no_change },
  { "--engine=", "expecting 'qcdcl' or 'abstraction' after '--engine='", no_change },
  { "--engine=abstraction --preprocess --dep-man=qdag", nullptr,
    [] (VexlOptions &o) { o.engine = 1; o.preprocess = 1; o.dep_man_qdag = 1; o.dep_man_simple = 0; } },
  { "--trace --engine=abstraction", "cannot combine '--trace' with '--engine=abstraction'",
    [] (VexlOptions &o) { o.trace = 1; o.engine = 1; } },
  { "--engine=abstraction --trace=bqrp", "cannot combine '--trace' with '--engine=abstraction'",
    [] (VexlOptions &o) { o.engine = 1; o.trace = 2; } },
  { "--qpup-learning --engine=abstraction", "cannot combine QPUP learning with '--engine=abstraction'",
    [] (VexlOptions &o) { o.qpup_learning = o.qpup_cdcl = o.qpup_sdcl = 1; o.engine = 1; } },
  { "--qpup-skip-res --engine=abstraction", "cannot combine QPUP learning with '--engine=abstraction'",
    [] (VexlOptions &o) { o.qpup_skip_res = 1; o.engine = 1; } },
  { "--engine=abstraction --qpup-cdcl", "cannot combine QPUP learning with '--engine=abstraction'",
    [] (VexlOptions &o) { o.engine = 1; o.qpup_cdcl = 1; } },
  { "--engine=abstraction --qpup-stats-only", "cannot combine QPUP learning with '--engine=abstraction'",
    [] (VexlOptions &o) { o.engine = 1; o.qpup_stats_only = 1; } },
  { "--long-dist-res --engine=abstraction", "cannot combine '--long-dist-res' with '--engine=abstraction'",
    [] (VexlOptions &o) { o.long_dist_res = 1; o.engine = 1; } },
  { "--engine=abstraction --long-dist-res", "cannot combine '--long-dist-res' with '--engine=abstraction'",
    [] (VexlOptions &o) { o.engine = 1; o.long_dist_res = 1; } },
  { "--engine=abstraction --long-dist-res --engine=qcdcl", nullptr, [] (VexlOptions &o) { o.long_dist_res = 1; } },
  { "--engine=abstraction --trace --qpup-sdcl --engine=qcdcl", nullptr,
    [] (VexlOptions &o) { o.trace = 1; o.qpup_sdcl = 1; } },
  { "--qpup-cdcl --long-dist-res --engine=abstraction", "cannot combine QPUP learning with '--engine=abstraction'",
    [] (VexlOptions &o) { o.qpup_cdcl = 1; o.long_dist_res = 1; o.engine = 1; } },
  { "--max-dec=5 --engine=abstraction", "cannot combine '--max-dec' with '--engine=abstraction'",
    [] (VexlOptions &o) { o.max_dec = 5; o.engine = 1; } },
  { "--engine=abstraction --max-dec=0", nullptr, [] (VexlOptions &o) { o.engine = 1; } },
  { "--engine=abstraction --no-cdcl --dec-heur=rand", nullptr,
    [] (VexlOptions &o) { o.engine = 1; o.no_cdcl = 1; o.dec_heur = VEXL_DEC_HEUR_RAND; } },
  { "--engine=abstraction --abs-no-gates", nullptr, [] (VexlOptions &o) { o.engine = 1; o.abs_no_gates = 1; } },
  { "--abs-no-gates=1", "unknown option", no_change },
  { "--abs-no-gate-clauses", nullptr, [] (VexlOptions &o) { o.abs_no_gate_clauses = 1; } },
  { "--abs-inner-guess", nullptr, [] (VexlOptions &o) { o.abs_inner_guess = 1; } },
  { "--abs-inner-guess --abs-no-aim-drop", nullptr, [] (VexlOptions &o) { o.abs_inner_guess = 1; o.abs_no_aim_drop = 1; } },
  { "--abs-no-shrink --abs-no-trim", nullptr, [] (VexlOptions &o) { o.abs_no_shrink = 1; o.abs_no_trim = 1; } },
  { "--abs-no-expand-all --abs-no-expand", nullptr, [] (VexlOptions &o) { o.abs_no_expand_all = 1; o.abs_no_expand = 1; } },
  // Status lines while solving: a whole-string flag.
  { "--progress", nullptr, [] (VexlOptions &o) { o.progress = 1; } },
  { "--progress=1", "unknown option", no_change },
  { "--progressx", "unknown option", no_change },
};
// clang-format on

struct ConfigTest : ::testing::TestWithParam<ConfigCase>
{
};

// Builds the expected record from a fresh handle's defaults, applies the row's options to that
// same handle, then compares the last answer, the full option record and the memory count. Each
// row gets its own handle, so rows cannot influence each other.
TEST_P (ConfigTest, AnswerAndEffectOnTheOptions)
{
  const ConfigCase &c = GetParam ();
  Vexl *vexl = vexl_create ();
  // Byte copies, so that padding compares equal as well.
  VexlOptions expected;
  // Must be taken before the first vexl_configure call: it is the baseline of defaults that the
  // row's change is applied to.
  std::memcpy (&expected, &vexl->options, sizeof expected);
  // The change can be wider than the options named. For "--qpup-cdcl --qpup-sdcl" it sets three
  // fields, because having both on also turns on qpup_learning, while either one alone sets just
  // its own field.
  c.expect (expected);

  std::istringstream in (c.options);
  std::string opt, last;
  // Holds the answer of the latest call only. With "--max-dec=5 --max-dec=1e3" it is null after
  // the first option and the error text after the second, and the row expects max_dec to stay 5.
  const char *answer = nullptr;
  // Tells a row without options from one whose options were all accepted; 'answer' is null in both
  // cases when the loop ends.
  bool any = false;
  while (in >> opt)
    {
      // Options go in one by one in the order written, because some rows depend on it:
      // "--qdag-print-deps-by-search" is accepted before "--dep-man=qdag" and refused after it.
      answer = vexl_configure (vexl, opt.c_str ());
      any = true;
    }
  // The stream yields no token for an empty string, so the loop body never runs. Without this call
  // the row for the empty option would test nothing and see a null answer.
  if (!any)
    answer = vexl_configure (vexl, "");
  // Every option taken: the final configuration may still refuse a pair.
  if (!answer && any)
    answer = vexl_check_configuration (vexl);
  // The pointer is checked first, so that a missing refusal is reported as such, and then the
  // characters are compared, since the text need not be the same object as the literal in the
  // table.
  if (c.last_error)
    {
      ASSERT_NE (answer, nullptr);
      EXPECT_STREQ (answer, c.last_error);
    }
  else
    {
      EXPECT_EQ (answer, nullptr) << answer;
    }
  // Checked for refused rows too. An option refused by vexl_configure leaves no mark, but a pair
  // refused by the final check stays stored: "--trace --engine=abstraction" must still show trace
  // 1 and engine 1.
  EXPECT_EQ (std::memcmp (&vexl->options, &expected, sizeof expected), 0);
  // Releasing the handle returns its memory manager, so the bytes still allocated can be counted
  // once everything else is gone. The manager itself is deleted last, as the count is read from
  // it.
  VexlMemMan *mm = vexl_release_handle (vexl);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

// googletest accepts only letters, digits and underscores in these names and requires them to be
// unique. The name is therefore the row number plus the option text with other characters
// replaced, so row 0 becomes "0___no_pure_literals".
INSTANTIATE_TEST_SUITE_P (Options, ConfigTest, ::testing::ValuesIn (config_cases),
                          [] (const ::testing::TestParamInfo<ConfigCase> &info) {
                            // The number keeps names apart when two option texts differ only in
                            // replaced characters, and gives the empty option a usable name.
                            // Inserting a row shifts the numbers of the later ones, which matters
                            // to anyone filtering tests by full name.
                            std::string n = std::to_string (info.index) + "_";
                            // The cast is needed because isalnum is undefined for negative values
                            // other than EOF, which a plain char can hold.
                            for (const char *p = info.param.options; *p; p++)
                              n += isalnum ((unsigned char) *p) ? *p : '_';
                            return n;
                          });

// Every valued option names itself in the text for a value that is not a number.
struct BadValueCase
{
  // Includes the '=' sign, so that the test can append a value directly.
  const char *prefix;
  // Written out in full rather than built from the prefix, since the wording depends on the
  // option: the four real-valued ones say "real number" where the others say "number".
  const char *error;
};

// Integer and real options share one table because they refuse the same values; even a real option
// does not take an exponent. An option that takes a number needs a row here for its refusal text
// to be checked.
const BadValueCase bad_value_cases[] = {
  { "--var-act-bias=", "Expecting number after '--var-act-bias='" },
  { "--orestart-dist-init=", "Expecting number after '--orestart-dist-init='" },
  { "--orestart-dist-inc=", "Expecting number after '--orestart-dist-inc'" },
  { "--irestart-dist-init=", "Expecting number after '--irestart-dist-init='" },
  { "--irestart-dist-inc=", "Expecting number after '--irestart-dist-inc'" },
  { "--lclauses-init-size=", "Expecting number after '--lclauses-init-size='" },
  { "--lclauses-min-init-size=", "Expecting number after '--lclauses-min-init-size='" },
  { "--lclauses-max-init-size=", "Expecting number after '--lclauses-max-init-size='" },
  { "--lcubes-min-init-size=", "Expecting number after '--lcubes-min-init-size='" },
  { "--lcubes-max-init-size=", "Expecting number after '--lcubes-max-init-size='" },
  { "--lcubes-init-size=", "Expecting number after '--lcubes-init-size='" },
  { "--lclauses-resize-value=", "Expecting number after '--lclauses-resize-value='" },
  { "--lcubes-resize-value=", "Expecting number after '--lcubes-resize-value='" },
  { "--var-act-inc=", "Expecting real number after '--var-act-inc='" },
  { "--var-act-dec-ifactor=", "Expecting real number after '--var-act-dec-ifactor='" },
  { "--lclauses-delfactor=", "Expecting real number after '--lclauses-delfactor='" },
  { "--lcubes-delfactor=", "Expecting real number after '--lcubes-delfactor='" },
  { "--max-space=", "Expecting number after '--max-space='" },
  { "--soft-max-space=", "Expecting number after '--soft-max-space='" },
  { "--max-dec=", "Expecting number after '--max-dec='" },
  { "--seed=", "Expecting number after '--seed='" },
};

// Tries each prefix with each bad value on a new handle and expects the option's own text and an
// untouched record.
TEST (Config, EveryValuedOptionRefusesANonNumberWithItsOwnText)
{
  // Most of these would pass a plain strtod: it reads a sign, an exponent and a leading blank.
  // They are refused here because a value may consist of digits and dots only, and the empty
  // string because there is no number at all.
  const char *bad_values[] = { "", "x", "-1", "1e5", " 1", "+2" };
  for (const BadValueCase &c : bad_value_cases)
    for (const char *value : bad_values)
      {
        // A new handle for each pair keeps a stray write by one bad value from hiding in the
        // starting state of the next.
        Vexl *vexl = vexl_create ();
        VexlOptions before;
        // Taken after creation and before the option, so the comparison at the end shows whether a
        // refused value was stored before it was checked.
        std::memcpy (&before, &vexl->options, sizeof before);
        std::string opt = std::string (c.prefix) + value;
        const char *answer = vexl_configure (vexl, opt.c_str ());
        ASSERT_NE (answer, nullptr) << opt;
        // The text names the option but not the value, so one expected string per option is enough
        // for all the bad values.
        EXPECT_STREQ (answer, c.error) << opt;
        EXPECT_EQ (std::memcmp (&vexl->options, &before, sizeof before), 0) << opt;
        vexl_delete (vexl);
      }
}

// Pins the values a caller gets without configuring anything, both in the option record and in the
// search state set up from it. Changing a default means changing this test and the default dump
// further down.
TEST (Config, Defaults)
{
  Vexl *vexl = vexl_create ();
  // Refers to the record inside the handle, so it may not be used after vexl_delete at the end of
  // the test.
  const VexlOptions &o = vexl->options;
  EXPECT_EQ (o.var_act_bias, 1);
  // The enumerator is the 0 that the table above expects for "--dec-heur=sdcl", so a zeroed field
  // selects this heuristic.
  EXPECT_EQ (o.dec_heur, VEXL_DEC_HEUR_SDCL);
  EXPECT_EQ (o.max_dec, 0);
  EXPECT_EQ (o.max_space, 0);
  EXPECT_EQ (o.soft_max_space, 0);
  EXPECT_EQ (o.seed, 0);
  EXPECT_EQ (o.lclauses_init_size, 0.0);
  EXPECT_EQ (o.lcubes_init_size, 0.0);
  EXPECT_EQ (o.lclauses_min_init_size, 2500u);
  EXPECT_EQ (o.lclauses_max_init_size, 10000u);
  EXPECT_EQ (o.lcubes_min_init_size, 2500u);
  EXPECT_EQ (o.lcubes_max_init_size, 10000u);
  EXPECT_EQ (o.lclauses_resize_value, 500.0);
  EXPECT_EQ (o.lcubes_resize_value, 500.0);
  EXPECT_EQ (o.lclauses_delfactor, 0.5);
  EXPECT_EQ (o.lcubes_delfactor, 0.5);
  EXPECT_EQ (o.var_act_inc, 1.0);
  EXPECT_EQ (o.var_act_dec_ifactor, 0.95);
  EXPECT_EQ (o.irestart_dist_init, 100u);
  EXPECT_EQ (o.irestart_dist_inc, 10u);
  EXPECT_EQ (o.orestart_dist_init, 10u);
  EXPECT_EQ (o.orestart_dist_inc, 5u);
  EXPECT_EQ (o.verbosity, 0);
  EXPECT_EQ (o.trace, 0);
  EXPECT_EQ (o.dep_man_simple, 1);
  EXPECT_EQ (o.dep_man_qdag, 0);
  EXPECT_EQ (o.qdag_print_deps_by_search, 0);
  // These flags are 0 or 1, so a sum of 0 means that none is set; on a failure the sum does not
  // tell which one was. The preprocessing and progress flags are not part of it, but their
  // defaults are covered by the dump test.
  EXPECT_EQ (o.no_pure_literals + o.no_spure_literals + o.no_cdcl + o.no_sdcl + o.no_univ_cache
                 + o.no_exists_cache + o.no_unit_mtf + o.no_res_mtf + o.strong_res_stop
                 + o.no_lin_irestart_inc + o.no_lin_orestart_inc + o.no_lin_lcubes_inc
                 + o.no_lin_lclauses_inc + o.qpup_learning + o.qpup_cdcl + o.qpup_sdcl
                 + o.qpup_stats_only + o.qpup_skip_res + o.bump_vars_once + o.long_dist_res,
             0);
  // Search state derived from the defaults.
  EXPECT_EQ (vexl->var_act_inc, 1.0);
  // The factor is the inverse of --var-act-dec-ifactor. As 1 / 0.95 is rounded, the comparison
  // allows a few units in the last place instead of asking for equal bits.
  EXPECT_DOUBLE_EQ (vexl->var_act_inc_factor, 1 / 0.95);
  // The distances in force start out equal to the two init options (100 and 10); the increments do
  // not enter yet.
  EXPECT_EQ (vexl->irestart_dist, 100u);
  EXPECT_EQ (vexl->orestart_dist, 10u);
  // The text writers are in place even though trace is 0, so these pointers are set on a fresh
  // handle before any trace option is given.
  EXPECT_EQ (vexl->print_scope, print_qrp_scope);
  EXPECT_EQ (vexl->print_constraint, print_qrp_constraint);
  EXPECT_EQ (vexl->print_full_cover_set, print_qrp_full_cover_set);
  // Stops the test on a null pointer, since the next lines read through it.
  ASSERT_NE (vexl->dm, nullptr);
  EXPECT_EQ (vexl->dm->type, VEXL_DEPMAN_TYPE_SIMPLE);
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_graph);
  EXPECT_EQ (vexl->dep_epoch, 1u);
  vexl_delete (vexl);
}

// Some options are also kept in working fields of the handle or in its memory manager. This test
// checks that those follow at once, without a solve. It uses one handle throughout, so later
// checks build on earlier options.
TEST (Config, SideEffectsOnTheHandle)
{
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl_configure (vexl, "--var-act-dec-ifactor=0.5"), nullptr);
  // The inverse of 0.5 is exactly 2.0 in binary, so plain equality is enough here, unlike for the
  // default 0.95.
  EXPECT_EQ (vexl->var_act_inc_factor, 2.0);
  EXPECT_EQ (vexl_configure (vexl, "--irestart-dist-init=7"), nullptr);
  EXPECT_EQ (vexl->irestart_dist, 7u);
  EXPECT_EQ (vexl_configure (vexl, "--orestart-dist-init=3"), nullptr);
  EXPECT_EQ (vexl->orestart_dist, 3u);
  EXPECT_EQ (vexl_configure (vexl, "--irestart-dist-inc=9"), nullptr);
  // Relies on the init value 7 set above. The increment is only stored: the distance in force
  // stays 7 and becomes neither 9 nor 16.
  EXPECT_EQ (vexl->irestart_dist, 7u);
  EXPECT_EQ (vexl_configure (vexl, "--var-act-inc=4"), nullptr);
  EXPECT_EQ (vexl->var_act_inc, 4.0);
  EXPECT_EQ (vexl_configure (vexl, "--max-space=5"), nullptr);
  // Read from the memory manager and not from the option record, to show that the limit really
  // reached it, with the number passed on unscaled.
  EXPECT_EQ (vexl_get_mem_limit (vexl->mem), 5u);
  vexl_delete (vexl);
}

// The generator behind random() belongs to the process, not to the handle. The test compares first
// draws: once after an explicit seed and once after merely creating a handle.
TEST (Config, SeedReseedsTheProcessGenerator)
{
  // Records the first number for seed 42. The option must bring the generator back to this same
  // point, although a number has been drawn and a handle created in between.
  srandom (42);
  long first = random ();
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl_configure (vexl, "--seed=42"), nullptr);
  // Nothing may draw a number between the option and this line, or the comparison would see a
  // later number of the sequence.
  EXPECT_EQ (random (), first);
  vexl_delete (vexl);
  // Second half, without the option: creating a handle must itself seed with 0. One number is
  // drawn before the creation, so if the handle left the generator alone, the next call would give
  // the second number of the sequence and not the first.
  srandom (0);
  first = random ();
  vexl = vexl_create ();
  EXPECT_EQ (random (), first);
  vexl_delete (vexl);
}

// A trace format selects three writer functions, for scopes, constraints and full cover sets. They
// have to change together, or one trace would mix two formats.
TEST (Config, TraceWritersFollowTheFormat)
{
  Vexl *vexl = vexl_create ();
  vexl_configure (vexl, "--trace=bqrp");
  EXPECT_EQ (vexl->print_scope, print_bqrp_scope);
  EXPECT_EQ (vexl->print_constraint, print_bqrp_constraint);
  EXPECT_EQ (vexl->print_full_cover_set, print_bqrp_full_cover_set);
  // A later text trace must not keep the binary writers under a text header.
  vexl_configure (vexl, "--trace=qrp");
  // Checks the way back on the same handle: the text format must set all three pointers again, not
  // rely on their initial values.
  EXPECT_EQ (vexl->print_scope, print_qrp_scope);
  EXPECT_EQ (vexl->print_constraint, print_qrp_constraint);
  EXPECT_EQ (vexl->print_full_cover_set, print_qrp_full_cover_set);
  vexl_delete (vexl);
}

// Asking for the kind already in use must keep the manager's record, and asking for the other kind
// must build a new one. The field ignore_dlevel serves as a marker to tell the two apart.
TEST (Config, DepManIsReplacedOnlyWhenTheKindChanges)
{
  Vexl *vexl = vexl_create ();
  // Adds the clause (1 2) first, so that the manager is replaced on a handle that already has a
  // formula.
  vexl_add (vexl, 1);
  vexl_add (vexl, 2);
  vexl_add (vexl, 0);
  EXPECT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
  ASSERT_EQ (vexl->dm->type, VEXL_DEPMAN_TYPE_QDAG);
  // The new manager must refer to the formula inside this handle and to the handle itself, as the
  // one it replaces is gone.
  EXPECT_EQ (vexl->dm->formula, &vexl->formula);
  EXPECT_EQ (vexl->dm->handle, vexl);
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_graph);
  vexl->dm->ignore_dlevel = 7; // survives only if the record is kept
  EXPECT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
  // The same kind again: the marker 7 is still there, so the record was not rebuilt.
  EXPECT_EQ (vexl->dm->ignore_dlevel, 7);
  EXPECT_EQ (vexl_configure (vexl, "--dep-man=simple"), nullptr);
  EXPECT_EQ (vexl->dm->type, VEXL_DEPMAN_TYPE_SIMPLE);
  // The marker is back to 0, which shows a new record and not the old one with its type changed.
  EXPECT_EQ (vexl->dm->ignore_dlevel, 0);
  VexlMemMan *mm = vexl_release_handle (vexl);
  // Two managers were replaced along the way. Had either not been given back, its bytes would
  // still be counted here.
  EXPECT_EQ (vexl_cur_allocated (mm), 0u);
  vexl_delete_mem_man (mm);
}

// The option only records a wish: the simple manager in place keeps printing by graph, and the
// function changes when a QDAG manager is created afterwards. That is why the option is refused
// once a QDAG manager exists.
TEST (Config, PrintBySearchTakesEffectThroughALaterQdagManager)
{
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl_configure (vexl, "--qdag-print-deps-by-search"), nullptr);
  // The option was accepted, yet the current manager is unchanged.
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_graph);
  EXPECT_EQ (vexl_configure (vexl, "--dep-man=qdag"), nullptr);
  // The flag is read while the new manager is set up.
  EXPECT_EQ (vexl->dm->print_deps, vexl_dep_man_print_deps_by_search);
  vexl_delete (vexl);
}

/* Fatal options --------------------------------------------------------------------------- */

TEST (ConfigDeath, UnknownTracingFormat)
{
  // The format must match in full and in case: an empty name, capitals and a trailing digit all
  // end the process. "--tracex" is in the list because text starting with "--trace" is taken as a
  // trace option and does not reach the "unknown option" answer.
  const char *options[] = { "--trace=", "--trace=QRP", "--tracex", "--trace=bqrp2" };
  for (const char *opt : options)
    EXPECT_DEATH (vexl_configure (vexl_create (), opt),
                  "^\\[VEXL\\] vexl_configure at line [0-9]+: unknown tracing format!\n$")
        << opt;
}

// The message comes from vexl_set_mem_limit, not from vexl_configure, so the option hands 0 on to
// the memory manager, which ends the process. The pattern leaves the source line number open, so
// edits to that source do not break the test.
TEST (ConfigDeath, ZeroHardLimit)
{
  EXPECT_DEATH (vexl_configure (vexl_create (), "--max-space=0"),
                "^\\[vexl_mem\\] vexl_set_mem_limit at line [0-9]+: mem-limit must be greater "
                "than 0!\n$");
}

// No option leads to this state, so the test writes it into the record directly. With dep_man_qdag
// 0 by default and dep_man_simple cleared, neither kind is marked as current when the option asks
// for a change.
TEST (ConfigDeath, NoDepManKindSet)
{
  EXPECT_DEATH (
      {
        Vexl *vexl = vexl_create ();
        vexl->options.dep_man_simple = 0;
        vexl_configure (vexl, "--dep-man=qdag");
      },
      "^\\[VEXL\\] vexl_configure at line [0-9]+: unexpected value for DM!\n$");
}

// A pair the final configuration refuses ends a solve with the text vexl_configure's check
// gives.
TEST (ConfigDeath, SolveWithARefusedPair)
{
  // Both options are accepted when given, as a later one could still take the conflict back. The
  // refusal comes when vexl_sat starts, which wraps the check's text in its own prefix and a
  // closing exclamation mark. The statement runs in a child process, so the handle needs no
  // cleanup here.
  EXPECT_DEATH (
      {
        Vexl *vexl = vexl_create ();
        vexl_configure (vexl, "--engine=abstraction");
        vexl_configure (vexl, "--long-dist-res");
        vexl_sat (vexl);
      },
      "^\\[VEXL\\] vexl_sat at line [0-9]+: cannot combine '--long-dist-res' with "
      "'--engine=abstraction'!\n$");
}

// The trace writes scopes and clauses as they are added: it is refused once there are any,
// and after a solve.
TEST (Config, TraceOnlyOnAFreshHandle)
{
  const char *late = "'--trace' must come before the first scope, clause and solve of the handle";
  // Four ways for a handle to stop being fresh: a clause without a declared scope (0), a scope
  // alone (1), a scope and then a clause (2), and a solve without any formula (3).
  for (int step = 0; step < 4; step++)
    {
      Vexl *vexl = vexl_create ();
      if (step == 1 || step == 2)
        {
          // After vexl_new_scope, the numbers up to the 0 are the scope's variables and not
          // literals, so these calls give the scope "e 1 0" and no clause.
          vexl_new_scope (vexl, VEXL_QTYPE_EXISTS);
          vexl_add (vexl, 1);
          vexl_add (vexl, 0);
        }
      if (step == 2 || step == 0)
        {
          // No scope is open at this point, so the same two calls now add the unit clause (1).
          vexl_add (vexl, 1);
          vexl_add (vexl, 0);
        }
      if (step == 3)
        {
          ::testing::internal::CaptureStderr ();
          // Solves the empty formula. The answer does not matter, only that a solve took place;
          // stderr is captured to keep its output out of the test log.
          vexl_sat (vexl);
          ::testing::internal::GetCapturedStderr ();
        }
      const char *answer = vexl_configure (vexl, "--trace");
      ASSERT_NE (answer, nullptr) << step;
      EXPECT_STREQ (answer, late) << step;
      // The refusal must come before the option is stored, otherwise tracing would be on despite
      // the error.
      EXPECT_EQ (vexl->options.trace, 0) << step;
      vexl_delete (vexl);
    }
  // The counterpart: an untouched handle accepts the option, so the refusals above are due to the
  // steps and not to the option itself.
  Vexl *vexl = vexl_create ();
  EXPECT_EQ (vexl_configure (vexl, "--trace"), nullptr);
  vexl_delete (vexl);
}

/* Configuration dump ---------------------------------------------------------------------- */

std::string
dump_of (Vexl *vexl)
{
  ::testing::internal::CaptureStderr ();
  // The dump is written to stderr, so capturing must already be running. googletest allows one
  // capture of a stream at a time, so this helper cannot be called inside another capture.
  vexl_print_config (vexl);
  return ::testing::internal::GetCapturedStderr ();
}

// Compares the dump as one string, which fixes the order, the number formats and the blank lines
// around it. An option added to the dump needs its line here at the right place.
TEST (ConfigDump, DefaultsInDumpOrder)
{
  Vexl *vexl = vexl_create ();
  // Reals are printed with six decimals, so 0.95 appears as 0.950000, even for sizes such as 500.
  // Trace is shown as 0 when off, but by format name when on.
  EXPECT_EQ (dump_of (vexl), "\n---------- CONFIG ----------\n"
                             "--no-pure-literals=0\n"
                             "--no-spure-literals=0\n"
                             "--no-cdcl=0\n"
                             "--no-sdcl=0\n"
                             "--no-univ-cache=0\n"
                             "--no-exists-cache=0\n"
                             "--strong-res-stop=0\n"
                             "--var-act-bias=1\n"
                             "--no-unit-mtf=0\n"
                             "--no-res-mtf=0\n"
                             "--dec-heur=sdcl\n"
                             "--seed=0\n"
                             "--dep-man=simple\n"
                             "--max-dec=0\n"
                             "--max-space=0\n"
                             "--soft-max-space=0\n"
                             "--lclauses-resize-value=500.000000\n"
                             "--lcubes-resize-value=500.000000\n"
                             "--lclauses-init-size=0.000000\n"
                             "--lcubes-init-size=0.000000\n"
                             "--lclauses-min-init-size=2500\n"
                             "--lclauses-max-init-size=10000\n"
                             "--lcubes-min-init-size=2500\n"
                             "--lcubes-max-init-size=10000\n"
                             "--lclauses-delfactor=0.500000\n"
                             "--lcubes-delfactor=0.500000\n"
                             "--var-act-inc=1.000000\n"
                             "--var-act-dec-ifactor=0.950000\n"
                             "--irestart-dist-init=100\n"
                             "--irestart-dist-inc=10\n"
                             "--orestart-dist-init=10\n"
                             "--orestart-dist-inc=5\n"
                             "--no-lin-irestart-inc=0\n"
                             "--no-lin-orestart-inc=0\n"
                             "--no-lin-lcubes-inc=0\n"
                             "--no-lin-lclauses-inc=0\n"
                             "--trace=0\n"
                             "--qpup-cdcl=0\n"
                             "--qpup-sdcl=0\n"
                             "--qpup-learning=0\n"
                             "--qpup-stats-only=0\n"
                             "--qpup-skip-res=0\n"
                             "--bump-vars-once=0\n"
                             "--long-dist-res=0\n"
                             "--preprocess=0\n"
                             "--no-pre-units=0\n"
                             "--no-pre-subsume=0\n"
                             "--no-pre-equiv=0\n"
                             "--no-pre-qbce=0\n"
                             "--no-pre-elim=0\n"
                             "--no-pre-expand=0\n"
                             "--pre-witness=0\n"
                             "--progress=0\n"
                             "----------------------------\n\n");
  vexl_delete (vexl);
}

// Sets many options on one handle and looks for their lines in a single dump. Searching for lines,
// rather than comparing everything, keeps this test independent of options it does not set.
TEST (ConfigDump, ChangedValuesShowInTheirFormats)
{
  Vexl *vexl = vexl_create ();
  // One option for each way of printing: names, flags, integers and reals. The "=x" after the
  // prefix flag is ignored on input and must show up as 1.
  const char *options[] = { "--dec-heur=rand",       "--dep-man=qdag",     "--trace=bqrp",
                            "--no-lin-lcubes-inc=x", "--seed=77",          "--var-act-inc=0.125",
                            "--irestart-dist-inc=4", "--qpup-learning",    "--max-dec=3",
                            "--lcubes-init-size=9",  "--lclauses-max-init-size=12",
                            "--progress" };
  for (const char *opt : options)
    ASSERT_EQ (vexl_configure (vexl, opt), nullptr) << opt;
  std::string dump = dump_of (vexl);
  // The line breaks on both sides make a match cover a whole line, so "--max-dec=3" cannot be
  // found inside "--max-dec=30". The QPUP entry spans three lines, as --qpup-learning turns on
  // both parts and they must be printed next to each other.
  const char *lines[] = { "\n--dec-heur=rand\n",       "\n--dep-man=qdag\n",
                          "\n--trace=bqrp\n",          "\n--no-lin-lcubes-inc=1\n",
                          "\n--seed=77\n",             "\n--var-act-inc=0.125000\n",
                          "\n--irestart-dist-inc=4\n", "\n--qpup-cdcl=1\n--qpup-sdcl=1\n--qpup-learning=1\n",
                          "\n--max-dec=3\n",           "\n--lcubes-init-size=9.000000\n",
                          "\n--lclauses-max-init-size=12\n", "\n--progress=1\n" };
  for (const char *line : lines)
    EXPECT_NE (dump.find (line), std::string::npos) << line;
  vexl_delete (vexl);
}

// The engine's line follows the others, and only for the abstraction engine (the default dump
// above stays as it was).
TEST (ConfigDump, AbstractionEngineAddsItsLineLast)
{
  Vexl *vexl = vexl_create ();
  ASSERT_EQ (vexl_configure (vexl, "--engine=abstraction"), nullptr);
  std::string dump = dump_of (vexl);
  // The pattern runs from the progress line into the closing dashes, so it matches only if the
  // engine's line stands directly between them.
  EXPECT_NE (dump.find ("\n--progress=0\n--engine=abstraction\n------"), std::string::npos) << dump;
  ASSERT_EQ (vexl_configure (vexl, "--engine=qcdcl"), nullptr);
  // Going back to the default engine on the same handle must remove the line again, so the dump
  // follows the current value and not the options once given.
  EXPECT_EQ (dump_of (vexl).find ("--engine"), std::string::npos);
  vexl_delete (vexl);
}

} // namespace

// libFuzzer target: morvane's input stream (plain or compressed) and its reader `parse`
// feeding the vexl library, then one of the
// application's modes (solve, pretty-print, dependencies) under an option set picked by the
// input. Reader and library errors on bad input are fatal by design; here they return to the
// target instead of ending the process, and the handle and the stream are released as they
// stand. Every input must give back all bytes it allocated (the handle's and the stream's), and on plain QDIMACS a solved answer, and the answer
// of the printed formula, must be the evaluator's.
#include <csetjmp>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "fuzz_common.h"

// The application itself, for its file-local reader.
#include "vexl_app.cpp"
#include "vexl_types.h"

namespace {

std::jmp_buf fatal_jump;
volatile bool fatal_returns = false;

// Option sets of the earlier checks, one per input (chosen by a hash of the bytes). trace
// tells the reader to write the trace header.
struct Config {
  const char* options[4];
  int trace;
};
const Config configs[] = {
    {{nullptr}, 0},
    {{"--dep-man=qdag", nullptr}, 0},
    {{"--no-cdcl", "--no-sdcl", nullptr}, 0},
    {{"--qpup-learning", nullptr}, 0},
    {{"--long-dist-res", "--strong-res-stop", nullptr}, 0},
    {{"--trace", nullptr}, 1},
    {{"--trace=bqrp", "--dep-man=qdag", nullptr}, 2},
    {{"--no-pure-literals", "--dec-heur=rand", nullptr}, 0},
    {{"--no-spure-literals", "--lclauses-init-size=2", "--lcubes-init-size=2", nullptr}, 0},
    {{"--irestart-dist-init=1", "--orestart-dist-init=2", "--bump-vars-once", nullptr}, 0},
};
const size_t num_configs = sizeof configs / sizeof configs[0];

}  // namespace

// Fatal errors call abort after writing their line. While the reader runs they come back here;
// anywhere else an abort is a fault and ends the run as a crash.
extern "C" void abort() noexcept {
  if (fatal_returns) {
    fatal_returns = false;
    std::longjmp(fatal_jump, 1);
  }
  std::signal(SIGABRT, SIG_DFL);
  std::raise(SIGABRT);
  _exit(134);
}

// Whether what a compressed input decodes to names an id whose tables would exceed the
// fuzzer's memory bound (the check on the raw bytes cannot see it). Only the first MB of the
// decoded text is looked at; a damaged stream is left to the run itself. Plain input passes
// through unchanged.
static bool decoded_asks_for_huge_table(const uint8_t* data, size_t size) {
  static FILE* volatile in;
  static VexlInput* volatile input;
  static VexlMemMan* volatile mm;
  static std::string* volatile text;
  in = fmemopen(const_cast<uint8_t*>(data), size, "r");
  if (!in) __builtin_trap();
  mm = vexl_create_mem_man();
  vexl_set_mem_limit(mm, 256);
  input = nullptr;
  std::string decoded;
  text = &decoded;
  fatal_returns = true;
  if (setjmp(fatal_jump) == 0) {
    input = vexl_input_open(mm, in, "fuzz");
    for (int c; text->size() < (1u << 20) && (c = vexl_input_getc(input)) != EOF;)
      text->push_back((char)c);
  }
  fatal_returns = false;
  if (input) vexl_input_close(input);
  std::fclose(in);
  vexl_delete_mem_man(mm);
  return fuzz::asks_for_huge_table(reinterpret_cast<const uint8_t*>(decoded.data()),
                                   decoded.size(), 2147483647u);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (fuzz::asks_for_huge_table(data, size, 2147483647u)) return 0;
  if (size && decoded_asks_for_huge_table(data, size)) return 0;
  uint32_t hash = 2166136261u;
  for (size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 16777619u;
  const Config& config = configs[hash % num_configs];
  const unsigned mode = (hash >> 8) % 4;  // 0, 1 solve; 2 pretty-print; 3 dependencies

  static Vexl* volatile handle;
  static FILE* volatile in;
  static VexlInput* volatile input;
  handle = vexl_create();
  for (const char* const* o = config.options; *o; ++o)
    if (vexl_configure(handle, *o)) __builtin_trap();
  if (mode < 2 && vexl_configure(handle, "--max-dec=100000")) __builtin_trap();
  in = size ? fmemopen(const_cast<uint8_t*>(data), size, "r") : std::fopen("/dev/null", "r");
  if (!in) __builtin_trap();

  // The stream's own memory manager, with a limit that keeps declared decoder windows of
  // compressed inputs within the fuzzer's memory bound.
  VexlMemMan* input_mm = vexl_create_mem_man();
  vexl_set_mem_limit(input_mm, 256);
  input = nullptr;
  bool parsed = false;
  fatal_returns = true;
  if (setjmp(fatal_jump) == 0) {
    input = vexl_input_open(input_mm, in, "fuzz");
    parse(handle, input, config.trace);
    parsed = true;
  }
  fatal_returns = false;
  if (input) vexl_input_close(input);
  std::fclose(in);
  uint64_t input_left = vexl_cur_allocated(input_mm);
  vexl_delete_mem_man(input_mm);
  if (input_left != 0) {
    std::fprintf(stderr, "fuzz: %llu bytes of the input stream still allocated\n",
                 (unsigned long long)input_left);
    __builtin_trap();
  }

  if (parsed) {
    if (mode == 2) {
      // The printed formula must mean what the input meant.
      char* printed = nullptr;
      size_t printed_size = 0;
      FILE* out = open_memstream(&printed, &printed_size);
      vexl_print(handle, out);
      std::fclose(out);
      bool empty_clause;
      if (fuzz::is_plain(data, size, empty_clause)) {
        int expected = fuzz::evaluate(data, size, 20);
        int got = fuzz::evaluate(reinterpret_cast<const uint8_t*>(printed), printed_size, 20);
        if (expected && got != expected) fuzz::wrong_answer("the printed formula", got, expected);
      }
      std::free(printed);
    } else if (mode == 3) {
      vexl_init_deps(handle);
      VarID max_id = vexl_get_max_declared_var_id(handle);
      for (VarID id = 1; id <= max_id && id <= 64; id++) vexl_print_deps(handle, id);
    } else if (vexl_get_max_declared_var_id(handle) <= 4000) {
      int result = vexl_sat(handle);
      vexl_print_qdimacs_output(handle);
      bool empty_clause;
      if (result != VEXL_RESULT_UNKNOWN && fuzz::is_plain(data, size, empty_clause)) {
        int expected = fuzz::evaluate(data, size, 20);
        if (expected && result != expected) fuzz::wrong_answer("morvane", result, expected);
      }
    }
  }

  VexlMemMan* mm = vexl_release_handle(handle);
  uint64_t left = vexl_cur_allocated(mm);
  vexl_delete_mem_man(mm);
  if (left != 0) {
    std::fprintf(stderr, "fuzz: %llu bytes still allocated after releasing the handle\n",
                 (unsigned long long)left);
    __builtin_trap();
  }
  return 0;
}

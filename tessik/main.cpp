// tessik program entry: echoes the command line, applies the options, reads the formula in the
// chosen format, solves it and prints the answer and the statistics.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "qbfsolver.h"

namespace {

const int kPathMax = 4096;  // buffer size for the path and the instance name

const char* const kUsage[] = {
    "Usage: tessik [options] qbf_filename",
    "Possible options:",
    "",
    "-t max_cpu_time\tThe maximum cpu time allowed in solving",
    "-cn\t\t\tNaive conflict analysis (no clause recording)",
    "-cr\t\t\tfirstUIP conflict analysis (default)",
    "-sn\t\t\tNaive SAT analysis (Chronological backtracking",
    "-sj\t\t\tSAT analysis (generate a sat cube and backtrack to its last universal decision, not "
    "recording the cube)",
    "-sc\t\t\tSAT analysis (generate a sat cube and backtrack to its last universal decision, "
    "recording the cube, default)",
    "-fd\t\t\tQDIMACS input format(default)",
    "-fr\t\t\tRintanen's input format",
    "",
    "Later options will supercede previous corresponding options.",
};

// The solver of a finished run, left to the operating system (see the end of main).
QbfSolver* finished_solver = nullptr;

const char* const kResultWords[] = {"UNDETERMINED ", "SAT ", "UNSAT ", "TIME_OUT ", "MEM_OUT ",
                                    "ABORT "};

void print_usage() {
  for (const char* line : kUsage) std::printf("%s\n", line);
}

const char* result_word(int status) {
  if (status >= 0 && status < (int)(sizeof(kResultWords) / sizeof(kResultWords[0])))
    return kResultWords[status];
  return "INVALID ";
}

// Base-10 conversion without checks: no number gives 0, trailing text is ignored, and values
// beyond the 32-bit range saturate.
int to_int(const char* text) {
  errno = 0;
  long long v = std::strtoll(text, nullptr, 10);
  if (v > 2147483647LL) return 2147483647;
  if (v < -2147483647LL - 1) return -2147483647 - 1;
  return (int)v;
}

// Final path component: trailing slashes are ignored, "/" stays "/", an empty path gives ".".
std::string base_name(const std::string& path) {
  if (path.empty()) return ".";
  size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) return "/";
  size_t begin = path.find_last_of('/', end);
  begin = begin == std::string::npos ? 0 : begin + 1;
  return path.substr(begin, end + 1 - begin);
}

// At most kPathMax - 1 characters are kept of a path or a name.
std::string bounded(const std::string& text) {
  return text.size() < (size_t)kPathMax ? text : text.substr(0, kPathMax - 1);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 0; i < argc; ++i) std::printf("%s ", argv[i]);
  std::printf("\n\n");
  std::printf("Tessik Quantified Boolean Formulae Solver\n\n");
  if (argc < 2) return -1;

  QbfSolver* solver = new QbfSolver();
  bool qcnf = false;
  bool have_path = false;
  std::string path;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "-cn") == 0) {
      solver->_conflict_strategy = 0;
      std::printf("Conflict Analysis strategy is set to NAIVE\n");
    } else if (std::strcmp(arg, "-cr") == 0) {
      solver->_conflict_strategy = 1;
      std::printf("Conflict Analysis strategy is set to firstUIP\n");
    } else if (std::strcmp(arg, "-sn") == 0) {
      solver->_sat_strategy = 0;
      std::printf("SAT Analysis strategy is set to NAIVE\n");
    } else if (std::strcmp(arg, "-sj") == 0) {
      solver->_sat_strategy = 2;
      std::printf("SAT Analysis strategy is set to BackJumping Only\n");
    } else if (std::strcmp(arg, "-sc") == 0) {
      solver->_sat_strategy = 1;
      std::printf("SAT Analysis strategy is set to BackJumping with cube recording\n");
    } else if (std::strcmp(arg, "-fd") == 0) {
      qcnf = false;
      std::printf("Input format is set to QDIMACS\n");
    } else if (std::strcmp(arg, "-fr") == 0) {
      qcnf = true;
      std::printf("Input format is set to Rintanen/Ombrel's QCNF\n");
    } else if (std::strcmp(arg, "-t") == 0) {
      if (i + 1 >= argc) {
        print_usage();
        delete solver;
        return -1;
      }
      ++i;
      solver->_max_cpu_time = to_int(argv[i]);
      std::printf("Max CPU Time is set to %d\n", solver->_max_cpu_time);
    } else if (!have_path) {
      path = bounded(arg);
      have_path = true;
      std::printf("QBF source file: %s\n", path.c_str());
    }
  }
  if (!have_path) {
    print_usage();
    delete solver;
    return -1;
  }

  bool read = qcnf ? solver->read_qcnf(path.c_str()) : solver->read_qdimacs(path.c_str());
  if (!read) {
    std::printf("Fail to read QBF file %s, aborted.\n", path.c_str());
    delete solver;
    return -1;
  }

  int status = solver->solve();
  std::string name = bounded(base_name(path));
  const char* word = result_word(status);
  std::printf("The instance %s is %s\n", name.c_str(), word);
  std::fflush(stdout);
  solver->print_statistics(std::cout, true);
  std::cout << "RESULT: " << name << " " << word;
  solver->print_statistics(std::cout, false);
  std::cout.flush();
  // The solver is left to the operating system: giving back a large formula's memory block by
  // block (a watch list per literal) takes longer than reading a good part of it. The pointer
  // stays reachable, so a leak check does not count it.
  finished_solver = solver;
  return 0;
}

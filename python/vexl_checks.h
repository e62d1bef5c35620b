// Checks that keep misuse away from the vexl library, which aborts the process on it. Each
// returns an empty text when the argument is fine, else the message of the Python exception.
#ifndef VEXL_CHECKS_H_INCLUDED
#define VEXL_CHECKS_H_INCLUDED

#include <cstdint>
#include <string>
#include <vector>

// One option string, before it reaches vexl_configure (which reports most errors itself but
// aborts on a few).
std::string vexl_check_option (const std::string &option);

// The options of one solver together: combinations the search refuses by aborting.
std::string vexl_check_option_set (const std::vector<std::string> &options);

// The largest variable id whose variable table fits into half of this machine's memory (the
// library aborts when it cannot grow the table).
uint32_t vexl_max_var_id (void);

#endif

// morvane's portfolio: configurations of the solver in worker processes side by side, the
// first answer wins (vexl_portfolio.cpp). Application code only: the library never forks.
#ifndef VEXL_PORTFOLIO_H_INCLUDED
#define VEXL_PORTFOLIO_H_INCLUDED

#include <cstdio>

#include "vexl.h"

// Whether the command line asks for the portfolio ("--portfolio" or "--portfolio=N").
bool vexl_portfolio_requested (int argc, char **argv);

// The portfolio run: the whole program for such a command line; returns the exit status.
int vexl_portfolio_main (int argc, char **argv);

// The application's single run (vexl_app.cpp), which the portfolio hands "-h", "--help" and
// "--version" to.
int vexl_main (int argc, char **argv);

// What the application's reader keeps of a formula: the stream's memory and, for a circuit
// whose answer lines are wanted, its names (null otherwise).
struct VexlQcir;
struct VexlAppFormula
{
  VexlMemMan *mm;
  VexlQcir *qcir;
};

// Reads the formula from file (name null for standard input) into vexl as a single run does:
// a QCIR circuit or QDIMACS, with the same messages and the same abort on a damaged stream or
// a malformed formula (vexl_app.cpp). qdo: keep a circuit's names for the answer lines.
VexlAppFormula vexl_app_read_formula (Vexl *vexl, FILE *file, const char *name, bool qdo);

// Prints a single run's unknown answer for the formula read ("UNKNOWN", or the answer lines
// with qdo) and releases what the reader kept.
void vexl_app_print_unknown (Vexl *vexl, VexlAppFormula &formula, bool qdo);

// Opens /dev/null on each standard descriptor (0 to 2) that is closed, so that no file the
// program opens takes one of them (vexl_app.cpp).
void vexl_app_open_standard_descriptors ();

// The positional time limit given as digits; aborts with the application's messages when it
// is zero or too large (vexl_app.cpp).
int32_t vexl_app_parse_max_time (const char *digits);

#endif

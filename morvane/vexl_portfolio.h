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

// Reads the formula from file (name null for standard input) into vexl as a single run does,
// with the same messages and the same abort on a damaged stream or a malformed formula
// (vexl_app.cpp).
void vexl_app_read_formula (Vexl *vexl, FILE *file, const char *name);

// The positional time limit given as digits; aborts with the application's messages when it
// is zero or too large (vexl_app.cpp).
int32_t vexl_app_parse_max_time (const char *digits);

#endif

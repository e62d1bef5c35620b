// AIGER for the module: the library writes a certificate in the ASCII format; the module gives
// it in the binary one as well (Solver.write_certificate to a name ending in ".aig").
#ifndef VEXL_AIGER_H_INCLUDED
#define VEXL_AIGER_H_INCLUDED

#include <string>

// The binary AIGER ("aig") of an ASCII one ("aag") without latches: inputs keep their order,
// the gates are numbered after the inputs with each gate after the gates it reads, outputs,
// symbols and comments stay as they are. Throws std::runtime_error on a text that is no such
// AIGER.
std::string vexl_aiger_binary (const std::string &ascii);

#endif

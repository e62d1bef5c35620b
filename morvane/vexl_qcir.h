// morvane's circuit reader: QCIR-G14 input (a prefix over inputs, then and, or, xor and ite
// gates and one output), recognised by its first line, read whole from the input stream and
// given to the library through vexl.h as prenex CNF (one variable per reachable gate,
// polarity-aware definitions, the gate variables innermost existential).
#ifndef VEXL_QCIR_H_INCLUDED
#define VEXL_QCIR_H_INCLUDED

#include "vexl.h"
#include "vexl_input.h"

struct VexlQcir;

// If the stream starts with the line "#QCIR-G14" (optionally followed by a number), reads the
// circuit and builds its translation in vexl (writing the trace header first when
// trace_format is 1 for QRP or 2 for BQRP), and returns the record that keeps the circuit's
// names for the answer lines; every fault of the input is a reader error before anything is
// given to vexl. Otherwise returns null and leaves the stream as it was. Every block the
// record uses comes from mm.
VexlQcir *vexl_qcir_read (Vexl *vexl, VexlMemMan *mm, VexlInput *in, int trace_format);

// The answer lines of vexl_write_qdimacs_output, with each outermost input written under its
// circuit name ("V x1", "V -x1", "V 7") and the gate variables left out.
void vexl_qcir_print_answer (VexlQcir *qcir, Vexl *vexl);

// Releases the record.
void vexl_qcir_delete (VexlQcir *qcir);

#endif

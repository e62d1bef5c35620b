// morvane's circuit input: the library's QCIR-G14 reader (vexl_qcir_parse) on the application's
// input stream, a fault reported in the application reader's words, and the answer lines
// under the circuit's names.
#ifndef VEXL_QCIR_H_INCLUDED
#define VEXL_QCIR_H_INCLUDED

#include "vexl.h"
#include "vexl_input.h"

// If the stream starts with the line "#QCIR-G14" (optionally followed by a number), reads the
// circuit and builds its translation in vexl (writing the trace header first when
// trace_format is 1 for QRP or 2 for BQRP), and returns the record that keeps the circuit's
// names for the answer lines (release it with vexl_qcir_delete); every fault of the input,
// an input that looks like QCIR under another header line among them, is a reader error
// before anything is given to vexl. Otherwise returns null and leaves the stream as it was.
// Every block the record uses comes from mm.
VexlQcir *vexl_qcir_read (Vexl *vexl, VexlMemMan *mm, VexlInput *in, int trace_format);

// The answer lines of vexl_write_qdimacs_output on standard output, with each outermost input
// written under its circuit name ("V x1", "V -x1", "V 7") and the gate variables left out.
void vexl_qcir_print_answer (VexlQcir *qcir, Vexl *vexl);

#endif

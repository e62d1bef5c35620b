// And-inverter graphs for certificates: a builder with constant folding and structural
// hashing, the AIGER writer (ASCII "aag" and binary "aig") and a reader for both.
//
// Literals are AIGER literals: 2 * variable + sign, 0 = false, 1 = true. Variables 1..I are
// the inputs, the and-gates follow in creation order, so every gate's inputs are smaller
// than the gate itself.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace qbfcert {

class Aig {
public:
    // Inputs are fixed before the first gate: one per entry of input_vars (a QDIMACS variable
    // number, written to the symbol table).
    explicit Aig(const std::vector<int>& input_vars);

    uint32_t input(size_t k) const { return 2 * static_cast<uint32_t>(k + 1); }
    uint32_t make_and(uint32_t a, uint32_t b);
    uint32_t make_or(uint32_t a, uint32_t b) { return make_and(a ^ 1, b ^ 1) ^ 1; }
    uint32_t make_ite(uint32_t c, uint32_t t, uint32_t e);
    uint32_t make_xnor(uint32_t a, uint32_t b) { return make_ite(a, b, b ^ 1); }
    void add_output(uint32_t lit, int var);

    size_t num_inputs() const { return input_vars_.size(); }
    size_t num_ands() const { return ands_.size() / 2; }
    size_t num_outputs() const { return outputs_.size(); }

    // Writes the graph; binary selects "aig", otherwise "aag". comment goes after the symbols.
    void write(std::string& out, bool binary, const std::string& comment) const;

private:
    uint32_t lookup(uint32_t a, uint32_t b);
    void grow();

    std::vector<int> input_vars_;
    std::vector<uint32_t> ands_;  // rhs0, rhs1 per gate
    std::vector<uint32_t> outputs_;
    std::vector<int> output_vars_;
    std::vector<uint32_t> table_;  // open addressing: gate index + 1, 0 = empty
};

// A certificate as read back: inputs and outputs named by QDIMACS variables, gates by
// AIGER variable.
struct AigFile {
    uint32_t max_var = 0;
    std::vector<uint32_t> inputs;          // input literals
    std::vector<uint32_t> outputs;         // output literals
    std::vector<int> input_names;          // QDIMACS variable per input, 0 = unnamed
    std::vector<int> output_names;         // QDIMACS variable per output, 0 = unnamed
    std::vector<uint32_t> and_lhs, and_rhs0, and_rhs1;
};

// Reads "aag" or "aig" (told apart by the header); false with err set on anything malformed,
// on latches, and on symbols that are not plain positive variable numbers.
bool read_aiger(const std::string& data, AigFile& file, std::string& err);

}  // namespace qbfcert

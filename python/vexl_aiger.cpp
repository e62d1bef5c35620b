// ASCII to binary AIGER for the module (see vexl_aiger.h).
#include "vexl_aiger.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace
{

[[noreturn]] void
malformed (const char *what)
{
  throw std::runtime_error (std::string ("the certificate is no ASCII AIGER without latches (")
                            + what + ")");
}

// Writes 7 bits per byte, lowest first, with the high bit set while more follow. 300 becomes the
// bytes 0xAC 0x02; 0 becomes a single zero byte.
void
put_number (std::string &out, uint64_t x)
{
  while (x & ~(uint64_t) 0x7f)
    {
      out += (char) ((x & 0x7f) | 0x80);
      x >>= 7;
    }
  out += (char) x;
}

} // namespace

std::string
vexl_aiger_binary (const std::string &ascii)
{
  std::istringstream in (ascii);
  std::string tag;
  uint64_t max_var, inputs, latches, outputs, ands;
  // Variable numbers may have gaps, so max_var can exceed inputs + ands. Its upper bound keeps
  // literals, up to 2 * max_var + 1, within 32 bits.
  if (!(in >> tag >> max_var >> inputs >> latches >> outputs >> ands) || tag != "aag"
      || latches || inputs + ands > max_var || max_var > UINT32_MAX / 2)
    malformed ("header");
  // Per AIGER variable: what defines it (an input's index, or a gate's index) and its new one.
  std::vector<int64_t> input_of (max_var + 1, -1), gate_of (max_var + 1, -1);
  std::vector<uint64_t> input_lits (inputs), output_lits (outputs), gates (2 * ands);
  for (uint64_t k = 0; k < inputs; k++)
    {
      uint64_t lit;
      // The range is tested before lit / 2 is used as an index; the last test rejects an input
      // listed twice.
      if (!(in >> lit) || (lit & 1) || lit < 2 || lit / 2 > max_var || input_of[lit / 2] >= 0)
        malformed ("input");
      input_of[lit / 2] = (int64_t) k;
    }
  for (uint64_t k = 0; k < outputs; k++)
    if (!(in >> output_lits[k]) || output_lits[k] / 2 > max_var)
      malformed ("output");
  for (uint64_t k = 0; k < ands; k++)
    {
      uint64_t lhs;
      if (!(in >> lhs >> gates[2 * k] >> gates[2 * k + 1]) || (lhs & 1) || lhs < 2
          || lhs / 2 > max_var || input_of[lhs / 2] >= 0 || gate_of[lhs / 2] >= 0
          || gates[2 * k] / 2 > max_var || gates[2 * k + 1] / 2 > max_var)
        malformed ("gate");
      gate_of[lhs / 2] = (int64_t) k;
    }
  // The rest of the text (symbols, comments) after the line of the last gate.
  std::string rest;
  // Drops the remainder of the last line read, so that rest starts at the next line.
  std::getline (in, rest);
  rest = std::string (std::istreambuf_iterator<char> (in), std::istreambuf_iterator<char> ());

  // New variables: inputs 1 .. I in their order, then the gates, each after those it reads
  // (an iterative depth-first walk).
  std::vector<uint64_t> renamed (max_var + 1, 0);
  for (uint64_t v = 1; v <= max_var; v++)
    if (input_of[v] >= 0)
      renamed[v] = (uint64_t) input_of[v] + 1;
  std::vector<uint64_t> order;
  order.reserve (ands);
  std::vector<uint8_t> state (ands, 0); // 0 new, 1 on the walk, 2 numbered
  std::vector<uint64_t> walk;
  uint64_t next = inputs + 1;
  for (uint64_t root = 0; root < ands; root++)
    {
      if (state[root])
        continue;
      walk.push_back (root);
      while (!walk.empty ())
        {
          uint64_t g = walk.back ();
          // A gate can be pushed more than once before it is numbered, for instance when both
          // sides read it. Later copies are dropped here.
          if (state[g] == 2)
            {
              walk.pop_back ();
              continue;
            }
          bool ready = true;
          for (int side = 0; side < 2; side++)
            {
              uint64_t v = gates[2 * g + (uint64_t) side] / 2;
              if (v && input_of[v] < 0 && gate_of[v] < 0)
                malformed ("a gate reads an undefined variable");
              // Constants and inputs have no gate and need no wait. This test also keeps -1 from
              // being used as an index.
              if (gate_of[v] < 0 || state[(uint64_t) gate_of[v]] == 2)
                continue;
              // State 1 means that gate is still waiting for its operands further down the walk,
              // so reading it closes a cycle.
              if (state[(uint64_t) gate_of[v]] == 1)
                malformed ("a cycle of gates");
              ready = false;
              walk.push_back ((uint64_t) gate_of[v]);
            }
          // The gate stays on the walk beneath its operands and is looked at again once they are
          // numbered.
          if (!ready && state[g] == 0)
            {
              state[g] = 1;
              continue;
            }
          if (!ready)
            continue;
          state[g] = 2;
          walk.pop_back ();
          order.push_back (g);
        }
    }
  // The gates' left-hand sides, found by their index.
  std::vector<uint64_t> lhs_of (ands, 0);
  for (uint64_t v = 1; v <= max_var; v++)
    if (gate_of[v] >= 0)
      lhs_of[(uint64_t) gate_of[v]] = v;
  for (uint64_t g : order)
    renamed[lhs_of[g]] = next++;
  // The lowest bit, the negation, is kept. Variable 0 keeps the number 0, so the constants 0 and 1
  // map to themselves.
  auto map = [&] (uint64_t lit) { return 2 * renamed[lit / 2] + (lit & 1); };
  // Checked after the gates are read, because outputs are listed before them.
  for (uint64_t k = 0; k < outputs; k++)
    if (output_lits[k] / 2 && input_of[output_lits[k] / 2] < 0 && gate_of[output_lits[k] / 2] < 0)
      malformed ("an output reads an undefined variable");

  // The maximum becomes inputs + ands, as the renumbering leaves no gaps. Input lines are not
  // written, since the binary format implies them.
  std::string out = "aig " + std::to_string (inputs + ands) + " " + std::to_string (inputs)
                    + " 0 " + std::to_string (outputs) + " " + std::to_string (ands) + "\n";
  for (uint64_t k = 0; k < outputs; k++)
    out += std::to_string (map (output_lits[k])) + "\n";
  for (uint64_t g : order)
    {
      uint64_t lhs = 2 * renamed[lhs_of[g]];
      uint64_t a = map (gates[2 * g]), b = map (gates[2 * g + 1]);
      // The larger operand comes first and each gate is numbered after its operands, so neither
      // difference below is negative. Left-hand side 6 with operands 2 and 5 gives 1 and 3.
      if (a < b)
        std::swap (a, b);
      put_number (out, lhs - a);
      put_number (out, a - b);
    }
  out += rest;
  return out;
}

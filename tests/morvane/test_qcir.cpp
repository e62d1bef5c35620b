// The library's circuit reader through vexl.h: a circuit cut into pieces of any size reads as
// the whole one (the same translation, the same fault at the same line in the same words), a
// fault never ends the process, every block goes back to the memory manager after
// vexl_qcir_delete on every path, an input that is no circuit costs one piece, and the
// translation given to a handle solves with the answer lines under the circuit's names.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "vexl.h"

namespace
{

struct Pieces
{
  const std::string *text;
  size_t piece; // bytes per piece
  size_t at;
  int calls;
};

const char *
next_piece (void *state, size_t *size)
{
  Pieces *p = (Pieces *) state;
  p->calls++;
  // The header is looked for in the first piece, which holds it.
  size_t left = p->text->size () - p->at, piece = p->at ? p->piece : p->piece + 16;
  *size = left < piece ? left : piece;
  const char *data = p->text->data () + p->at;
  p->at += *size;
  return *size ? data : nullptr;
}

// The translation as text: "e:" / "a:" for a scope, then the values.
void
record (void *state, VexlQuantifierType qtype, const LitID *values, size_t num)
{
  std::string *out = (std::string *) state;
  if (qtype != VEXL_QTYPE_UNDEF)
    *out += qtype == VEXL_QTYPE_FORALL ? "a:" : "e:";
  for (size_t i = 0; i < num; i++)
    *out += std::to_string (values[i]) + (values[i] ? " " : "\n");
}

struct Reading
{
  int status;
  std::string error; // "LINE: words" for a fault
  std::string translation;
  int calls;
};

Reading
read_circuit (const std::string &text, size_t piece)
{
  VexlMemMan *mm = vexl_create_mem_man ();
  VexlQcir *qcir = vexl_qcir_create (mm);
  Pieces source = { &text, piece, 0, 0 };
  Reading r = { vexl_qcir_parse (qcir, next_piece, &source), "", "", 0 };
  uint32_t line = 0;
  if (const char *what = vexl_qcir_error (qcir, &line))
    r.error = std::to_string (line) + ": " + what;
  if (r.status == 1)
    vexl_qcir_translate (qcir, record, &r.translation);
  r.calls = source.calls;
  vexl_qcir_delete (qcir);
  EXPECT_EQ (vexl_cur_allocated (mm), 0u) << text;
  vexl_delete_mem_man (mm);
  return r;
}

struct Case
{
  const char *text;
  int status;
  const char *error;
};

const Case cases[] = {
  { "#QCIR-G14 5\nforall(x, y)\nexists(z)\noutput(g)\n# c\ng1 = and(x, -z)\n"
    "g2 = xor(y, g1)\ng = ite(g2, z, -x)\n",
    1, "" },
  { "#QCIR-G14\nfree(f)\nexists(a)\noutput(-g)\ng = or(f, a)\nh = and()\n", 1, "" },
  { "#QCIR-G14\nexists(a)\noutput(h)\ng = and(a)\nh = or(G, a)\n", -1,
    "5: undefined name in a gate: 'G'" },
  { "#QCIR-G14\nexists(x)\noutput(g)\ng = and(x, h)\nh = or(x)\n", -1,
    "4: gate used before its definition: 'h'" },
  { "#QCIR-G14\nexists(a)\noutput(g)\n-g = and(a)\n", -1, "4: expecting a statement" },
  { "#QCIR-G14\nexists(a)\noutput(g)\ng = and(a,\n", -1, "5: input ends inside a statement" },
  { "#QCIR-G14\nexists(abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH)\nforall("
    "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGH)\n",
    -1, "3: variable quantified twice: 'abcdefghijklmnopqrstuvwxyz0123456789ABCD...'" },
  { "\xef\xbb\xbf#QCIR-G14\noutput(x)\n", -1,
    "1: the input looks like QCIR, but its first line is not the header \"#QCIR-G14\"" },
  { "#QCIR-G14 x\n", -1,
    "1: malformed header line (expecting \"#QCIR-G14\" and an optional number)" },
  { "p cnf 1 1\n1 0\n", 0, "" },
  { "", 0, "" },
};

TEST (QcirReader, PiecesOfAnySizeReadAsTheWhole)
{
  for (const Case &c : cases)
    {
      std::string text = c.text;
      Reading whole = read_circuit (text, text.size () + 1);
      EXPECT_EQ (whole.status, c.status) << text;
      EXPECT_EQ (whole.error, c.error) << text;
      EXPECT_EQ (whole.status == 1, !whole.translation.empty ()) << text;
      if (c.status == 0)
        {
          EXPECT_EQ (whole.calls, 1) << text;
        }
      for (size_t piece : { 1, 2, 3, 7, 64 })
        {
          Reading part = read_circuit (text, piece);
          EXPECT_EQ (part.status, whole.status) << text << piece;
          EXPECT_EQ (part.error, whole.error) << text << piece;
          EXPECT_EQ (part.translation, whole.translation) << text << piece;
        }
    }
}

TEST (QcirReader, TranslationSolvesUnderTheCircuitsNames)
{
  // forall x exists y: y = not x makes the xor true; the false circuit's witness is x.
  struct
  {
    const char *text;
    VexlResult answer;
    const char *lines;
    const char *names; // of every variable that is an input
  } circuits[] = {
    { "#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = xor(x, y)\n", VEXL_RESULT_SAT,
      "s cnf 1 3 3\n", "1:x 2:y " },
    { "#QCIR-G14\nforall(x)\nexists(y)\noutput(g)\ng = and(x, y)\n", VEXL_RESULT_UNSAT,
      "s cnf 0 3 3\nV -x\n", "1:x 2:y " },
    { "#QCIR-G14\nexists(in_1, 7)\noutput(g)\ng = and(-in_1, 7)\n", VEXL_RESULT_SAT,
      "s cnf 1 9 3\nV -in_1\nV 7\n", "7:7 8:in_1 " },
  };
  for (const auto &c : circuits)
    {
      std::string text = c.text;
      VexlMemMan *mm = vexl_create_mem_man ();
      VexlQcir *qcir = vexl_qcir_create (mm);
      Pieces source = { &text, 5, 0, 0 };
      ASSERT_EQ (vexl_qcir_parse (qcir, next_piece, &source), 1) << text;
      Vexl *vexl = vexl_create ();
      vexl_qcir_add (qcir, vexl);
      EXPECT_EQ (vexl_sat (vexl), c.answer) << text;
      char *buffer = nullptr;
      size_t size = 0;
      FILE *out = open_memstream (&buffer, &size);
      vexl_qcir_write_answer (qcir, vexl, out);
      std::fclose (out);
      EXPECT_EQ (std::string (buffer, size), c.lines) << text;
      std::free (buffer);
      std::string names;
      for (VarID v = 0; v <= vexl_qcir_max_var (qcir) + 1; v++)
        {
          size_t len = 0;
          if (const char *name = vexl_qcir_input_name (qcir, v, &len))
            names += std::to_string (v) + ":" + std::string (name, len) + " ";
        }
      EXPECT_EQ (names, c.names) << text;
      vexl_delete (vexl);
      vexl_qcir_delete (qcir);
      EXPECT_EQ (vexl_cur_allocated (mm), 0u);
      vexl_delete_mem_man (mm);
    }
}

} // namespace

#!/usr/bin/env python3
"""Damaged inputs through both programs: one table, one row per input, with the exact outcome
for tessik and for morvane.

  damaged_check.py --tessik TESSIK --morvane MORVANE [--zstd ZSTD] [--show] [--only TEXT]
      [--skip-missing]

Each row builds its input bytes (plain text, or text compressed, cut or with a byte changed)
and gives it to each program as a file, or on standard input. An outcome is one of

  answer WORD        tessik: status 0 and the line "The instance NAME is WORD "; morvane:
                     status 10 or 20 and exactly "WORD\\n" on standard output;
  refuse             tessik: status 255, "Fail to read QBF file PATH, aborted." as the last
                     line of standard output and no answer line; morvane: aborted (SIGABRT)
                     with nothing on standard output;

each with the exact standard error where the row gives it ("{path}" stands for the input's
path, "{line}" for a reader's source line number). A refusal is the only right outcome for a
formula that was not read as written: an answer there is for another formula.

Some tessik rows need a capability of its reader (the sound reading of damaged text, compressed
input, "-" for standard input); with --skip-missing (for an older tessik build) they are
skipped, and reported as skipped, when a probe shows that the tessik under test lacks it.
--show prints what each program did. Prints "N passed, M failed, K skipped".
"""
import argparse
import bz2
import gzip
import lzma
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import zlib

ZSTD = None  # the zstd program, for the zstd rows


def gz(data):
    return gzip.compress(data, mtime=0)


def zst(data):
    return subprocess.run([ZSTD, "-q", "-c"], input=data, check=True,
                          capture_output=True).stdout


COMPRESSORS = {"gzip": gz, "bzip2": bz2.compress, "xz": lzma.compress, "zstd": zst}


def flip(data, pos):
    b = bytearray(data)
    b[pos] ^= 0x55
    return bytes(b)


# A gzip member with one byte of its deflate data changed near the middle, chosen so that the
# member still decodes to its end (only the trailer's CRC finds the change) and the text it
# decodes to stays small: its length within 64 bytes of the original's, digits, signs and
# blanks only after the first changed byte, no number above LIMIT. A change that makes a
# literal name a variable of billions has a reader grow its tables to gigabytes before the
# check at the end of the stream fails, which a loaded machine cannot afford for a test.
def gzip_small_damage(member, text, limit=100000):
    head, body = 10, member[10:-8]  # gzip.compress writes a 10-byte header, no name
    for pos in range(len(body) // 2, len(body)):
        changed = flip(body, pos)
        inflate = zlib.decompressobj(-15)
        try:
            out = inflate.decompress(changed) + inflate.flush()
        except zlib.error:
            continue
        if not inflate.eof or inflate.unused_data or out == text or \
                abs(len(out) - len(text)) > 64:
            continue
        first = len(os.path.commonprefix([out, text]))
        if not re.fullmatch(rb"[0-9 \n-]*", out[first:]):
            continue
        if max(int(n) for n in re.findall(rb"[0-9]+", out)) > limit:
            continue
        damaged = member[:head] + changed + member[-8:]
        assert zlib.crc32(out) != int.from_bytes(member[-8:-4], "little")
        return damaged
    raise RuntimeError("no byte of the gzip member gives a small damaged text")


# A formula that is false only because of its last two clauses: every other clause holds the
# literal 1, which occurs only positively. Any part of it without the end is true, so an answer
# for a stream that was read only in part shows as SAT. Large enough for several blocks of
# every decoder.
def pure_then_contradiction(num_clauses=6000, num_vars=3000, seed=11):
    rnd = random.Random(seed)
    lines = [f"p cnf {num_vars} {num_clauses + 2}",
             "a " + " ".join(str(v) for v in range(3, 40)) + " 0",
             "e 1 2 " + " ".join(str(v) for v in range(40, num_vars + 1)) + " 0"]
    for _ in range(num_clauses):
        a, b = rnd.sample(range(3, num_vars + 1), 2)
        lines.append(f"1 {a if rnd.random() < 0.5 else -a} {b if rnd.random() < 0.5 else -b} 0")
    lines += ["2 0", "-2 0"]
    return ("\n".join(lines) + "\n").encode()


BIG = pure_then_contradiction()
SMALL_UNSAT = b"p cnf 2 3\na 1 0\ne 2 0\n1 2 0\n-1 2 0\n-2 0\n"
SMALL_SAT = b"p cnf 2 2\ne 1 2 0\n1 2 0\n-1 0\n"
# A false formula (1, 1 implies 2, ..., 59 implies 60, not 60) cut inside its last clause: what
# comes before the cut is true.
CUT_INSIDE = ("p cnf 60 61\n1 0\n" + "".join(f"-{v} {v + 1} 0\n" for v in range(1, 60))
              + "-60 0\n").encode()


class Expect:
    def __init__(self, kind, word=None, stderr=None, needs=(), line=None):
        self.kind, self.word, self.stderr, self.needs = kind, word, stderr, tuple(needs)
        self.line = line  # tessik: the line before its read-failure line


def answer(word, stderr=None, needs=()):
    return Expect("answer", word, stderr, needs)


def refuse(stderr=None, needs=(), line=None):
    return Expect("refuse", None, stderr, needs, line)


def tessik_stream(what, fmt, needs=("compressed",)):
    """tessik's refusal of a damaged stream: its message on standard output, then the failure."""
    return refuse("", needs, f"{what} {fmt} data in input file {{path}}!")


MORVANE_READER = "[VEXL-APP] parse at line {line}: %s\n\n"
# tessik's note when a clause is empty (or reduced to nothing).
ALL_UNIVERSAL = "All universal clause found, Q-CNF unsatisfiable!\n"
TESSIK_SOUND = ("sound",)


def morvane_reader(msg):
    return MORVANE_READER % msg


def morvane_stream(what, fmt, stdin=False):
    where = "standard input" if stdin else "input file '{path}'"
    return f"vexl-app: could not read {where}: {what} {fmt} stream!\n\n"


class Row:
    def __init__(self, name, data, tessik, morvane, stdin=False):
        self.name, self.data, self.tessik, self.morvane, self.stdin = (
            name, data, tessik, morvane, stdin)


def rows():
    out = [
        Row("a line holding only 0 is the empty clause (false.qdimacs)", b"p cnf 0 1\n0\n",
            answer("UNSAT", ALL_UNIVERSAL, needs=TESSIK_SOUND), answer("UNSAT")),
        Row("an empty clause among others", b"p cnf 2 3\n1 2 0\n0\n-1 0\n",
            answer("UNSAT", ALL_UNIVERSAL, needs=TESSIK_SOUND), answer("UNSAT")),
        Row("a literal above the header's variable count", b"p cnf 1 2\n1 5 0\n-1 0\n",
            refuse("Invalid Variable Index: 5\n", needs=TESSIK_SOUND), answer("SAT")),
        Row("a clause line without its 0 (morvane joins it to the next line)",
            b"p cnf 3 3\n1 2\n-1 3 0\n-3 0\n",
            refuse("Invalid clause:1 2\n1 2 \nWarning: 2 clauses read while there should be "
                   "3 clauses.\n", needs=TESSIK_SOUND), answer("SAT")),
        Row("a file cut inside its last clause", CUT_INSIDE[:-3],
            refuse("Invalid clause:-60\n-60 \nWarning: 60 clauses read while there should be "
                   "61 clauses.\n", needs=TESSIK_SOUND),
            refuse(morvane_reader("input ends inside a clause!"))),
        Row("the same file whole", CUT_INSIDE, answer("UNSAT", ""), answer("UNSAT")),
        Row("a file cut inside the prefix", b"p cnf 3 1\ne 1 2",
            refuse("Quantifier definition line doesn't ended with zero.\nWarning: 0 clauses "
                   "read while there should be 1 clauses.\n", needs=TESSIK_SOUND),
            refuse(morvane_reader("input ends inside a scope!"))),
        Row("a scope letter alone at the end declares nothing", b"p cnf 1 1\n1 0\na",
            None, answer("SAT")),
        Row("a prefix line without its 0", b"p cnf 2 1\na 1\ne 2 0\n1 2 0\n",
            refuse("Quantifier definition line doesn't ended with zero.\n", needs=TESSIK_SOUND),
            refuse("[VEXL] vexl_new_scope at line {line}: there is already a new, open scope!\n")),
        Row("an empty file", b"",
            refuse("", needs=TESSIK_SOUND), refuse(morvane_reader("preamble missing!"))),
        Row("only comments", b"c nothing\nc but comments\n",
            refuse("", needs=TESSIK_SOUND), refuse(morvane_reader("expecting preamble!"))),
        Row("4 KB of random bytes", bytes(random.Random(4).getrandbits(8) for _ in range(4096)),
            refuse(None, needs=TESSIK_SOUND), refuse(morvane_reader("expecting preamble!"))),
        Row("preamble counts beyond 32 bits are used for nothing", b"p cnf 3000000000 1\n1 0\n",
            None, answer("SAT")),
        Row("a number too large in a clause", b"p cnf 1 1\n4294967297 0\n",
            None, refuse(morvane_reader("number too large!"))),
        Row("plain text on standard input", SMALL_UNSAT,
            answer("UNSAT", "", needs=("stdin",)), answer("UNSAT"), stdin=True),
    ]
    # Stored (uncompressed) gzip blocks: a changed byte decodes to other text and only the
    # member's check finds it, at the end. The text before it is refused by the reader or by
    # the library; the damaged stream is what must be reported.
    padding = b"1 2 0\n" * 20000
    for what, text in (("the reader", b"p cnf 2 1\n1 x 0\n"),
                       ("the library", b"p cnf 2 1\ne 1 a 2 0\n"),
                       ("the library at a scope's 0", b"p cnf 2 1\ne 1 -2 0\n")):
        stored = gzip.compress(text + padding, compresslevel=0, mtime=0)
        out.append(Row(f"gzip, damage only its check finds, after text refused by {what}",
                       flip(stored, len(stored) - 5000), tessik_stream("Corrupt", "gzip"),
                       refuse(morvane_stream("corrupt", "gzip"))))
    # gzip's trailer: the text decodes intact, and its CRC or its length is wrong.
    member = gz(BIG)
    for what, pos in (("CRC", len(member) - 8), ("length", len(member) - 1)):
        out.append(Row(f"gzip, a byte of the trailer's {what} changed", flip(member, pos),
                       tessik_stream("Corrupt", "gzip"), refuse(morvane_stream("corrupt", "gzip"))))
    for fmt, compress in COMPRESSORS.items():
        whole = compress(BIG)
        out += [
            Row(f"{fmt}, intact", whole, answer("UNSAT", "", needs=("compressed",)),
                answer("UNSAT")),
            Row(f"{fmt}, intact, on standard input", compress(SMALL_SAT),
                answer("SAT", "", needs=("compressed", "stdin")), answer("SAT"), stdin=True),
            Row(f"{fmt}, a byte changed in the middle",
                gzip_small_damage(whole, BIG) if fmt == "gzip" else flip(whole, len(whole) // 2),
                tessik_stream("Corrupt", fmt), refuse(morvane_stream("corrupt", fmt))),
            Row(f"{fmt}, cut in the middle", whole[:len(whole) // 2],
                tessik_stream("Truncated", fmt), refuse(morvane_stream("truncated", fmt))),
            Row(f"{fmt}, cut 3 bytes before its end", whole[:-3],
                tessik_stream("Truncated", fmt), refuse(morvane_stream("truncated", fmt))),
            Row(f"{fmt}, cut, on standard input", whole[:len(whole) // 3],
                tessik_stream("Truncated", fmt, needs=("compressed", "stdin")),
                refuse(morvane_stream("truncated", fmt, stdin=True)), stdin=True),
            Row(f"{fmt}, followed by bytes that begin no stream", whole + b"p cnf 1 1\n1 0\n",
                tessik_stream("Corrupt", fmt), refuse(morvane_stream("corrupt", fmt))),
            Row(f"{fmt}, holding text that ends inside a clause",
                compress(b"p cnf 2 2\n1 2 0\n-1"),
                refuse("Invalid clause:-1\n-1 \nWarning: 1 clauses read while there should be "
                       "2 clauses.\n", needs=("compressed", "sound")),
                refuse(morvane_reader("input ends inside a clause!"))),
        ]
    return out


# ---------------------------------------------------------------------------------------------
# Running and judging.
# ---------------------------------------------------------------------------------------------

def run(cmd, path, data, stdin):
    if stdin:
        # tessik names standard input "-"; morvane reads it when no file is named.
        argv = cmd + ["-"] if os.path.basename(cmd[0]).startswith("tessik") else cmd
        feed = data
    else:
        with open(path, "wb") as f:
            f.write(data)
        argv, feed = cmd + [path], b""
    proc = subprocess.run(argv, input=feed, capture_output=True, timeout=120)
    return proc.returncode, proc.stdout, proc.stderr


def stderr_regex(template, path):
    parts = re.split(r"(\{path\}|\{line\})", template)
    out = []
    for p in parts:
        out.append(re.escape(path) if p == "{path}" else "[0-9]+" if p == "{line}"
                   else re.escape(p))
    return "".join(out)


def judge(program, expect, status, stdout, stderr, path):
    text = stdout.decode("utf-8", "replace")
    shown_path = "-" if path is None else path
    if program == "tessik":
        answers = re.findall(r"^The instance \S+ is (\w+) $", text, re.M)
        if expect.kind == "answer":
            if status != 0 or answers != [expect.word]:
                return f"expected answer {expect.word} with status 0, got status {status}, " \
                       f"answers {answers}"
        else:
            lines = text.rstrip("\n").split("\n")
            if status != 255 or answers or \
                    lines[-1] != f"Fail to read QBF file {shown_path}, aborted.":
                return f"expected a refusal (status 255, the read-failure line, no answer), got " \
                       f"status {status}, answers {answers}, last line {lines[-1]!r}"
            want = None if expect.line is None else expect.line.replace("{path}", shown_path)
            if want is not None and (len(lines) < 2 or lines[-2] != want):
                return f"expected the line {want!r} before the read-failure line, got " \
                       f"{lines[-2] if len(lines) > 1 else None!r}"
    else:
        if expect.kind == "answer":
            want = {"SAT": 10, "UNSAT": 20}[expect.word]
            if status != want or stdout != (expect.word + "\n").encode():
                return f"expected {expect.word} with status {want}, got status {status}, " \
                       f"stdout {stdout[:200]!r}"
        elif status != -6 or stdout:
            return f"expected an abort with nothing on stdout, got status {status}, " \
                   f"stdout {stdout[:200]!r}"
    if expect.stderr is not None:
        got = stderr.decode("utf-8", "replace")
        if not re.fullmatch(stderr_regex(expect.stderr, shown_path), got, re.S):
            return f"stderr differs\n--- expected\n{expect.stderr}--- actual\n{got}---"
    return None


def probe(tessik, tmp):
    """What the tessik under test can do, told by its answers on three small inputs."""
    def answers(data, stdin):
        path = os.path.join(tmp, "probe")
        status, out, _ = run([tessik], path, data, stdin)
        return status, re.findall(rb"^The instance \S+ is (\w+) $", out, re.M)
    caps = set()
    if answers(b"p cnf 0 1\n0\n", False) == (0, [b"UNSAT"]) and \
            answers(b"p cnf 1 2\n1 5 0\n-1 0\n", False)[0] == 255:
        caps.add("sound")
    # False formulas: a reader that sees nothing in its input answers SAT.
    if answers(gz(b"p cnf 1 2\n1 0\n-1 0\n"), False) == (0, [b"UNSAT"]):
        caps.add("compressed")
    if answers(b"p cnf 1 2\n1 0\n-1 0\n", True) == (0, [b"UNSAT"]):
        caps.add("stdin")
    return caps


def main():
    global ZSTD
    ap = argparse.ArgumentParser()
    ap.add_argument("--tessik", required=True)
    ap.add_argument("--morvane", required=True)
    ap.add_argument("--zstd", default=shutil.which("zstd"))
    ap.add_argument("--show", action="store_true")
    ap.add_argument("--only")
    ap.add_argument("--skip-missing", action="store_true")
    args = ap.parse_args()
    args.require_all = not args.skip_missing
    if not args.zstd:
        print("the zstd program is missing (Debian package zstd)")
        return 1
    ZSTD = args.zstd
    passed = failed = skipped = 0
    with tempfile.TemporaryDirectory() as tmp:
        caps = probe(args.tessik, tmp)
        missing_seen = set()
        for n, row in enumerate(rows()):
            if args.only and args.only not in row.name:
                continue
            for program, cmd, expect in (("tessik", [args.tessik], row.tessik),
                                         ("morvane", [args.morvane], row.morvane)):
                if expect is None:
                    continue
                missing = [c for c in expect.needs if c not in caps]
                if missing and not args.require_all:
                    skipped += 1
                    print(f"SKIP {program}: {row.name} (this tessik lacks: {', '.join(missing)})")
                    missing_seen.update(missing)
                    continue
                path = os.path.join(tmp, f"row{n}")
                status, out, err = run(cmd, path, row.data, row.stdin)
                if args.show:
                    print(f"--- {program}: {row.name}: status {status}\n"
                          f"{out.decode('utf-8', 'replace')[-400:]}"
                          f"--- stderr\n{err.decode('utf-8', 'replace')[-600:]}")
                problem = judge(program, expect, status, out, err, None if row.stdin else path)
                if problem:
                    failed += 1
                    print(f"FAIL {program}: {row.name}\n{problem}\n")
                else:
                    passed += 1
        if missing_seen:
            print(f"tessik under test lacks: {', '.join(sorted(missing_seen))}; "
                  f"its rows that need it were skipped")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The shared library exports exactly the functions that vexl.h declares.

  symbols_check.py --lib libvexl.so --header vexl.h

The names are read from the header (every declaration's function name), so new interface
functions need no change here. Fails on an exported name the header does not declare (an
internal function that is not hidden) and on a declared function the library does not export.
"""
import argparse
import re
import subprocess
import sys

# Symbols the linker defines in every shared object.
LINKER_SYMBOLS = {"_init", "_fini", "_edata", "_end", "__bss_start"}


def header_functions(text):
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))
    text = text.replace('extern "C"', " ")
    names = set()
    for statement in text.split(";"):
        statement = re.sub(r"\{[^{}]*\}", " ", statement)  # enum and struct bodies
        if re.match(r"\s*typedef\b", statement):
            continue
        match = re.search(r"([A-Za-z_]\w*)\s*\(", statement)
        if match:
            names.add(match.group(1))
    return names


def exported(lib, dynamic=True):
    """Defined global names, C++ names demangled to their base name."""
    argv = ["nm", "-C", "-D" if dynamic else "-g", "--defined-only", lib]
    out = subprocess.run(argv, capture_output=True, text=True, check=True).stdout
    names = set()
    for line in out.splitlines():
        parts = line.split(None, 2)
        if len(parts) == 3 and len(parts[1]) == 1:
            names.add(parts[2].split("@")[0].split("(")[0])
    return names - LINKER_SYMBOLS


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--lib", required=True)
    ap.add_argument("--header", required=True)
    ap.add_argument("--static", help="the static library: its global internal names (which "
                    "the shared library must hide) show that the check tells them apart")
    args = ap.parse_args()
    with open(args.header) as f:
        declared = header_functions(f.read())
    names = exported(args.lib)
    extra = sorted(names - declared)
    missing = sorted(declared - names)
    print("%d functions declared, %d symbols exported" % (len(declared), len(names)))
    for name in extra:
        print("exported but not in the header: %s" % name)
    for name in missing:
        print("declared but not exported: %s" % name)
    if len(declared) < 20:
        print("too few declarations read from the header: %s" % sorted(declared))
        return 1
    failed = bool(extra or missing)
    if args.static:
        internal = exported(args.static, dynamic=False) - declared
        for name in ("uf_find", "pq_insert"):
            if name not in internal:
                print("the static library lacks the internal function %s" % name)
                failed = True
        print("%d internal names in the static library, none exported" % len(internal))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

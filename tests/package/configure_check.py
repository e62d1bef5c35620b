#!/usr/bin/env python3
"""A configure without tests needs neither GoogleTest nor the fuzzing toolchain.

  configure_check.py --source DIR --work DIR

Configures the project afresh (default options, as `make run` and `make install` do) with
GoogleTest made unfindable and CMake's trace on: the configure must succeed and the trace must
show no test folder, no GTest lookup and no lookup of the fuzzing compiler. The same configure with
QBF_BUILD_TESTS=ON must fail, which shows that the unfindable GTest is noticed.
"""
import argparse
import os
import shutil
import subprocess
import sys


def configure(source, build, *options):
    shutil.rmtree(build, ignore_errors=True)
    trace = os.path.join(build + ".trace")
    argv = ["cmake", "-S", source, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
            "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON", "--trace-expand",
            "--trace-redirect=" + trace, *options]
    proc = subprocess.run(argv, capture_output=True, text=True)
    with open(trace, errors="replace") as f:
        return proc, f.read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    args = ap.parse_args()
    os.makedirs(args.work, exist_ok=True)
    failures = []
    proc, trace = configure(args.source, os.path.join(args.work, "plain"))
    if proc.returncode != 0:
        failures.append("configure without tests failed:\n" + proc.stdout + proc.stderr)
    tests_dir = os.path.join(os.path.realpath(args.source), "tests") + os.sep
    for mark, what in ((tests_dir, "reads the test folder"),
                       ("find_package(GTest", "looks for GoogleTest"),
                       ("QBF_CLANGXX", "looks for the fuzzing compiler")):
        if mark in trace:
            failures.append("configure without tests %s (trace: %s)" % (what, mark))
    proc, _ = configure(args.source, os.path.join(args.work, "tests"), "-DQBF_BUILD_TESTS=ON")
    if proc.returncode == 0:
        failures.append("configure with tests succeeded although GoogleTest was unfindable")
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

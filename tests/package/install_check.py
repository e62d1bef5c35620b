#!/usr/bin/env python3
"""An install into a temporary prefix, used as a new user would.

  install_check.py --build DIR --source DIR --work DIR --python PY --with-python 0|1

Installs the build into WORK/prefix and checks the files (versioned shared library with its
soname, static library, header, vexl.pc, CMake package, programs, Python module, the manual
pages, which `man` finds with the prefix on MANPATH), then builds
and runs clients that each solve a true and a false formula: client.c and client.cpp with
`pkg-config --cflags --libs vexl` (shared, and client.c static with `--static`), the CMake
project cmake_client with find_package(vexl CONFIG) (shared and static targets, a C-only
project), the README's example in examples/c with CMake and with plain cc, and `import vexl`
from the prefix's site-packages. The Python module is also built from its sources in python/
against the installed vexl.h and libvexl.so alone (the sources include no other header of the
library), and the module's API tests run on that build. Last, `pip install --no-build-isolation
--no-index ./python` in a virtual environment, from a copy of the sources without any build,
installs the module offline (setuptools driving the CMake build), and the module's API tests
run on that install.
"""
import argparse
import glob
import os
import re
import shlex
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
failures = []


def run(argv, env=None, cwd=None):
    proc = subprocess.run(argv, capture_output=True, text=True, env=env, cwd=cwd)
    if proc.returncode != 0:
        failures.append("failed (%d): %s\n%s%s" % (proc.returncode, " ".join(argv),
                                                   proc.stdout[-2000:], proc.stderr[-2000:]))
    return proc


def check(condition, message):
    if not condition:
        failures.append(message)


def needed(path):
    out = subprocess.run(["readelf", "-d", path], capture_output=True, text=True).stdout
    return [line.split("[")[1].rstrip("]") for line in out.splitlines() if "(NEEDED)" in line]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--python", required=True)
    ap.add_argument("--with-python", type=int, default=1)
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    prefix = os.path.join(work, "prefix")
    run(["cmake", "--install", args.build, "--prefix", prefix])
    if failures:
        return report()

    lib = os.path.join(prefix, "lib")
    for rel in ("bin/morvane", "bin/tessik", "include/vexl.h", "lib/libvexl.a",
                "lib/libvexl.so", "lib/libvexl.so.1", "lib/pkgconfig/vexl.pc",
                "lib/cmake/vexl/vexlConfig.cmake", "lib/cmake/vexl/vexlConfigVersion.cmake",
                "lib/cmake/vexl/vexlTargets.cmake"):
        check(os.path.exists(os.path.join(prefix, rel)), "not installed: " + rel)
    # The manual pages, where `man` looks with the prefix's share/man on MANPATH.
    mandir = os.path.join(prefix, "share", "man")
    for program in ("tessik", "morvane", "qbfcert", "qrpcheck"):
        page = os.path.join(mandir, "man1", program + ".1")
        check(os.path.exists(page), "not installed: share/man/man1/%s.1" % program)
        if shutil.which("man") and os.path.exists(page):
            man_env = dict(os.environ, MANPATH=mandir, MANWIDTH="80")
            found = run(["man", "-w", program], env=man_env).stdout.strip()
            check(found == page, "man -w %s finds %r, not the installed page" % (program, found))
            shown = run(["man", "-P", "cat", program], env=man_env).stdout
            check("%s(1)" % program.upper() in shown and "EXIT STATUS" in shown,
                  "man %s shows no page of its own: %r" % (program, shown[:200]))
    real = glob.glob(os.path.join(lib, "libvexl.so.*.*.*"))
    check(len(real) == 1, "no versioned shared library: %s" % real)
    soname = subprocess.run(["readelf", "-d", os.path.join(lib, "libvexl.so")],
                            capture_output=True, text=True).stdout
    check("Library soname: [libvexl.so.1]" in soname, "soname is not libvexl.so.1")

    env = dict(os.environ, PKG_CONFIG_PATH=os.path.join(lib, "pkgconfig"))
    env.pop("PKG_CONFIG_LIBDIR", None)
    flags = run(["pkg-config", "--cflags", "--libs", "vexl"], env=env).stdout.split()
    static_libs = run(["pkg-config", "--static", "--libs", "vexl"], env=env).stdout.split()
    cflags = run(["pkg-config", "--cflags", "vexl"], env=env).stdout.split()
    check("-lstdc++" in static_libs, "pkg-config --static names no C++ runtime: %s" % static_libs)
    check("-lstdc++" not in flags, "pkg-config names the C++ runtime for the shared library")
    version = run(["pkg-config", "--modversion", "vexl"], env=env).stdout.strip()
    check(version == "1.0.0", "pkg-config version %r" % version)
    run_env = dict(os.environ, LD_LIBRARY_PATH=lib)

    def client(name, compiler, source, link, shared):
        exe = os.path.join(work, name)
        if run([compiler, os.path.join(HERE, source), "-o", exe] + link).returncode:
            return
        run([exe], env=run_env if shared else None)
        check(("libvexl.so.1" in needed(exe)) == shared,
              "%s: NEEDED %s" % (name, needed(exe)))

    client("c_shared", "cc", "client.c", flags, True)
    client("cxx_shared", "c++", "client.cpp", flags, True)
    static_link = cflags + [os.path.join(lib, "libvexl.a") if f == "-lvexl" else f
                            for f in static_libs]
    client("c_static", "cc", "client.c", static_link, False)

    # CMake package: a C-only project, shared and static targets.
    for name, source in (("cmake_client", os.path.join(HERE, "cmake_client")),
                         ("cmake_example", os.path.join(args.source, "examples", "c"))):
        build = os.path.join(work, name)
        if run(["cmake", "-S", source, "-B", build, "-DCMAKE_PREFIX_PATH=" + prefix]).returncode:
            continue
        if run(["cmake", "--build", build]).returncode:
            continue
        for exe in sorted(glob.glob(os.path.join(build, "client_*"))) + \
                sorted(glob.glob(os.path.join(build, "readme_example"))):
            out = run([exe]).stdout  # the build tree's rpath finds the shared library
            if exe.endswith("readme_example"):
                check(out == "result 10, x1 = -1\n", "readme example printed %r" % out)
            check(("libvexl.so.1" in needed(exe)) == (not exe.endswith("static")),
                  "%s: NEEDED %s" % (exe, needed(exe)))
    out = run(["cc", os.path.join(args.source, "examples", "c", "readme_example.c"), "-o",
               os.path.join(work, "readme_cc")] + flags)
    if not out.returncode:
        out = run([os.path.join(work, "readme_cc")], env=run_env).stdout
        check(out == "result 10, x1 = -1\n", "readme example (cc) printed %r" % out)

    if args.with_python:
        site = glob.glob(os.path.join(lib, "python3*", "site-packages"))
        check(len(site) == 1, "no site-packages in the prefix: %s" % site)
        if site:
            script = (
                "import vexl, sys\n"
                "assert vexl.__file__.startswith(%r), vexl.__file__\n"
                "def copy(first):\n"
                "    s = vexl.Solver()\n"
                "    for q, v in first: s.new_scope(q, v)\n"
                "    s.add_clause([1, -2]); s.add_clause([-1, 2])\n"
                "    return s.solve()\n"
                "assert copy([('a', [1]), ('e', [2])]) is True\n"
                "assert copy([('e', [2]), ('a', [1])]) is False\n"
                "print('python client', vexl.__version__)\n" % site[0])
            py_env = dict(os.environ, PYTHONPATH=site[0], PYTHONDONTWRITEBYTECODE="1")
            run([args.python, "-c", script], env=py_env, cwd=work)
        python_module_on_installed_library(args, prefix, work)
        pip_install(args, prefix, work)
    return report()


def pip_interpreter(candidates):
    """The first interpreter with setuptools and wheel (what `pip install
    --no-build-isolation` needs; Debian's python3-setuptools and python3-wheel)."""
    for python in candidates:
        if python and os.path.exists(python) and subprocess.run(
                [python, "-c", "import setuptools, wheel, venv"], capture_output=True).returncode == 0:
            return python
    return None


def pip_install(args, prefix, work):
    python = pip_interpreter([args.python, "/usr/bin/python3"])
    check(python, "no interpreter with setuptools and wheel for pip install (Debian packages "
          "python3-setuptools python3-wheel python3-venv)")
    if not python:
        return
    # A fresh tree: the sources as a clone has them, no build directory.
    clone = os.path.join(work, "clone")
    shutil.copytree(args.source, clone, ignore=shutil.ignore_patterns(
        ".git", "build", "*.egg-info", "__pycache__"))
    venv = os.path.join(work, "venv")
    if run([python, "-m", "venv", "--system-site-packages", venv]).returncode:
        return
    vpython = os.path.join(venv, "bin", "python")
    env = dict(os.environ, PIP_NO_INDEX="1", PIP_DISABLE_PIP_VERSION_CHECK="1",
               VEXL_BUILD_JOBS="4")
    env.pop("PYTHONPATH", None)
    if run([vpython, "-m", "pip", "install", "--no-build-isolation", "--no-index",
            os.path.join(clone, "python")], env=env, cwd=work).returncode:
        return
    site = run([vpython, "-c", "import sysconfig; print(sysconfig.get_paths()['purelib'])"],
               env=env).stdout.strip()
    script = ("import io, vexl\n"
              "assert vexl.__file__.startswith(%r), vexl.__file__\n"
              "s = vexl.read_qcir(io.BytesIO(b'#QCIR-G14\\nforall(x)\\nexists(y)\\noutput(g)\\n'\n"
              "                              b'g = xor(x, y)\\n'))\n"
              "assert s.solve() is True and s.qcir_names == {1: 'x', 2: 'y'}\n"
              "print('pip-installed', vexl.__version__)\n" % site)
    out = run([vpython, "-c", script], env=env, cwd=work).stdout
    check(out.startswith("pip-installed 1.0.0"), "the pip-installed module printed %r" % out)
    env["MORVANE"] = os.path.join(prefix, "bin", "morvane")
    env["PYTHONDONTWRITEBYTECODE"] = "1"
    run([vpython, "-m", "unittest", "test_vexl_api", "test_vexl_qcir"], env=env, cwd=HERE)


def python_module_on_installed_library(args, prefix, work):
    """Builds python/ with the installed header and shared library only, and runs the module's
    API tests on it."""
    sources = sorted(glob.glob(os.path.join(args.source, "python", "*.cpp")))
    check(sources, "no module sources in python/")
    allowed = {"vexl.h"} | {os.path.basename(p) for p in
                            glob.glob(os.path.join(args.source, "python", "*.h"))}
    for path in sources + sorted(glob.glob(os.path.join(args.source, "python", "*.h"))):
        with open(path) as f:
            for number, line in enumerate(f, 1):
                m = re.match(r'\s*#\s*include\s*"([^"]+)"', line)
                check(not m or m.group(1) in allowed,
                      "%s:%d includes %s (the module may use vexl.h only)"
                      % (path, number, m and m.group(1)))
    info = run([args.python, "-c", "import sysconfig; print(sysconfig.get_paths()['include']); "
                "print(sysconfig.get_config_var('EXT_SUFFIX'))"]).stdout.split()
    if len(info) != 2:
        return
    package = os.path.join(work, "pymodule", "vexl")
    os.makedirs(package)
    for path in glob.glob(os.path.join(args.source, "python", "vexl", "*.py")):
        shutil.copy(path, package)
    lib = os.path.join(prefix, "lib")
    module = os.path.join(package, "_vexl" + info[1])
    if run(["c++", "-std=c++17", "-O1", "-shared", "-fPIC", "-fvisibility=hidden",
            "-Wall", "-Wextra", "-Werror", "-isystem", info[0], "-I",
            os.path.join(prefix, "include")] + sources +
           ["-o", module, "-L" + lib, "-lvexl", "-lzstd", "-Wl,-rpath," + lib]).returncode:
        return
    check("libvexl.so.1" in needed(module), "module: NEEDED %s" % needed(module))
    env = dict(os.environ, PYTHONPATH=os.path.dirname(package), PYTHONDONTWRITEBYTECODE="1",
               MORVANE=os.path.join(prefix, "bin", "morvane"))
    where = run([args.python, "-c", "import vexl; print(vexl._vexl.__file__)"], env=env).stdout
    check(where.strip() == module, "imported %r instead of %s" % (where, module))
    run([args.python, "-m", "unittest", "test_vexl_api"], env=env, cwd=HERE)


def report():
    for failure in failures:
        print(failure)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

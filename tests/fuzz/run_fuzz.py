#!/usr/bin/env python3
"""Builds and runs the libFuzzer targets of the readers.

  run_fuzz.py build --source ROOT --out DIR --gen QBF_GEN [--cxx CLANG++]
      Compiles the targets with clang (-fsanitize=fuzzer,address,undefined) into DIR, and writes
      a seed corpus made by the generator: DIR/seeds/qdimacs and the same formulas in QCNF,
      DIR/seeds/qcnf, some of them also compressed (gzip, bzip2, xz, and zstd when the zstd
      command is there).
  run_fuzz.py run TARGET --out DIR [--seconds N] [--regressions FOLDER]
      Runs every regression input of FOLDER once, then fuzzes TARGET for N seconds (default 60,
      or QBF_FUZZ_SECONDS) from the seeds and the regressions. Fails on a crash, a hang (an
      input running over 10 s), a sanitizer report, a leak, a memory-count mismatch or a wrong
      answer; the failing input is kept in DIR/artifacts and printed.

Targets: tessik_qdimacs, tessik_qcnf, morvane_parse.
"""
import argparse
import bz2
import concurrent.futures
import gzip
import lzma
import os
import shutil
import subprocess
import sys

TARGETS = {
    "tessik_qdimacs": ("fuzz_tessik_qdimacs.cpp", "tessik", "qdimacs"),
    "tessik_qcnf": ("fuzz_tessik_qcnf.cpp", "tessik", "qcnf"),
    "morvane_parse": ("fuzz_morvane_parse.cpp", "morvane", "qdimacs"),
}
SANITIZE = "-fsanitize=address,undefined"
# Libraries each program links beyond the standard library (morvane's library solves with
# CaDiCaL in its abstraction engine).
LIBS = {"tessik": ["-lz", "-lbz2", "-llzma", "-lzstd"],
        "morvane": ["-lz", "-lbz2", "-llzma", "-lzstd", "-lcadical"]}
CXXFLAGS = ["-std=c++17", "-g", "-O1", "-fno-omit-frame-pointer", "-Wall", "-Wextra",
            "-fno-sanitize-recover=undefined"]


def library_sources(root, program):
    folder = os.path.join(root, program)
    out = []
    for name in sorted(os.listdir(folder)):
        if not name.endswith(".cpp"):
            continue
        if program == "tessik" and name == "main.cpp":
            continue
        if program == "morvane" and name in ("vexl_app.cpp", "vexl_main.cpp"):
            continue
        out.append(os.path.join(folder, name))
    return out


def compile_one(cxx, src, obj, includes, fuzz_flag):
    cmd = [cxx] + CXXFLAGS + [fuzz_flag, SANITIZE] + ["-I" + i for i in includes] + \
          ["-c", src, "-o", obj]
    proc = subprocess.run(cmd, capture_output=True, text=True)
    return cmd, proc


def to_qcnf(text):
    """The same formula in QCNF: every block a "q" line, types alternating from existential."""
    out, blocks, rest = [], [], []
    header_done = False
    for line in text.splitlines():
        words = line.split()
        if words and words[0] in ("a", "e") and not rest:
            kind = words[0]
            vars_ = [w for w in words[1:] if w != "0"]
            if blocks and blocks[-1][0] == kind:
                blocks[-1][1].extend(vars_)
            else:
                blocks.append((kind, vars_))
            continue
        if not header_done:
            out.append(line)
            if words and words[0] == "p":
                header_done = True
            continue
        rest.append(line)
    if blocks and blocks[0][0] == "a":
        out.append("q 0")
    for _, vars_ in blocks:
        out.append("q " + " ".join(vars_ + ["0"]))
    return "\n".join(out + rest) + "\n"


def compressed_forms(data):
    """The data compressed with each format the input streams read, by suffix."""
    forms = {".gz": gzip.compress(data, 9, mtime=0), ".bz2": bz2.compress(data, 9),
             ".xz": lzma.compress(data)}
    zstd = shutil.which("zstd")
    if zstd:
        forms[".zst"] = subprocess.run([zstd, "-q", "-c"], input=data, check=True,
                                       capture_output=True).stdout
    return forms


def make_seeds(gen, out):
    qd = os.path.join(out, "seeds", "qdimacs")
    qc = os.path.join(out, "seeds", "qcnf")
    for d in (qd, qc):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    n = 0
    for model, seeds, max_vars in (("random", range(1, 41), 12), ("fuzz", range(1, 61), 10),
                                   ("crafted", range(1, 31), 14)):
        for seed in seeds:
            text = subprocess.run([gen, "--seed", str(seed), "--model", model,
                                   "--max-vars", str(max_vars)],
                                  check=True, capture_output=True, text=True).stdout
            name = f"{model}_{seed}"
            with open(os.path.join(qd, name), "w") as f:
                f.write(text)
            with open(os.path.join(qc, name), "w") as f:
                f.write(to_qcnf(text))
            n += 1
            if seed % 10 == 1:
                for folder, body in ((qd, text), (qc, to_qcnf(text))):
                    for suffix, data in compressed_forms(body.encode()).items():
                        with open(os.path.join(folder, name + suffix), "wb") as f:
                            f.write(data)
    return n


def build(args):
    cxx = args.cxx or shutil.which("clang++") or shutil.which("clang++-14")
    if not cxx:
        print("clang++ not found: the fuzz targets need clang with libFuzzer "
              "(Debian packages clang and libclang-rt-14-dev)")
        return 1
    root = os.path.abspath(args.source)
    here = os.path.join(root, "tests", "fuzz")
    objdir = os.path.join(args.out, "obj")
    os.makedirs(objdir, exist_ok=True)
    includes = {"tessik": [os.path.join(root, "tessik"), here],
                "morvane": [os.path.join(root, "morvane"), here]}
    jobs = []
    for program in ("tessik", "morvane"):
        for src in library_sources(root, program):
            obj = os.path.join(objdir, program + "_" + os.path.basename(src) + ".o")
            jobs.append((src, obj, includes[program], "-fsanitize=fuzzer-no-link"))
    for name, (src, program, _) in TARGETS.items():
        obj = os.path.join(objdir, name + ".o")
        jobs.append((os.path.join(here, src), obj, includes[program], "-fsanitize=fuzzer"))
    failed = False
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        futures = [pool.submit(compile_one, cxx, *job) for job in jobs]
        for fut in futures:
            cmd, proc = fut.result()
            if proc.returncode != 0 or proc.stderr.strip():
                print(" ".join(cmd))
                print(proc.stderr)
            if proc.returncode != 0:
                failed = True
    if failed:
        return 1
    for name, (_, program, _) in TARGETS.items():
        objs = [os.path.join(objdir, program + "_" + os.path.basename(s) + ".o")
                for s in library_sources(root, program)]
        cmd = [cxx, "-fsanitize=fuzzer", SANITIZE, os.path.join(objdir, name + ".o")] + objs + \
              LIBS[program] + ["-o", os.path.join(args.out, "fuzz_" + name)]
        proc = subprocess.run(cmd, capture_output=True, text=True)
        if proc.returncode != 0:
            print(" ".join(cmd))
            print(proc.stderr)
            return 1
    n = make_seeds(args.gen, args.out)
    print(f"built {len(TARGETS)} fuzz targets, {n} seed formulas in {args.out}")
    return 0


def show_artifacts(folder):
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        with open(path, "rb") as f:
            data = f.read()
        print(f"failing input {path} ({len(data)} bytes):")
        print(repr(data[:2000]))


def run(args):
    exe = os.path.join(args.out, "fuzz_" + args.target)
    if not os.path.exists(exe):
        print(f"{exe} missing: run the build step first")
        return 1
    seconds = args.seconds or int(os.environ.get("QBF_FUZZ_SECONDS", "60"))
    artifacts = os.path.join(args.out, "artifacts", args.target)
    corpus = os.path.join(args.out, "corpus", args.target)
    for d in (artifacts, corpus):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    env = dict(os.environ)
    env["ASAN_OPTIONS"] = "detect_leaks=1:allocator_may_return_null=1"
    env["UBSAN_OPTIONS"] = "print_stacktrace=1:halt_on_error=1"
    common = [f"-artifact_prefix={artifacts}/", "-timeout=10", "-rss_limit_mb=2048",
              "-malloc_limit_mb=1024", "-close_fd_mask=3"]

    regressions = []
    if args.regressions and os.path.isdir(args.regressions):
        regressions = sorted(os.path.join(args.regressions, n)
                             for n in os.listdir(args.regressions))
    if regressions:
        proc = subprocess.run([exe] + common + regressions, env=env,
                              capture_output=True, text=True)
        if proc.returncode != 0:
            print(proc.stderr[-6000:])
            print(f"FAIL {args.target}: a regression input fails")
            show_artifacts(artifacts)
            return 1
        print(f"{len(regressions)} regression inputs of {args.target} pass")

    seeds = os.path.join(args.out, "seeds", TARGETS[args.target][2])
    dirs = [corpus, seeds] + ([args.regressions] if regressions else [])
    cmd = [exe] + common + [f"-max_total_time={seconds}", "-seed=1", "-max_len=4096",
                            "-print_final_stats=1"] + dirs
    proc = subprocess.run(cmd, env=env, capture_output=True, text=True)
    if proc.returncode != 0:
        print(proc.stderr[-6000:])
        print(f"FAIL {args.target}: the fuzzer found a fault (status {proc.returncode})")
        show_artifacts(artifacts)
        return 1
    stats = [l for l in proc.stderr.splitlines() if l.startswith("stat::")]
    print("\n".join(stats))
    print(f"{args.target}: no fault in {seconds} s")
    return 0


def main():
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="step", required=True)
    b = sub.add_parser("build")
    b.add_argument("--source", required=True)
    b.add_argument("--out", required=True)
    b.add_argument("--gen", required=True)
    b.add_argument("--cxx")
    r = sub.add_parser("run")
    r.add_argument("target", choices=sorted(TARGETS))
    r.add_argument("--out", required=True)
    r.add_argument("--seconds", type=int)
    r.add_argument("--regressions")
    args = ap.parse_args()
    return build(args) if args.step == "build" else run(args)


if __name__ == "__main__":
    sys.exit(main())

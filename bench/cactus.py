"""Cactus plot of a benchmark run: per configuration, the number of formulas solved within a
time against that time (logarithmic axis), drawn with gnuplot, or matplotlib when gnuplot is
missing. The points are also kept in cactus.dat beside the picture."""
import os
import shutil
import subprocess
import sys

SMALLEST = 0.001  # seconds; shorter runs are drawn here on the logarithmic axis


def points(times, limit):
    """Step points: one more formula solved at each time, the line carried on to the limit."""
    ts = [max(SMALLEST, t) for t in times]
    pts = [(ts[0], 0)] if ts else [(SMALLEST, 0)]
    pts += [(t, i) for i, t in enumerate(ts, 1)]
    pts.append((max(limit, pts[-1][0]), len(ts)))
    return pts


def gnuplot_script(png, data, series, limit, total, terminal):
    quote = lambda s: '"%s"' % s.replace("\\", "\\\\").replace('"', '\\"')
    plots = ", ".join("%s index %d using 1:2 with steps linewidth 2 title %s"
                      % (quote(data), i, quote(name)) for i, (name, _) in enumerate(series))
    return "\n".join([
        "set terminal %s size 900,600" % terminal,
        "set output %s" % quote(png),
        "set termoption noenhanced",
        "set logscale x",
        "set xrange [%g:%g]" % (SMALLEST, max(limit, SMALLEST * 10) * 1.2),
        "set yrange [0:%d]" % max(1, total),
        "set xlabel 'wall time (s)'",
        "set ylabel 'formulas solved'",
        "set title 'solved within a time (%d formulas, limit %g s)'" % (total, limit),
        "set key left top",
        "set grid",
        "plot " + plots,
        ""])


def plot(png, series, limit, total):
    """series: [(configuration name, sorted wall times of its solved formulas)]. Returns True
    when the picture was written."""
    data = os.path.splitext(png)[0] + ".dat"
    with open(data, "w") as f:
        for name, times in series:
            f.write("# %s\n" % name)
            f.writelines("%.6f %d\n" % p for p in points(times, limit))
            f.write("\n\n")
    if shutil.which("gnuplot"):
        for terminal in ("pngcairo", "png"):
            script = gnuplot_script(png, data, series, limit, total, terminal)
            p = subprocess.run(["gnuplot"], input=script, text=True, capture_output=True)
            if p.returncode == 0 and os.path.exists(png) and os.path.getsize(png) > 0:
                return True
        sys.stderr.write("bench: gnuplot failed: %s\n" % p.stderr.strip()[:300])
        return False
    try:
        import matplotlib
        matplotlib.use("Agg")
        import matplotlib.pyplot as plt
    except ImportError:
        sys.stderr.write("bench: neither gnuplot nor matplotlib found, no cactus.png\n")
        return False
    fig, ax = plt.subplots(figsize=(9, 6))
    for name, times in series:
        pts = points(times, limit)
        ax.step([p[0] for p in pts], [p[1] for p in pts], where="post", label=name)
    ax.set_xscale("log")
    ax.set_xlim(SMALLEST, max(limit, SMALLEST * 10) * 1.2)
    ax.set_ylim(0, max(1, total))
    ax.set_xlabel("wall time (s)")
    ax.set_ylabel("formulas solved")
    ax.set_title("solved within a time (%d formulas, limit %g s)" % (total, limit))
    ax.grid(True)
    ax.legend(loc="upper left")
    fig.savefig(png)
    return True

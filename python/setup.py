"""The Python module vexl as a package for pip: setuptools drives the project's CMake build of
the extension (the target vexl_python, with the shared library libvexl it needs), and the
wheel holds the package vexl/, the extension and libvexl.so.1 beside it.

    pip install --no-build-isolation --no-index ./python

needs what the CMake build needs (cmake, g++, pybind11-dev, python3-dev and the libraries of
the Makefile's DEBS_BUILD) and setuptools and wheel in the interpreter (Debian packages
python3-setuptools and python3-wheel). VEXL_BUILD_JOBS sets the build's parallel jobs."""
import glob
import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)


def version():
    with open(os.path.join(SOURCE, "morvane", "vexl.h")) as f:
        text = f.read()
    return ".".join(re.search(r"#define VEXL_VERSION_%s ([0-9]+)" % part, text).group(1)
                    for part in ("MAJOR", "MINOR", "PATCH"))


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("VEXL_BUILD_JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "-S", SOURCE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DQBF_BUILD_TESTS=OFF", "-DVEXL_PYTHON_WHEEL=ON",
                        "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "vexl_python", "-j", jobs],
                       check=True)
        target = os.path.abspath(self.get_ext_fullpath(ext.name))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        built = glob.glob(os.path.join(build, "python", "vexl", "_vexl*.so"))
        if len(built) != 1:
            raise RuntimeError("the CMake build made no single extension: %s" % built)
        shutil.copyfile(built[0], target)
        # The extension finds the library beside it ($ORIGIN), under its soname.
        library = os.path.join(build, "morvane", "libvexl.so.1")
        shutil.copyfile(os.path.realpath(library),
                        os.path.join(os.path.dirname(target), "libvexl.so.1"))


setup(
    name="vexl",
    version=version(),
    description="The QBF solver library behind morvane, from Python",
    packages=["vexl"],
    package_dir={"vexl": "vexl"},
    ext_modules=[Extension("vexl._vexl", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    python_requires=">=3.8",
    zip_safe=False,
)

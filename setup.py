"""Builds the Python package quolin for pip: the pure-Python modules of python/quolin/ and
the extension module quolin._core, which is made by the project's own CMake build (only
its target _core, without the tests) for the interpreter that runs this script.

    pip install --no-build-isolation .                      # into the active environment
    pip install --no-build-isolation --break-system-packages .  # Debian, system-wide

CMAKE_BUILD_PARALLEL_LEVEL sets the number of compile jobs (default: up to 8).
"""

import os
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext
from setuptools.errors import BaseError

SOURCE_TREE = os.path.dirname(os.path.abspath(__file__))


def version():
    """The program's version, from the header that `quolin --version` prints."""
    with open(os.path.join(SOURCE_TREE, "src", "version.hpp"), encoding="utf-8") as file:
        return re.search(r'quolin_version = "([^"]+)"', file.read()).group(1)


class BuildError(BaseError):
    """A fault of the CMake build; its text is printed as "error: ...", without a traceback."""


def check_prerequisites():
    """Stops with what to install where NumPy (which the package and its CMake build need)
    or CMake is missing, before setuptools starts."""
    try:
        import numpy  # noqa: F401
    except ImportError:
        sys.exit("error: quolin needs NumPy, which %s cannot import (Debian: apt-get install python3-numpy, and "
                 "make a virtual environment with --system-site-packages; elsewhere: pip install numpy)"
                 % sys.executable)
    if shutil.which("cmake") is None:
        sys.exit("error: quolin is built by CMake, which is not on the PATH (Debian: apt-get install cmake)")


class CMakeExtension(build_ext):
    """Configures the CMake build in setuptools' temporary folder, builds _core there and
    copies it where setuptools collects the package."""

    def build_extension(self, extension):
        build = os.path.abspath(os.path.join(self.build_temp, "cmake"))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(min(8, os.cpu_count() or 1))
        subprocess.run(["cmake", "-S", SOURCE_TREE, "-B", build, "-DCMAKE_BUILD_TYPE=Release",
                        "-DQUOLIN_BUILD_TESTS=OFF", "-DQUOLIN_BUILD_PYTHON=ON", "-DQUOLIN_PYTHON=" + sys.executable,
                        "-DPython3_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", build, "--target", "_core", "--parallel", jobs], check=True)
        package = os.path.join(build, "python", "quolin")
        built = [entry for entry in os.listdir(package) if entry.startswith("_core.") and entry.endswith(".so")]
        if len(built) != 1:
            raise BuildError("the CMake build left %d extension modules in %s" % (len(built), package))
        target = self.get_ext_fullpath(extension.name)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(os.path.join(package, built[0]), target)


check_prerequisites()
# setuptools' own build folder is build-pip/, apart from the CMake build folder build/ that
# the project's instructions use.
setup(version=version(), packages=["quolin"], package_dir={"": "python"},
      ext_modules=[Extension("quolin._core", sources=[])], cmdclass={"build_ext": CMakeExtension},
      options={"build": {"build_base": "build-pip"}})

"""Builds the package with its shared library.

The metadata is in pyproject.toml. What this file adds: the build runs CMake
on the repository this folder belongs to, builds the target ``qpwhost_c``
(the filter and the host library behind the C interface of
``host/include/qpwfilter/host_c.h``) and puts ``libqpwhost.so`` into the
package beside ``_native.py``, which loads it with ctypes. Nothing is
downloaded: CMake, Ninja or Make and the C++ compiler come from the system.

Environment:
  QPWFILTER_BUILD_DIR  the CMake build folder (default: build/python-lib
                       at the top of the repository)
"""

from __future__ import annotations

import os
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent
LIBRARY = {"win32": "qpwhost.dll", "darwin": "libqpwhost.dylib"}.get(sys.platform, "libqpwhost.so")


def build_library() -> Path:
    """Configures and builds the qpwhost_c target; returns the library's path."""
    if not (ROOT / "host" / "c_api.cmake").is_file():
        raise RuntimeError(
            f"qpwfilter: {ROOT} is not the qpwfilter source tree; build the package "
            "from python/ inside it (pip install --no-build-isolation ./python)"
        )
    build = Path(os.environ.get("QPWFILTER_BUILD_DIR") or ROOT / "build" / "python-lib")
    configure = [
        "cmake", "-S", str(ROOT), "-B", str(build),
        # Optimised as the release preset is (-O2, set by CMakeLists.txt):
        # what users install.
        "-DCMAKE_BUILD_TYPE=Release",
    ]
    if not (build / "CMakeCache.txt").exists() and shutil.which("ninja"):
        configure += ["-G", "Ninja"]
    subprocess.run(configure, check=True)
    jobs = str(os.cpu_count() or 2)
    subprocess.run(
        ["cmake", "--build", str(build), "--target", "qpwhost_c", "--parallel", jobs], check=True
    )
    for folder in ("lib", "bin", "."):
        candidate = build / folder / LIBRARY
        if candidate.is_file():
            return candidate
    raise RuntimeError(f"qpwfilter: the build left no {LIBRARY} in {build}")


class BuildPyWithLibrary(build_py):
    """build_py that also builds the shared library into the package."""

    def run(self) -> None:
        super().run()
        library = build_library()
        target = Path(self.build_lib) / "qpwfilter" / LIBRARY
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copy2(library, target)


class BinaryDistribution(Distribution):
    """The package holds a compiled library: its wheel is platform-specific."""

    def has_ext_modules(self) -> bool:
        return True


setup(cmdclass={"build_py": BuildPyWithLibrary}, distclass=BinaryDistribution)

"""Builds the extension module imu_log_readers._core from the readers' core.

The core's sources are those listed in core_sources.txt, the one list every build reads, plus the
binding; nothing is copied. Build artifacts go under build/python so that they stay out of the
way of the CMake build folder's own files.
"""

import os
from pathlib import Path

from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext
from setuptools import setup

ROOT = Path(__file__).resolve().parent
# The machine may be shared: never more compile jobs than the project's builds use.
MAX_COMPILE_JOBS = 8


def core_sources():
    """The host-free core's sources, as listed in core_sources.txt (comments skipped)."""
    lines = (ROOT / "core_sources.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def version():
    return (ROOT / "VERSION").read_text().split()[0]


ParallelCompile("IMU_LOG_READERS_BUILD_JOBS", default=min(MAX_COMPILE_JOBS, os.cpu_count() or 1)).install()

extension = Pybind11Extension(
    "imu_log_readers._core",
    sources=["python/src/core_binding.cpp"] + core_sources(),
    include_dirs=["."],
    # Logs of 2 GiB and more where file offsets are 32-bit by default, as in the CMake build.
    define_macros=[("_FILE_OFFSET_BITS", "64")],
    cxx_std=17,
)

setup(
    version=version(),
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": "build/python"}},
)

"""Builds the extension module imu_log_readers._core from the readers' core.

The core's sources are those listed in core_sources.txt (exactly core/src/), the one list every build
reads, plus the binding in python/src; nothing is copied. The extension exports PyInit__core
alone. Build artifacts go under build/python (IMU_LOG_READERS_BUILD_BASE), beside the CMake
build's own files.
"""

import os
import sys
import sysconfig
from pathlib import Path

import pybind11
from pybind11.setup_helpers import ParallelCompile, Pybind11Extension, build_ext, naive_recompile
from setuptools import setup

ROOT = Path(__file__).resolve().parent
# The machine may be shared: never more compile jobs than the project's builds use.
MAX_COMPILE_JOBS = 8


def core_sources():
    """The host-free core's sources, as listed in core_sources.txt (comments skipped)."""
    lines = (ROOT / "core_sources.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip() and not line.startswith("#")]


def warning_flags():
    """GCC's and Clang's warnings, from cmake/warning_flags.txt, the list CMake reads too."""
    lines = (ROOT / "cmake" / "warning_flags.txt").read_text().splitlines()
    return [line.strip() for line in lines if line.strip().startswith("-")]


def version():
    """The one version number, from VERSION."""
    return (ROOT / "VERSION").read_text().split()[0]


# Objects older than their source are compiled again (a changed header alone is not seen: remove
# the build folder, as scripts/python_tests.sh does).
ParallelCompile("IMU_LOG_READERS_BUILD_JOBS", default=min(MAX_COMPILE_JOBS, os.cpu_count() or 1),
                needs_recompile=naive_recompile).install()

# The CMake build's warnings; IMU_LOG_READERS_WERROR=1 makes them errors, as in CI.
warnings = []
if sys.platform != "win32":
    # pybind11's and Python's headers as system headers, so that the warnings are about ours.
    system_headers = [pybind11.get_include(), sysconfig.get_paths()["include"]]
    warnings = [flag for path in system_headers for flag in ("-isystem", path)]
    warnings += warning_flags()
    if os.environ.get("IMU_LOG_READERS_WERROR") == "1":
        warnings.append("-Werror")

# Hidden visibility, as in the CMake build, so that the module exports PyInit__core alone (pybind11
# marks it for export); on Linux a version script keeps the standard library's instantiations
# local too.
visibility = []
link_args = []
if sys.platform != "win32":
    visibility = ["-fvisibility=hidden", "-fvisibility-inlines-hidden"]
if sys.platform.startswith("linux"):
    link_args = ["-Wl,--version-script=" + str(ROOT / "python" / "src" / "exports.map")]

extension = Pybind11Extension(
    "imu_log_readers._core",
    sources=["python/src/core_binding.cpp"] + core_sources(),
    # The binding sees the core's public headers (core/include) and its own folder (the root).
    include_dirs=[".", "core/include"],
    # Logs of 2 GiB and more where file offsets are 32-bit by default, as in the CMake build.
    define_macros=[("_FILE_OFFSET_BITS", "64")],
    cxx_std=17,
    extra_compile_args=warnings + visibility,
    extra_link_args=link_args,
)

setup(
    version=version(),
    ext_modules=[extension],
    cmdclass={"build_ext": build_ext},
    options={"build": {"build_base": os.environ.get("IMU_LOG_READERS_BUILD_BASE", "build/python")}},
)

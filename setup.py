"""Builds the compiled part of the Python package with the project's CMake build.

pyproject.toml declares the package; this file only gives setuptools the
version (CMake's project version) and a build step that configures the tree
with CMake for the interpreter running it and builds the target
nuvek_python, whose module it then puts where setuptools packs the wheel.
"""

import hashlib
import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

ROOT = pathlib.Path(__file__).resolve().parent
# setuptools' own files go below the CMake presets' folder, not into the tree.
WORK = ROOT / "build" / "pip"


def project_version():
    text = (ROOT / "CMakeLists.txt").read_text()
    return re.search(r"project\(nuvek VERSION ([0-9.]+)", text).group(1)


class CMakeBuild(build_ext):
    """The extension nuvek._nuvek, made by CMake rather than by setuptools' compiler."""

    def build_extension(self, ext):
        # One CMake folder per interpreter: its cache holds the interpreter's headers and suffix.
        interpreter = hashlib.sha256(sys.executable.encode()).hexdigest()[:12]
        build = pathlib.Path(self.build_temp).resolve() / f"cmake-{interpreter}"
        configure = [
            "cmake", "-S", str(ROOT), "-B", str(build),
            "-DCMAKE_BUILD_TYPE=Release",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DNUVEK_PYTHON=ON", "-DNUVEK_BUILD_TESTS=OFF", "-DNUVEK_INSTALL=OFF",
        ]
        if shutil.which("ninja") and not (build / "CMakeCache.txt").exists():
            configure += ["-G", "Ninja"]
        try:  # pybind11 from pip, in an isolated build; otherwise CMake finds the system's (pybind11-dev)
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "nuvek_python", "--parallel"], check=True)
        built = list((build / "python" / "nuvek").glob("_nuvek*" + os.path.splitext(self.get_ext_filename("x"))[1]))
        if len(built) != 1:
            raise RuntimeError(f"the CMake build made {len(built)} modules nuvek._nuvek: {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


WORK.mkdir(parents=True, exist_ok=True)
setup(
    version=project_version(),
    packages=["nuvek"],
    package_dir={"nuvek": "python/nuvek"},
    package_data={"nuvek": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("nuvek._nuvek", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    options={"build": {"build_base": str(WORK)}, "egg_info": {"egg_base": str(WORK)}},
)

"""pip builds and installs the package from a copy of the source tree, offline, with the
interpreter's own setuptools (--no-build-isolation --no-index): into a virtual environment
that sees the system's packages, where it then imports from any folder and fits; for the
system's interpreter as a system-wide install does (under a temporary --root, so the
system itself is not touched); and it refuses with what to install where NumPy is
missing. The second build reuses the first's CMake build in the copy, as a user's
reinstall does."""

import importlib.util
import os
import shutil
import subprocess
import sys
import venv

import pytest

from conftest import SOURCE_TREE

# A homogeneous sphere's resonances fitted back: the fit of the installed package.
FIT_SCRIPT = """
import numpy as np, quolin
n = np.arange(50, 58)
x = quolin.resonance(n, 1, "TE", index=1.40).size_parameter.real
fit = quolin.fit_frame(2 * np.pi * 5.0 / x, n, 1, "TE", ratios=[1.0], start_shell=1.40, start_core=1.40,
                       shell_terms=0, core_terms=0)
print(quolin.__file__)
print("%s %.9f" % (fit.status, fit.outer_radius))
"""

NEEDS_VENV = pytest.mark.skipif(importlib.util.find_spec("ensurepip") is None,
                                reason="virtual environments with pip need python3-venv")


def without_build_tree(environment):
    """The environment without the build tree on the import path (CTest puts it there)."""
    clean = dict(environment)
    clean.pop("PYTHONPATH", None)
    clean["CMAKE_BUILD_PARALLEL_LEVEL"] = "4"
    return clean


@pytest.fixture(scope="module")
def source_copy(source_tree, tmp_path_factory):
    """The source tree without build folders, as a fresh checkout holds it."""
    copy = tmp_path_factory.mktemp("checkout") / "quolin"
    shutil.copytree(source_tree, copy, ignore=lambda folder, names: [
        name for name in names if name.startswith("build") or name in (".git", "__pycache__")
        or name.endswith(".egg-info")])
    return copy


def make_environment(folder, system_site_packages):
    venv.EnvBuilder(system_site_packages=system_site_packages, with_pip=True).create(folder)
    return folder / "bin" / "python"


def pip_install(python, source, environment, *options):
    return subprocess.run([str(python), "-m", "pip", "install", "--no-build-isolation", "--no-index",
                           "--no-cache-dir", *options, "."], cwd=source, capture_output=True, text=True,
                          env=environment, timeout=300)


@NEEDS_VENV
def test_pip_installs_into_a_virtual_environment_that_then_imports_and_fits(source_copy, tmp_path):
    python = make_environment(tmp_path / "env", system_site_packages=True)
    environment = without_build_tree(os.environ)
    installed = pip_install(python, source_copy, environment)
    assert installed.returncode == 0, installed.stdout + installed.stderr
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    fitted = subprocess.run([str(python), "-c", FIT_SCRIPT], cwd=elsewhere, capture_output=True, text=True,
                            env=environment, timeout=60)
    assert fitted.returncode == 0, fitted.stderr
    location, result = fitted.stdout.splitlines()
    assert location.startswith(str(tmp_path / "env"))
    status, radius = result.split()
    assert status == "ok" and abs(float(radius) - 5.0) < 1e-6


@NEEDS_VENV
def test_pip_installs_system_wide_for_the_systems_interpreter(source_copy, tmp_path):
    environment = without_build_tree(os.environ)
    root = tmp_path / "root"
    installed = pip_install(sys.executable, source_copy, environment, "--break-system-packages", "--root",
                            str(root))
    assert installed.returncode == 0, installed.stdout + installed.stderr
    packages = [path.parent for path in root.rglob("quolin/__init__.py")]
    assert len(packages) == 1 and packages[0].parent.name in ("dist-packages", "site-packages")
    elsewhere = tmp_path / "elsewhere"
    elsewhere.mkdir()
    fitted = subprocess.run([sys.executable, "-c", FIT_SCRIPT], cwd=elsewhere, capture_output=True, text=True,
                            env=dict(environment, PYTHONPATH=str(packages[0].parent)), timeout=60)
    assert fitted.returncode == 0, fitted.stderr
    location, result = fitted.stdout.splitlines()
    assert location == str(packages[0] / "__init__.py") and result.split()[0] == "ok"


@NEEDS_VENV
def test_pip_refuses_without_numpy_and_says_what_to_install(source_copy, tmp_path):
    python = make_environment(tmp_path / "bare", system_site_packages=False)
    before = sorted(os.listdir(source_copy))
    refused = pip_install(python, source_copy, without_build_tree(os.environ))
    assert refused.returncode != 0
    assert "quolin needs NumPy" in refused.stdout + refused.stderr
    assert "python3-numpy" in refused.stdout + refused.stderr
    listed = subprocess.run([str(python), "-m", "pip", "list"], capture_output=True, text=True, timeout=60)
    assert "quolin" not in listed.stdout
    assert sorted(os.listdir(source_copy)) == before


def readme_python_commands():
    """The commands of the README's Python section, as a user copies them."""
    text = (SOURCE_TREE / "README.md").read_text()
    section = text.split("The Python package installs with pip from the checkout", 1)[1].split("\n## ", 1)[0]
    return [line.strip() for line in section.splitlines() if line.startswith("    ") and line.strip()]


@NEEDS_VENV
def test_the_readmes_python_commands_run_as_written(source_copy, tmp_path):
    # With HOME a temporary folder, so ~/quolin-env is made there (pip reuses the CMake
    # build the tests above left in the copy).
    commands = readme_python_commands()
    assert commands[0].startswith("python3 -m venv") and "pip install" in commands[1]
    environment = dict(without_build_tree(os.environ), HOME=str(tmp_path), OMP_NUM_THREADS="2",
                       PATH="/usr/bin:/bin")
    for command in commands:
        done = subprocess.run(["/bin/sh", "-c", command], cwd=source_copy, capture_output=True, text=True,
                              env=environment, timeout=300)
        assert done.returncode == 0, command + "\n" + done.stdout + done.stderr
    assert "[[Fit of one frame]]" in done.stdout
    assert list((tmp_path / "quolin-env").rglob("quolin/_core*.so"))  # the package installed there
    plots = source_copy / "example-plots"
    assert sorted(p.name for p in plots.glob("*.png")) == ["fit-frame-1.png", "radius.png", "residuals.png",
                                                           "s-versus-ratio.png"]
    shutil.rmtree(plots)

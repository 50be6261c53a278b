"""The package as a user meets it first: its overview, its docstrings and its version."""

import inspect
from pathlib import Path

import imu_log_readers as ilr

ROOT = Path(__file__).resolve().parents[2]


def test_the_overview_names_every_public_function():
    # help(imu_log_readers) shows the module's docstring first.
    for name in ilr.__all__:
        if inspect.isfunction(getattr(ilr, name)):
            assert f"{name}(" in ilr.__doc__, name


def test_every_public_function_has_a_numpy_style_docstring():
    for name in ilr.__all__:
        thing = getattr(ilr, name)
        if inspect.isfunction(thing):
            doc = inspect.getdoc(thing)
            assert doc and "Parameters\n----------" in doc, name
            assert "Returns\n-------" in doc or "Yields\n------" in doc, name
        elif inspect.isclass(thing):
            assert inspect.getdoc(thing), name
            for method, member in vars(thing).items():
                if inspect.isfunction(member) and not method.startswith("_"):
                    assert inspect.getdoc(member), f"{name}.{method}"


def test_the_version_is_the_repository_version():
    assert ilr.__version__ == (ROOT / "VERSION").read_text().split()[0]

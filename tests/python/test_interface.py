"""The documented interface: version, docstrings, and a type stub that matches the module."""

import ast
import pathlib
import re
import subprocess

import pytest

import nuvek

STUB = pathlib.Path(nuvek.__file__).with_name("__init__.pyi")


def stub_tree():
    return ast.parse(STUB.read_text())


def stub_functions():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.FunctionDef)}


def stub_classes():
    return {node.name: node for node in stub_tree().body if isinstance(node, ast.ClassDef)}


def test_version_is_the_tools(build_dir):
    tool = subprocess.run([str(build_dir / "bin" / "nuvek"), "--version"], capture_output=True, text=True)
    assert tool.stdout == f"NUVEK version {nuvek.__version__}\n"


def test_the_stub_names_every_public_name():
    declared = set(stub_functions()) | set(stub_classes()) | {"__version__"}
    assert declared == set(nuvek.__all__)
    assert pathlib.Path(nuvek.__file__).with_name("py.typed").exists()


@pytest.mark.parametrize("name", sorted(set(nuvek.__all__) - {"__version__"}))
def test_everything_public_has_a_docstring(name):
    value = getattr(nuvek, name)
    assert value.__doc__ and len(value.__doc__.strip()) > 20, name
    if isinstance(value, type):
        for member, attribute in vars(value).items():
            if not member.startswith("_") and member != "__init__":
                assert attribute.__doc__, f"{name}.{member}"


@pytest.mark.parametrize("name", ["load", "score", "analyse", "score_files"])
def test_stub_parameters_are_the_modules(name):
    # pybind11 puts the signature on the first line of the docstring.
    signature = getattr(nuvek, name).__doc__.splitlines()[0]
    parameters = re.findall(r"(\w+): ", signature[signature.index("(") + 1: signature.rindex(")")])
    stub = stub_functions()[name]
    assert [a.arg for a in stub.args.args + stub.args.kwonlyargs] == parameters
    defaults = re.findall(r"= ('?\w+'?)", signature)
    assert [ast.unparse(d) for d in stub.args.defaults + stub.args.kw_defaults] == defaults


@pytest.mark.parametrize("name", ["Profile", "Score", "Analysis", "FileResult"])
def test_stub_members_are_the_classes(name):
    stub = {node.name for node in stub_classes()[name].body if isinstance(node, ast.FunctionDef)}
    runtime = {member for member in dir(getattr(nuvek, name)) if not member.startswith("_")}
    assert {member for member in stub if not member.startswith("_")} == runtime


def test_profile_error_is_a_value_error():
    assert issubclass(nuvek.ProfileError, ValueError)
    assert nuvek.ProfileError.__module__.startswith("nuvek")

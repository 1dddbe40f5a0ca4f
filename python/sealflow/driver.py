"""Running a study with the sealhost driver.

`run` calls `sealhost run` in a working directory, which writes Results/
there, and reads the folder back.  Overrides are merged into the scenario
table by table: a key given in an override replaces the scenario's value
for that key whole (so a distribution can become a number and back).
"""
import os
import subprocess
import tempfile
import tomllib
import warnings
from pathlib import Path

import numpy as np
import tomli_w

from . import locations
from .study import read_results

EXIT_BAD_INPUT = 2


class DriverError(RuntimeError):
    """sealhost stopped with a plug-in or file failure (exit code 1)."""


def _plain(value, where):
    """`value` in the types a TOML writer takes."""
    if isinstance(value, dict):
        return {str(k): _plain(v, f"{where}.{k}") for k, v in value.items()}
    if isinstance(value, (list, tuple, np.ndarray)):
        return [_plain(v, where) for v in value]
    if isinstance(value, np.generic):
        value = value.item()
    if isinstance(value, (bool, int, float, str)):
        return value
    raise ValueError(f"overrides: {where} = {value!r} is not a number, string, boolean or list of them")


def merge_overrides(scenario, overrides):
    """The scenario table `scenario` (from a TOML file, {} for the built-in
    one) with the tables of `overrides` merged in."""
    if not isinstance(overrides, dict) or not all(isinstance(t, dict) for t in overrides.values()):
        raise ValueError("overrides must map table names to tables of keys, e.g. {'run': {'realizations': 20}}")
    merged = {k: dict(v) if isinstance(v, dict) else v for k, v in scenario.items()}
    for table, keys in overrides.items():
        if table in merged and not isinstance(merged[table], dict):
            raise ValueError(f"overrides: {table} is a key of the scenario, not a table")
        merged.setdefault(table, {}).update(_plain(keys, table))
    return merged


def _write_merged(scenario, overrides):
    """Writes the merged scenario where its relative paths still resolve:
    beside the scenario file (in a fresh temporary folder for the built-in
    one).  Returns (file, folder to remove or None)."""
    if scenario is None:
        folder = Path(tempfile.mkdtemp(prefix="sealflow-"))
        path = folder / "built-in+overrides.toml"
        path.write_bytes(tomli_w.dumps(merge_overrides({}, overrides)).encode())
        return path, folder
    source = Path(scenario)
    try:
        with open(source, "rb") as f:
            table = tomllib.load(f)
    except OSError as e:
        raise ValueError(f"scenario {source}: cannot read it: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise ValueError(f"scenario {source}: {e}") from None
    text = tomli_w.dumps(merge_overrides(table, overrides)).encode()
    try:
        handle, name = tempfile.mkstemp(prefix=f"{source.stem}+overrides-", suffix=".toml",
                                        dir=source.resolve().parent)
    except OSError:
        warnings.warn(f"cannot write beside {source}; the merged scenario goes to a temporary folder, where "
                      "paths relative to the scenario file do not resolve", stacklevel=3)
        folder = Path(tempfile.mkdtemp(prefix="sealflow-"))
        path = folder / f"{source.stem}+overrides.toml"
        path.write_bytes(text)
        return path, folder
    with os.fdopen(handle, "wb") as f:
        f.write(text)
    return Path(name), None


def run(scenario=None, *, overrides=None, jobs=None, seed=None, directory=None):
    """Runs `sealhost run` and returns the Study it wrote.

    scenario: a scenario file (TOML), or None for the built-in scenario.
    overrides: tables of keys merged into it, e.g. {"run": {"realizations":
    20}, "permeability": {"fractured": True}}.  jobs: threads (the results
    do not depend on it); seed: overrides run.seed.  directory: the working
    directory, where Results/ is written (default: the current one).

    Raises ValueError when the driver rejects the scenario (exit code 2,
    with its message naming the key) and DriverError when a plug-in or a
    file fails (exit code 1).
    """
    driver = locations.driver_path()
    if not driver.is_file():
        raise FileNotFoundError(f"no driver at {driver}: build it (`cmake --preset default && cmake --build "
                                f"--preset default`) or set SEALHOST to the sealhost executable")
    for name, value in (("jobs", jobs), ("seed", seed)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, (int, np.integer))
                                  or value < (1 if name == "jobs" else 0)):
            raise ValueError(f"{name} must be a whole number of at least {1 if name == 'jobs' else 0}, not {value!r}")
    workdir = Path(directory) if directory is not None else Path.cwd()
    command = [str(driver)]
    if os.environ.get("SEALFLOW_PLUGINS"):
        command += ["--plugins", os.environ["SEALFLOW_PLUGINS"]]
    command.append("run")
    merged, scratch = (None, None)
    if overrides:
        merged, scratch = _write_merged(scenario, overrides)
        command.append(str(merged))
        label = f"{Path(scenario).stem if scenario else 'built-in scenario'} with overrides"
    elif scenario is not None:
        command.append(str(Path(scenario).resolve()))
        label = Path(scenario).stem
    else:
        label = "built-in scenario"
    if seed is not None:
        command += ["--seed", str(int(seed))]
    if jobs is not None:
        command += ["--jobs", str(int(jobs))]
    try:
        done = subprocess.run(command, cwd=workdir, capture_output=True, text=True)
    finally:
        if merged is not None:
            merged.unlink(missing_ok=True)
        if scratch is not None:
            scratch.rmdir()
    if done.returncode != 0:
        message = done.stderr.strip() or f"exit code {done.returncode}"
        if done.returncode == EXIT_BAD_INPUT:
            what = label + (f" {overrides}" if overrides else "")
            raise ValueError(f"sealhost rejected the scenario ({what}): {message}")
        raise DriverError(f"sealhost run failed (exit code {done.returncode}): {message}")
    return read_results(workdir / "Results", label=label, log=done.stdout)

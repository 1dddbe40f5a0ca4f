"""Running a study with the sealhost driver.

`run` calls `sealhost run` in a working directory, which writes Results/
there, and reads the folder back.  Overrides are merged into the scenario
table by table: a key given in an override replaces the scenario's value
for that key whole (so a distribution can become a number and back).
"""
import os
import signal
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
EXIT_STOPPED = {130: "SIGINT", 143: "SIGTERM"}  # 128 + the signal
STOP_GRACE_SECONDS = 60  # for the driver to finish its realizations in flight after SIGINT
BUILT_IN = "built-in scenario"  # the driver's name for the scenario it runs without a file


class DriverError(RuntimeError):
    """sealhost stopped with a plug-in or file failure (exit code 1) or was
    stopped by a signal (130, 143)."""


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
    """A scenario table with overrides merged in.

    Parameters
    ----------
    scenario : dict
        The scenario table (from a TOML file, {} for the built-in one).
    overrides : dict
        Tables of keys to set; nested tables merge into the scenario's.

    Returns
    -------
    dict
        The merged scenario.
    """
    if not isinstance(overrides, dict) or not all(isinstance(t, dict) for t in overrides.values()):
        raise ValueError("overrides must map table names to tables of keys, e.g. {'run': {'realizations': 20}}")
    merged = {k: dict(v) if isinstance(v, dict) else v for k, v in scenario.items()}
    for table, keys in overrides.items():
        if table in merged and not isinstance(merged[table], dict):
            raise ValueError(f"overrides: {table} is a key of the scenario, not a table")
        merged.setdefault(table, {}).update(_plain(keys, table))
    return merged


MERGED_MARK = b"# the scenario with overrides of sealflow.run, kept only while its run is stopped unfinished\n"


def _create_exclusively(folder, stem, text, reuse=False):
    """Writes `text` to a new file "<stem>.toml" in `folder`, or "<stem>
    (2).toml" and so on when that name is taken (another study running from
    the same scenario, or a file of the user's, which is never replaced).
    With `reuse`, a file of that name that an earlier, stopped run left
    with the same text is taken as it is, so that the run continued names
    the scenario as the stopped one did."""
    text = MERGED_MARK + text
    for n in range(1, 1000):
        path = folder / (f"{stem}.toml" if n == 1 else f"{stem} ({n}).toml")
        if reuse and path.is_file():
            try:
                if path.read_bytes() == text:
                    return path
            except OSError:
                pass
        try:
            with open(path, "xb") as f:
                f.write(text)
            return path
        except FileExistsError:
            continue
    raise OSError(f"no free name for {stem}.toml in {folder}")


def _write_merged(scenario, overrides, reuse=False):
    """Writes the merged scenario where its relative paths still resolve:
    beside the scenario file, as "<its stem> with overrides.toml" (in a
    fresh temporary folder, as "built-in scenario with overrides.toml", for
    the built-in one).  The driver takes the file's name as the scenario's
    name (run.json, the summary), so it is chosen to read well.  `reuse`
    (resuming) takes the file a stopped run kept beside the scenario.
    Returns (file, folder to remove or None)."""
    if scenario is None:
        folder = Path(tempfile.mkdtemp(prefix="sealflow-"))
        text = tomli_w.dumps(merge_overrides({}, overrides)).encode()
        return _create_exclusively(folder, f"{BUILT_IN} with overrides", text), folder
    source = Path(scenario)
    try:
        with open(source, "rb") as f:
            table = tomllib.load(f)
    except OSError as e:
        raise ValueError(f"scenario {source}: cannot read it: {e.strerror}") from None
    except tomllib.TOMLDecodeError as e:
        raise ValueError(f"scenario {source}: {e}") from None
    text = tomli_w.dumps(merge_overrides(table, overrides)).encode()
    stem = f"{source.stem} with overrides"
    try:
        return _create_exclusively(source.resolve().parent, stem, text, reuse), None
    except OSError:
        warnings.warn(f"cannot write beside {source}; the merged scenario goes to a temporary folder, where "
                      "paths relative to the scenario file do not resolve", stacklevel=3)
        folder = Path(tempfile.mkdtemp(prefix="sealflow-"))
        return _create_exclusively(folder, stem, text), folder


def _stop(process):
    """Stops the driver as Ctrl-C does: SIGINT, time to keep its finished
    realizations for --resume, then SIGKILL."""
    if process.poll() is None:
        process.send_signal(signal.SIGINT)
        try:
            return process.communicate(timeout=STOP_GRACE_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
    return process.communicate()


class _TimedOut(Exception):
    def __init__(self, done):
        super().__init__()
        self.done = done


def _communicate(command, workdir, timeout=None):
    """Runs `command` in `workdir` and returns the CompletedProcess.  An
    interrupt (Ctrl-C, a notebook's stop button) is passed on to the driver
    as SIGINT, and the driver is given time to keep its finished
    realizations for --resume, before KeyboardInterrupt goes on.  After
    `timeout` seconds (None: no limit) the driver is stopped the same way
    and _TimedOut raised with what it wrote."""
    process = subprocess.Popen(command, cwd=workdir, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        stdout, stderr = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        stdout, stderr = _stop(process)
        raise _TimedOut(subprocess.CompletedProcess(command, process.returncode, stdout, stderr)) from None
    except KeyboardInterrupt:
        _stop(process)
        raise
    except BaseException:
        process.kill()
        process.communicate()
        raise
    return subprocess.CompletedProcess(command, process.returncode, stdout, stderr)


def run(scenario=None, *, overrides=None, jobs=None, seed=None, directory=None, resume=False, fresh=False,
        timeout=None):
    """Runs `sealhost run` and returns the Study it wrote.

    Parameters
    ----------
    scenario : str or path-like, optional
        A scenario file (TOML); None for the built-in scenario.
    overrides : dict, optional
        Tables of keys merged into it, e.g. ``{"run": {"realizations": 20},
        "permeability": {"fractured": True}}``.
    jobs : int, optional
        Threads (default: the driver's, one per hardware thread; the
        results do not depend on it).
    seed : int, optional
        Overrides run.seed.
    directory : str or path-like, optional
        The working directory, where Results/ is written (default: the
        current one; created, with its parents, when it does not exist).
    resume : bool, default False
        Continue the stopped run of the same scenario kept in
        Results.partial/ (the same scenario, overrides and seed; see
        `sealhost run --resume`).
    fresh : bool, default False
        Discard such a stopped run and start afresh (without either, the
        driver refuses to throw away the realizations a stopped run holds).
    timeout : float, optional
        Seconds after which the driver is stopped as by Ctrl-C (default:
        none).

    Returns
    -------
    Study
        The results folder the run wrote, its summary in ``log``.

    Raises
    ------
    ValueError
        When the driver rejects the scenario (exit code 2, with its message
        naming the key).
    DriverError
        When a plug-in or a file fails (exit code 1), the driver is stopped
        by a signal (exit code 130 or 143) or the timeout stops it: its
        finished realizations are kept for resume=True, and so is the
        scenario file with the overrides, where the driver's own advice
        (`sealhost run ... --resume`) points.
    FileNotFoundError
        When there is no driver to run (build it, or set SEALHOST).
    """
    driver = locations.driver_path()
    if not driver.is_file():
        raise FileNotFoundError(f"no driver at {driver}: build it (`cmake --preset default && cmake --build "
                                f"--preset default`) or set SEALHOST to the sealhost executable")
    _check_run_options(jobs=jobs, seed=seed, timeout=timeout, resume=resume, fresh=fresh)
    workdir = _working_folder(directory)
    merged, scratch = (None, None)
    if overrides:
        merged, scratch = _write_merged(scenario, overrides, reuse=resume)
    command, label = _run_command(driver, scenario, merged, seed=seed, jobs=jobs, resume=resume, fresh=fresh)
    done, stopped, timed_out = _run_driver(command, workdir, timeout, merged, scratch)
    if done.returncode != 0 or timed_out:
        _raise_failure(done, stopped, timed_out, timeout=timeout, merged=merged, label=label, overrides=overrides)
    return read_results(workdir / "Results", label=label, log=done.stdout)


def _check_run_options(*, jobs, seed, timeout, resume, fresh):
    """ValueError for jobs under 1, a seed under 0 (or either not a whole
    number), a timeout not above 0 s, or resume and fresh together."""
    for name, value in (("jobs", jobs), ("seed", seed)):
        if value is not None and (isinstance(value, bool) or not isinstance(value, (int, np.integer))
                                  or value < (1 if name == "jobs" else 0)):
            raise ValueError(f"{name} must be a whole number of at least {1 if name == 'jobs' else 0}, not {value!r}")
    if timeout is not None and (isinstance(timeout, bool) or not isinstance(timeout, (int, float, np.number))
                                or not timeout > 0):
        raise ValueError(f"timeout must be a number of seconds above 0, not {timeout!r}")
    if resume and fresh:
        raise ValueError("resume=True continues a stopped run and fresh=True discards it: give one of them")


def _working_folder(directory):
    """The folder the driver runs in (the current one by default), made with
    its parents when missing."""
    workdir = Path(directory) if directory is not None else Path.cwd()
    if workdir.exists() and not workdir.is_dir():
        raise NotADirectoryError(f"directory={str(directory)!r} is a file, not a folder to run in")
    workdir.mkdir(parents=True, exist_ok=True)
    return workdir


def _run_command(driver, scenario, merged, *, seed, jobs, resume, fresh):
    """The driver's command line and the study's label: the scenario with
    the overrides merged in (`merged`) when there are any, else the one
    given, else the built-in scenario."""
    command = [str(driver)]
    if os.environ.get("SEALFLOW_PLUGINS"):
        command += ["--plugins", os.environ["SEALFLOW_PLUGINS"]]
    command.append("run")
    if merged is not None:
        command.append(str(merged))
        label = merged.stem
    elif scenario is not None:
        command.append(str(Path(scenario).resolve()))
        label = Path(scenario).stem
    else:
        label = BUILT_IN
    if seed is not None:
        command += ["--seed", str(int(seed))]
    if jobs is not None:
        command += ["--jobs", str(int(jobs))]
    if resume:
        command.append("--resume")
    if fresh:
        command.append("--fresh")
    return command, label


def _run_driver(command, workdir, timeout, merged, scratch):
    """Runs the driver: (its CompletedProcess, whether it was stopped,
    whether by the timeout).  The scenario file with the overrides and its
    scratch folder go after a run that was not stopped; a stopped run keeps
    them for `sealhost run ... --resume`."""
    stopped = timed_out = False
    try:
        done = _communicate(command, workdir, timeout)
        stopped = done.returncode in EXIT_STOPPED
    except _TimedOut as e:
        done = e.done  # finished in the grace time it had when stopped: done
        stopped = timed_out = done.returncode != 0
    except KeyboardInterrupt:
        stopped = True
        raise
    finally:
        if merged is not None and not stopped:
            merged.unlink(missing_ok=True)
        if scratch is not None and not stopped:
            scratch.rmdir()
    return done, stopped, timed_out


def _raise_failure(done, stopped, timed_out, *, timeout, merged, label, overrides):
    """The error of a run that failed or was stopped, with the driver's
    message and what to do from Python."""
    message = done.stderr.strip() or f"exit code {done.returncode}"
    if stopped:
        how = (f"did not finish within {timeout:g} s and was stopped" if timed_out else
               f"was stopped by {EXIT_STOPPED[done.returncode]}")
        kept = (f"; the scenario with overrides it ran is kept in {merged} for the driver's command"
                if merged is not None else "")
        raise DriverError(f"sealhost run {how} (exit code {done.returncode}); run again with resume=True and "
                          f"the same scenario, overrides and seed to continue{kept}: {message}")
    if done.returncode == EXIT_BAD_INPUT and "cannot be continued" in message:
        raise DriverError(f"{message}; from Python: run(..., fresh=True) runs the changed study in its place")
    if done.returncode == EXIT_BAD_INPUT and "holds an interrupted run" in message:
        raise DriverError(f"{message}; from Python: run(..., resume=True) continues it, "
                          f"run(..., fresh=True) discards it")
    if done.returncode == EXIT_BAD_INPUT:
        what = label + (f" {overrides}" if overrides else "")
        raise ValueError(f"sealhost rejected the scenario ({what}): {message}")
    raise DriverError(f"sealhost run failed (exit code {done.returncode}): {message}")

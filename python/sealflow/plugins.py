"""The plug-in libraries through ctypes.

Each library exports one entry ``void entry(int method, int* status,
const double* in, double* out)``.  A `Plugin` loads a library once, checks
that it reports the version and array sizes this package lays out, and runs
its calculate method on numpy buffers.
"""
import ctypes
import threading

import numpy as np

from . import locations

INITIALIZE, CALCULATE, REPORT_VERSION, REPORT_ARGUMENTS, CLEANUP = 0, 1, 2, 3, 99

# name: (entry, version, inputs, outputs) of the plug-ins this package calls.
CATALOG = {
    "barrierflux": ("barrierFlux", 3.01, 90028, 40000),
    "crackgrid": ("crackGrid", 1.03, 10033, 30000),
    "plumefield": ("plumeField", 0.001, 30013, 20000),
    "dissolvtab": ("Solubility", 1.03, 3, 1),
    "rhotab": ("CO2Density", 1.02, 2, 1),
}

_DOUBLES = ctypes.POINTER(ctypes.c_double)


class PluginError(RuntimeError):
    """A plug-in that cannot be loaded, does not match, or reports failure."""


class Plugin:
    """One loaded plug-in library and its entry."""

    def __init__(self, name):
        entry_name, version, inputs, outputs = CATALOG[name]
        path = locations.plugin_path(name)
        if not path.is_file():
            raise PluginError(
                f"plug-in {name}: no library at {path} (build with `cmake --preset default && "
                f"cmake --build --preset default`, or set SEALFLOW_PLUGINS to the folder holding it)")
        try:
            library = ctypes.CDLL(str(path))
            entry = getattr(library, entry_name)
        except (OSError, AttributeError) as e:
            raise PluginError(f"plug-in {name}: cannot load entry {entry_name} from {path}: {e}") from None
        entry.argtypes = (ctypes.c_int, ctypes.POINTER(ctypes.c_int), _DOUBLES, _DOUBLES)
        entry.restype = None
        self.name, self.path, self.inputs, self.outputs = name, path, inputs, outputs
        self._library, self._entry = library, entry
        reported = self._report(REPORT_VERSION, 1)[0]
        if reported != version:
            raise PluginError(f"plug-in {name} at {path} reports version {reported:g}, "
                              f"this package expects {version:g}")
        sizes = self._report(REPORT_ARGUMENTS, 2)
        if tuple(sizes) != (inputs, outputs):
            raise PluginError(f"plug-in {name} at {path} reports {sizes[0]:g} inputs and {sizes[1]:g} outputs, "
                              f"this package lays out {inputs} and {outputs}")
        self.version = reported

    def _report(self, method, count):
        status = ctypes.c_int(0)
        out = (ctypes.c_double * 2)()
        self._entry(method, ctypes.byref(status), None, out)
        if status.value != 0:
            raise PluginError(f"plug-in {self.name}: method {method} returned status {status.value}")
        return list(out)[:count]

    def calculate(self, inputs, outputs):
        """Runs the plug-in's calculate method.

        Parameters
        ----------
        inputs, outputs : numpy.ndarray
            C-contiguous float64 arrays of at least the library's sizes.

        Raises
        ------
        PluginError
            Naming the plug-in, when it returns status 1.
        """
        assert inputs.dtype == np.float64 and inputs.flags.c_contiguous and inputs.size >= self.inputs
        assert outputs.dtype == np.float64 and outputs.flags.c_contiguous and outputs.size >= self.outputs
        status = ctypes.c_int(0)
        self._entry(CALCULATE, ctypes.byref(status), inputs.ctypes.data_as(_DOUBLES),
                    outputs.ctypes.data_as(_DOUBLES))
        if status.value != 0:
            raise PluginError(f"plug-in {self.name} returned status {status.value} from calculate")

    def scalar_caller(self):
        """A function ``f(*values) -> float`` that calls calculate with the given
        inputs and returns out[0]: the per-point loop of the look-ups, with
        its buffers made once."""
        inputs = (ctypes.c_double * self.inputs)()
        out = (ctypes.c_double * self.outputs)()
        status = ctypes.c_int(0)
        entry, status_ref, count, name = self._entry, ctypes.byref(status), self.inputs, self.name

        def call(*values):
            for i in range(count):
                inputs[i] = values[i]
            entry(CALCULATE, status_ref, inputs, out)
            if status.value != 0:
                raise PluginError(f"plug-in {name} returned status {status.value} from calculate")
            return out[0]

        return call


_loaded = {}
_lock = threading.Lock()


def plugin(name):
    """A plug-in, loaded on first use from locations.plugin_dir().

    Parameters
    ----------
    name : str
        The plug-in ("rhotab", "barrierflux", ...).

    Returns
    -------
    Plugin

    Raises
    ------
    PluginError
        When its library is missing, has no entry or reports another version
        or other sizes than this package lays out.
    """
    key = (name, locations.plugin_path(name))
    with _lock:
        if key not in _loaded:
            _loaded[key] = Plugin(name)
        return _loaded[key]

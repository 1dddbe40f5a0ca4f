"""Where the built plug-ins and the driver are.

The plug-ins are looked for in ``$SEALFLOW_PLUGINS``, else in the build folder
of the repository this package sits in (``<repo>/build/plugins``); the driver
is ``$SEALHOST``, else ``<repo>/build/sealhost``.  An installed copy of the
package has no repository beside it and needs the two variables.
"""
import os
import sys
from pathlib import Path

# python/sealflow/locations.py -> the repository root, when run from a checkout;
# None for an installed copy.
_ROOT = Path(__file__).resolve().parents[2]
_REPOSITORY = _ROOT if (_ROOT / "CMakeLists.txt").is_file() and (_ROOT / "host").is_dir() else None

# File name of a plug-in library on this platform.
_SUFFIX = ".dll" if sys.platform == "win32" else ".dylib" if sys.platform == "darwin" else ".so"


def plugin_dir():
    """The folder holding the plug-in libraries (it need not exist)."""
    folder = os.environ.get("SEALFLOW_PLUGINS")
    if folder:
        return Path(folder)
    return _in_repository("SEALFLOW_PLUGINS", "build", "plugins")


def plugin_path(name):
    """The library file of a plug-in.

    Parameters
    ----------
    name : str
        The plug-in, e.g. "rhotab".

    Returns
    -------
    pathlib.Path
    """
    return plugin_dir() / (name + _SUFFIX)


def driver_path():
    """The sealhost executable."""
    driver = os.environ.get("SEALHOST")
    if driver:
        return Path(driver)
    return _in_repository("SEALHOST", "build", "sealhost")


def _in_repository(variable, *parts):
    if _REPOSITORY is None:
        raise FileNotFoundError(f"set {variable}: this copy of sealflow is installed outside the repository, "
                                f"so it cannot find the build folder")
    return _REPOSITORY.joinpath(*parts)

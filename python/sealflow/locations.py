"""Where the built plug-ins and the driver are.

The plug-ins are looked for in ``$SEALFLOW_PLUGINS``, else in the build folder
of the repository this package sits in (``<repo>/build/plugins``); the driver
is ``$SEALHOST``, else ``<repo>/build/sealhost``.  An installed copy of the
package has no repository beside it and needs the two variables.
"""
import os
import sys
from pathlib import Path

# python/sealflow/locations.py -> the repository root, when run from a checkout.
_REPOSITORY = Path(__file__).resolve().parents[2]

# File name of a plug-in library on this platform.
_SUFFIX = ".dll" if sys.platform == "win32" else ".dylib" if sys.platform == "darwin" else ".so"


def plugin_dir():
    """The folder holding the plug-in libraries (it need not exist)."""
    folder = os.environ.get("SEALFLOW_PLUGINS")
    return Path(folder) if folder else _REPOSITORY / "build" / "plugins"


def plugin_path(name):
    """The library file of plug-in `name` (e.g. "rhotab")."""
    return plugin_dir() / (name + _SUFFIX)


def driver_path():
    """The sealhost executable."""
    driver = os.environ.get("SEALHOST")
    return Path(driver) if driver else _REPOSITORY / "build" / "sealhost"

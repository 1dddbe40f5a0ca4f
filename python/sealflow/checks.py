"""Argument checks shared by the wrappers: each raises ValueError naming the
argument and the first offending value, before any plug-in is called."""
import numpy as np


def real_array(name, value):
    """An input as a float64 array.

    Parameters
    ----------
    name : str
        The input's name, for the error message.
    value : array_like
        The input.

    Returns
    -------
    numpy.ndarray
        `value` as float64.

    Raises
    ------
    ValueError
        When `value` is not numeric.
    """
    try:
        array = np.asarray(value, dtype=np.float64)
    except (TypeError, ValueError):
        raise ValueError(f"{name} must be a number or an array of numbers, not {value!r}") from None
    return array


def in_range(name, value, low, high, *, low_open=False, high_open=False, unit="", allow_nan=False):
    """An input as a float64 array whose every element lies in a range.

    Parameters
    ----------
    name : str
        The input's name, for the error message.
    value : array_like
        The input.
    low, high : float
        The ends of the range.
    low_open, high_open : bool
        Whether the range excludes `low` or `high` (closed by default).
    unit : str
        The unit shown after the ends in the error message.
    allow_nan : bool
        Whether NaN elements pass.

    Returns
    -------
    numpy.ndarray
        `value` as float64.

    Raises
    ------
    ValueError
        When `value` is not numeric or an element lies outside the range.
    """
    array = real_array(name, value)
    below = array <= low if low_open else array < low
    above = array >= high if high_open else array > high
    bad = below | above
    if not allow_nan:
        bad |= np.isnan(array)
    if bad.any():
        first = array.flat[int(np.flatnonzero(bad)[0])]
        where = "" if array.ndim == 0 else f" (element {np.unravel_index(int(np.flatnonzero(bad)[0]), array.shape)})"
        bounds = f"{'(' if low_open else '['}{low:g}, {high:g}{')' if high_open else ']'}"
        raise ValueError(f"{name} = {first:g}{where} is outside {bounds}{' ' + unit if unit else ''}")
    return array


def number(name, value, low=-np.inf, high=np.inf, **ends):
    """A single number in a range.

    Parameters
    ----------
    name : str
        The input's name, for the error message.
    value : float
        The input.
    low, high : float
        The ends of the range (unbounded by default).
    **ends
        `low_open`, `high_open`, `unit` and `allow_nan` as in `in_range`.

    Returns
    -------
    float

    Raises
    ------
    ValueError
        For an array, a non-number or a number outside the range.
    """
    array = in_range(name, value, low, high, **ends)
    if array.ndim != 0:
        raise ValueError(f"{name} must be a single number, not an array of shape {array.shape}")
    return float(array)


def choice(name, value, names):
    """The number of a named choice.

    Parameters
    ----------
    name : str
        The input's name, for the error message.
    value : str
        The chosen name.
    names : dict
        {name: number} of the choices.

    Returns
    -------
    int
        ``names[value]``.

    Raises
    ------
    ValueError
        When `value` is not one of `names`.
    """
    if value in names:
        return names[value]
    raise ValueError(f"{name} must be one of {', '.join(repr(n) for n in names)}, not {value!r}")


def broadcast(**arrays):
    """The arrays broadcast to one shape; ValueError naming them when they
    do not broadcast."""
    try:
        return np.broadcast_arrays(*arrays.values())
    except ValueError:
        shapes = ", ".join(f"{k} {np.shape(v)}" for k, v in arrays.items())
        raise ValueError(f"per-cell arrays do not broadcast to one shape: {shapes}") from None

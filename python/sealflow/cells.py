"""Cells of the plug-ins' grid: a call works on 10,000 cells at a time.

Plug-ins whose cells are independent of one another (barrierflux,
plumefield) take any number of cells: the cells are laid out in runs of
10,000, the last run padded with inactive cells, one calculate call per run.
"""
import numpy as np

CELLS = 10000
GRID_SIDE = 100


def runs(count):
    """The runs of at most CELLS cells a call works on.

    Parameters
    ----------
    count : int
        How many cells.

    Returns
    -------
    list of tuple of int
        (start, stop) of each run; one empty run for no cells.
    """
    return [(start, min(start + CELLS, count)) for start in range(0, max(count, 1), CELLS)]


def shaped(values, shape):
    """Flat per-cell results in the caller's shape.

    Parameters
    ----------
    values : numpy.ndarray
        The results, flat.
    shape : tuple of int
        The shape of the caller's arguments.

    Returns
    -------
    float or numpy.ndarray
        A float for shape ().
    """
    return float(values[0]) if shape == () else values.reshape(shape)


def grid_array(name, value):
    """A per-cell input over the full grid.

    Parameters
    ----------
    name : str
        The argument's name, for the error.
    value : float or array_like
        A number, 10,000 values in cell order, or a (100, 100) array indexed
        [row, column] (cell = 100 row + column).

    Returns
    -------
    array : numpy.ndarray
        The 10,000 values, flat.
    shape : tuple of int
        The shape the results take.

    Raises
    ------
    ValueError
        For any other shape.
    """
    array = np.asarray(value, dtype=np.float64)
    if array.ndim == 0:
        return np.full(CELLS, float(array)), (GRID_SIDE, GRID_SIDE)
    if array.shape in ((CELLS,), (GRID_SIDE, GRID_SIDE)):
        return np.ascontiguousarray(array.ravel()), array.shape
    raise ValueError(f"{name} has shape {array.shape}; the fracture field covers the whole grid: "
                     f"give a number, {CELLS} values in cell order or a ({GRID_SIDE}, {GRID_SIDE}) array")
